// A personal backup file from outside: decoded, then planned as a merge into empty personal
// data. A refusal is one of the model's typed failures; anything else is a finding, and so is
// a plan that counts more or less than the backup holds (added, skipped or left out), or one that brings a set or a play list past
// the limits the editors keep (name length, tunes in a set, sets in a list, a playable tempo),
// or one planned from a backup past the counts of sets, play lists or scores it may bring.
#include "core/audio/tempo_policy.h"
#include "core/data/personal_backup.h"
#include "core/data/personal_backup_merge.h"
#include "fuzz_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::refusedCleanly([&] {
        const data::PersonalBackup backup = data::PersonalBackup::decode(
            std::string_view(reinterpret_cast<const char*>(data), size));
        if (!(data::PersonalBackup::decode(std::string_view(backup.encode())) == backup)) {
            std::abort();
        }
        const data::PersonalBackupPlan plan =
            data::planPersonalBackup(backup, data::PersonalDataSnapshot{});
        using Limits = data::PersonalBackupLimits;
        if (backup.list("sets").size() > Limits::maxSets ||
            backup.list("lists").size() > Limits::maxLists ||
            backup.list("user_scores").size() > Limits::maxScores) {
            std::abort();
        }
        const auto& preview = plan.preview;
        // A set the merge leaves out (a rule of the readers broken) is told, not counted.
        const auto setsLeftOut = std::count_if(
            preview.leftOut.begin(), preview.leftOut.end(), [](const data::BackupLeftOutRecord& record) {
                return record.kind == data::BackupLeftOutRecord::Kind::set;
            });
        if (preview.setCounts.added + preview.setCounts.skipped + static_cast<int>(setsLeftOut) !=
                static_cast<int>(backup.list("sets").size()) ||
            preview.setCounts.added != static_cast<int>(plan.snapshot.savedSets().size())) {
            std::abort();
        }
        for (const auto& saved : plan.snapshot.savedSets()) {
            const auto& set = saved.set();
            if (set.storedName().size() > 256 || set.entries().size() > 9) std::abort();
            const auto scale = set.storedTempoScale();
            if (scale && !audio::TempoPolicy::isPlayableScale(*scale)) std::abort();
        }
        for (const auto& list : plan.snapshot.savedLists()) {
            if (list.name().size() > 256 || list.setIds().size() > 20) std::abort();
        }
    });
    return 0;
}
