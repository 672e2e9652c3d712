// The catalogue's own compile (no input check, the transcription fixes applied) of each tune
// record of a collection text, with automatic repair on, as the catalogue build runs it.
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "fuzz_text.h"

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::utf8Text(data, size);
    fuzz::refusedCleanly([&] {
        int compiled = 0;
        for (const library::Tune& record : library::AbcParser::parseRecords(text)) {
            if (++compiled > 3) break;
            fuzz::refusedCleanly([&] {
                library::UserAbcImport::compileBundledDatabase(
                    {.assetPath = QStringLiteral("library-db/0/0.abc"),
                     .source = record.abc(),
                     .title = record.title().isEmpty() ? QStringLiteral("T") : record.title(),
                     .rhythm = record.rhythm(),
                     .meter = record.meter().isEmpty() ? QStringLiteral("4/4") : record.meter(),
                     .key = record.key(),
                     .autoRepair = true});
            });
        }
    });
    return 0;
}
