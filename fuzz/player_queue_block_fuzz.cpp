// Fuzz target: the stored play queue ("player.queue.v1", a list of blocks, also carried by the
// personal backup) and the history cursors, read from JSON text. Each block is read on its own
// as the application state does. A block that reads must write back to JSON that reads to the
// same JSON; a refusal must be one of the model's typed errors. Any other exception, a crash
// or a block that changes on its round trip is a finding.
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/domain/tune.h"
#include "features/player/domain/player_queue.h"
#include "features/set_builder/domain/trad_set.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

using reelvane::json::Json;
using reelvane::player::PlayerCursor;
using reelvane::player::PlayerQueueBlock;
using reelvane::set_builder::TradSet;

// Finds a tune for paths that start with "a", so both found and missing tunes are read.
std::optional<reelvane::library::Tune> resolveSome(const QString& path, int abcIndex,
                                                   const QString& referenceNumber) {
    if (!path.startsWith(u'a')) return std::nullopt;
    reelvane::library::Tune::Fields f;
    f.assetPath = path;
    f.title = QStringLiteral("Found");
    f.rhythm = QStringLiteral("Reel");
    f.meter = QStringLiteral("4/4");
    f.abcIndex = abcIndex;
    f.referenceNumber = referenceNumber;
    return reelvane::library::Tune(f);
}

TradSet readSet(const Json& set) { return TradSet::fromJson(set, resolveSome, {}); }

void readBlock(const Json& stored) {
    try {
        const PlayerQueueBlock block = PlayerQueueBlock::fromJson(stored, readSet);
        const Json written = block.toJson();
        if (written.size() != 10) std::abort();
        const PlayerQueueBlock back = PlayerQueueBlock::fromJson(
            reelvane::json::parse(reelvane::json::dump(written)), readSet);
        if (back.id() != block.id() || back.entryIds() != block.entryIds()) std::abort();
        (void)block.isSet();
        (void)block.entryIdAt(-1);
        (void)block.entryIdAt(static_cast<long long>(block.set().entries().size()));
    } catch (const reelvane::ReelVaneError&) {
        // A clear refusal of this block; the others are still read.
    }
}

void readCursor(const Json& stored) {
    try {
        const std::optional<PlayerCursor> cursor = PlayerCursor::fromJson(stored);
        if (cursor && PlayerCursor::fromJson(cursor->toJson()) != cursor) std::abort();
    } catch (const reelvane::TypeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json document;
    try {
        document =
            reelvane::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const reelvane::FormatException&) {
        return 0;
    }
    if (document.is_array()) {
        for (const Json& element : document) {
            readBlock(element);
            readCursor(element);
        }
    } else {
        readBlock(document);
        readCursor(document);
    }
    return 0;
}
