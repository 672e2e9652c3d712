// A stored list of records read record by record, as the start-up restore reads every stored
// list: a list that parses whole gives its elements; the records of a damaged one each parse on
// their own and, written back as a list, read again whole and the same.
#include "core/foundation/json.h"
#include "core/state/stored_records.h"
#include "fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const state::StoredRecordList read = state::readStoredRecordList(text);
    if (read.unreadable < 0) std::abort();
    json::Json list = json::Json::array();
    for (const json::Json& record : read.records) list.push_back(record);
    const std::string written = json::dumpCompact(list);
    const state::StoredRecordList again = state::readStoredRecordList(std::string_view(written));
    if (again.unreadable != 0 || again.records.size() != read.records.size()) std::abort();
    for (std::size_t i = 0; i < read.records.size(); ++i) {
        if (again.records[i] != read.records[i]) std::abort();
    }
    return 0;
}
