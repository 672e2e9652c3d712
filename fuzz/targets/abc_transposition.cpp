// Transposition of one tune's ABC to a tonic taken from the input: the first line is the
// tonic, the rest the tune. What it writes is compiled again, as a set entry plays it.
#include "features/library/data/abc/abc_transposition.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "fuzz_text.h"

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Named copies: a structured binding cannot be captured by clang 14's lambdas.
    const std::pair<QString, QString> input = fuzz::firstLineAndRest(fuzz::utf8Text(data, size));
    const QString& tonic = input.first;
    const QString& abc = input.second;
    fuzz::refusedCleanly([&] {
        const library::AbcTranspositionResult moved =
            library::AbcTransposition::transpose(abc, tonic);
        library::AbcTransposition::originalKey(moved.keyLabel(), moved.semitones());
        const std::vector<library::Tune> records = library::AbcParser::parseRecords(moved.abc());
        if (records.empty()) return;
        const library::Tune& record = records.front();
        library::UserAbcImport::compileBundledDatabase(
            {.assetPath = QStringLiteral("user-abc/fuzz.abc"),
             .source = record.abc(),
             .title = QStringLiteral("T"),
             .rhythm = record.rhythm(),
             .meter = record.meter().isEmpty() ? QStringLiteral("4/4") : record.meter(),
             .key = moved.keyLabel()});
    });
    return 0;
}
