// The stored play queue ("player.queue.v1", a list of blocks, also carried by the personal
// backup) and the play history's cursors, read from JSON text. Each block is read on its own,
// as the application state does. A block that reads must write back to JSON that reads again
// to the same id and entry ids; a cursor must survive its round trip.
#include "core/foundation/json.h"
#include "features/player/domain/player_queue.h"
#include "features/set_builder/domain/trad_set.h"
#include "fuzz_support.h"
#include "fuzz_tunes.h"

#include <cstdlib>
#include <optional>
#include <string_view>

using namespace reelvane;

namespace {

set_builder::TradSet readSet(const json::Json& set) {
    return set_builder::TradSet::fromJson(set, fuzz::resolveSomeTunes, [](const QString&) {});
}

void readBlock(const json::Json& stored) {
    const player::PlayerQueueBlock block = player::PlayerQueueBlock::fromJson(stored, readSet);
    const json::Json written = block.toJson();
    if (written.size() != 10) std::abort();
    const player::PlayerQueueBlock back =
        player::PlayerQueueBlock::fromJson(json::parse(json::dump(written)), readSet);
    if (back.id() != block.id() || back.entryIds() != block.entryIds()) std::abort();
    (void)block.isSet();
    (void)block.entryIdAt(-1);
    (void)block.entryIdAt(static_cast<long long>(block.set().entries().size()));
}

void readCursor(const json::Json& stored) {
    const std::optional<player::PlayerCursor> cursor = player::PlayerCursor::fromJson(stored);
    if (cursor && player::PlayerCursor::fromJson(cursor->toJson()) != cursor) std::abort();
}

void readEach(const json::Json& value) {
    fuzz::refusedCleanly([&] { readBlock(value); });
    fuzz::refusedCleanly([&] { readCursor(value); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::refusedCleanly([&] {
        const json::Json document =
            json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!document.is_array()) return readEach(document);
        for (const json::Json& element : document) readEach(element);
    });
    return 0;
}
