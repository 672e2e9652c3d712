// The chord planner on the playback map of a compiled tune. The first byte chooses the
// profile and the route; the rest is the tune, compiled as the catalogue compiles it.
#include "core/harmony/harmony_engine.h"
#include "core/harmony/harmony_models.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "fuzz_text.h"

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto profile = static_cast<harmony::HarmonyProfile>(data[0] % 4);
    const auto policy = static_cast<harmony::HarmonyPolicy>((data[0] >> 2) % 4);
    const QString text = fuzz::utf8Text(data + 1, size - 1);
    fuzz::refusedCleanly([&] {
        const std::vector<library::Tune> records = library::AbcParser::parseRecords(text);
        if (records.empty()) return;
        const library::Tune& record = records.front();
        const library::CompiledUserAbc compiled = library::UserAbcImport::compileBundledDatabase(
            {.assetPath = QStringLiteral("library-db/0/0.abc"),
             .source = record.abc(),
             .title = QStringLiteral("T"),
             .rhythm = record.rhythm(),
             .meter = record.meter().isEmpty() ? QStringLiteral("4/4") : record.meter(),
             .key = record.key().isEmpty() ? QStringLiteral("D") : record.key()});
        harmony::AutoHarmonyEngine::generate(compiled.playback(), profile, policy);
    });
    return 0;
}
