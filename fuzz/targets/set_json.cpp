// A stored set (user database, share files, backups, queue blocks) read from its JSON text,
// with a resolver that finds a tune for some paths, then written back and read again.
#include "core/foundation/json.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/trad_set.h"
#include "fuzz_text.h"
#include "fuzz_tunes.h"

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::refusedCleanly([&] {
        const json::Json document =
            json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        fuzz::refusedCleanly(
            [&] { set_builder::SavedTradSet::fromJson(document, fuzz::resolveSomeTunes); });
        const set_builder::TradSet set =
            set_builder::TradSet::fromJson(document, fuzz::resolveSomeTunes, [](const QString&) {});
        const json::Json written = set.toJson();
        set_builder::TradSet::fromJson(json::parse(json::dump(written)), fuzz::resolveSomeTunes);
    });
    return 0;
}
