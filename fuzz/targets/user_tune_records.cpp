// The stored records of the user's tunes read the way the start-up restore reads them: the
// same text as the imported-tune list and as the placeholder list. A broken record is skipped
// with a warning, never a failure; what restores writes back and restores the same.
#include "core/foundation/json.h"
#include "core/state/imports/imported_tunes.h"
#include "features/library/data/user_abc_import.h"
#include "fuzz_text.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::utf8Text(data, size);
    const state::RestoredUserTunes restored =
        state::ImportedTunes::decodeUserTuneRecords(text, text, {QStringLiteral("101")});
    json::Json records = json::Json::array();
    for (const library::Tune& tune : restored.tunes) {
        if (!tune.isMissing()) records.push_back(library::UserAbcImport::storedRecord(tune));
    }
    const state::RestoredUserTunes again = state::ImportedTunes::decodeUserTuneRecords(
        QString::fromStdString(json::dumpCompact(records)), std::nullopt, {});
    if (again.tunes.size() != static_cast<std::size_t>(records.size())) std::abort();
    return 0;
}
