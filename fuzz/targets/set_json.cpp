// A stored set (user database, share files, backups, queue blocks) read from its JSON text,
// with a resolver that finds a tune for some paths, then written back and read again.
#include "core/foundation/json.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/trad_set.h"
#include "fuzz_text.h"

using namespace reelvane;

namespace {

std::optional<library::Tune> resolveSome(const QString& path, int abcIndex,
                                         const QString& referenceNumber) {
    if (!path.startsWith(u'a')) return std::nullopt;
    library::Tune::Fields f;
    f.assetPath = path;
    f.abc = QStringLiteral("X:1\nT:Found\nM:6/8\nL:1/8\nK:D\nABA dfa|\n");
    f.title = QStringLiteral("Found");
    f.rhythm = QStringLiteral("Jig");
    f.meter = QStringLiteral("6/8");
    f.key = QStringLiteral("D");
    f.abcIndex = abcIndex;
    f.referenceNumber = referenceNumber;
    return library::Tune(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::refusedCleanly([&] {
        const json::Json document =
            json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        fuzz::refusedCleanly([&] { set_builder::SavedTradSet::fromJson(document, resolveSome); });
        const set_builder::TradSet set =
            set_builder::TradSet::fromJson(document, resolveSome, [](const QString&) {});
        const json::Json written = set.toJson();
        set_builder::TradSet::fromJson(json::parse(json::dump(written)), resolveSome);
    });
    return 0;
}
