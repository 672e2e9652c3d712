// The legacy tempo repair of a stored editor draft: whatever the text holds, the repair leaves
// it alone, refuses it with the library's error, or gives a JSON object that a second repair
// leaves as it is.
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/persistence/repository_restore.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <optional>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const set_builder::TradSet::TuneResolver noTunes = [](const QString&, int, const QString&) {
        return std::optional<library::Tune>();
    };
    std::optional<QString> repaired;
    fuzz::refusedCleanly([&] { repaired = state::repairedTempoDraft(text, noTunes); });
    if (!repaired) return 0;
    if (!json::parse(*repaired).is_object()) std::abort();
    if (state::repairedTempoDraft(*repaired, noTunes) != repaired) std::abort();
    return 0;
}
