// A stored object read member by member, as the start-up restore reads the ratings and the
// learning levels: an object that parses whole gives its members; the members of a damaged
// one each parse on their own and, written back as an object, read again whole and the same
// (a name stored twice keeps its last value, as a whole read keeps it).
#include "core/foundation/json.h"
#include "core/state/stored_records.h"
#include "fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const state::StoredMemberObject read = state::readStoredMemberObject(text);
    if (read.unreadable < 0) std::abort();
    json::Json object = json::Json::object();
    std::map<std::string, json::Json> last;
    for (const auto& [name, value] : read.members) {
        object[name] = value;
        last[name] = value;
    }
    const std::string written = json::dumpCompact(object);
    const state::StoredMemberObject again = state::readStoredMemberObject(std::string_view(written));
    if (again.unreadable != 0 || again.members.size() != last.size()) std::abort();
    for (const auto& [name, value] : again.members) {
        const auto found = last.find(name);
        if (found == last.end() || found->second != value) std::abort();
    }
    return 0;
}
