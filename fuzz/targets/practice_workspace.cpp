// The stored practice session read at start-up: whatever the record holds, the restore never
// fails, gives a queue whose current index lies inside it, and the record written from what
// it restored reads back to the same queue.
#include "core/foundation/json.h"
#include "core/state/practice/practice_workspace_record.h"
#include "fuzz_support.h"
#include "fuzz_tunes.h"

#include <cstdlib>
#include <map>
#include <optional>

using namespace reelvane;

namespace {

// Saved sets "a" and "b" of one found tune each; every other id is deleted.
const set_builder::TradSet* savedSet(const QString& id) {
    static const std::map<QString, set_builder::TradSet> saved = [] {
        set_builder::TradSet::Fields fields;
        fields.entries.emplace_back(*fuzz::resolveSomeTunes(QStringLiteral("a.abc"), 0, "1"));
        const set_builder::TradSet set(fields);
        return std::map<QString, set_builder::TradSet>{{QStringLiteral("a"), set},
                                                       {QStringLiteral("b"), set}};
    }();
    const auto found = saved.find(id);
    return found == saved.end() ? nullptr : &found->second;
}

bool holdsItsIndex(const state::RestoredWorkspace& restored) {
    return !restored.queue.empty() && restored.queue.size() == restored.sourceIds.size() &&
           restored.index >= 0 && std::size_t(restored.index) < restored.queue.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<json::Json> record;
    fuzz::refusedCleanly(
        [&] { record = json::parse(std::string_view(reinterpret_cast<const char*>(data), size)); });
    if (!record) return 0;
    const state::WorkspaceReadContext context{.resolveTune = fuzz::resolveSomeTunes,
                                              .savedSet = savedSet,
                                              .warn = [](const QString&) {}};
    const std::optional<state::RestoredWorkspace> restored = state::decodeWorkspace(*record, context);
    if (!restored) return 0;
    if (!holdsItsIndex(*restored)) std::abort();
    const state::WorkspaceSession session{.name = restored->name.value_or(QString()),
                                          .sourceListId = restored->sourceListId,
                                          .index = restored->index,
                                          .queue = restored->queue,
                                          .sourceIds = restored->sourceIds,
                                          .positionQuarter = restored->positionQuarter,
                                          .resumeProgress = restored->resumeProgress};
    const std::optional<state::RestoredWorkspace> again =
        state::decodeWorkspace(json::parse(state::encodeWorkspace(session, savedSet)), context);
    if (!again || !holdsItsIndex(*again) || again->queue.size() != restored->queue.size() ||
        again->index != restored->index) {
        std::abort();
    }
    return 0;
}
