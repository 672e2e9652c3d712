// Stored collection lists (play lists, accompaniment profiles) read from their preference text
// the way the start-up restore reads them, then written back and read again.
#include "core/foundation/json.h"
#include "core/state/startup/library_loader.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "fuzz_support.h"

#include <nlohmann/json.hpp>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const json::Json& item : state::LibraryLoader::decodeList(text)) {
        fuzz::refusedCleanly([&] {
            const set_builder::SavedTradList list = set_builder::SavedTradList::fromJson(item);
            set_builder::SavedTradList::fromJson(json::parse(json::dump(list.toJson())));
        });
        fuzz::refusedCleanly([&] {
            const set_builder::AccompanimentProfile profile =
                set_builder::AccompanimentProfile::fromJson(item);
            set_builder::AccompanimentProfile::fromJson(json::parse(json::dump(profile.toJson())));
        });
    }
    return 0;
}
