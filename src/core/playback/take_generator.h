// The seam through which the controller has played takes arranged in the background. The
// background performance generator fills it; until then the program's environment has a
// generator that refuses every request.
#pragma once

#include <QFuture>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/arrangement/pc_arrangement.h"

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::playback {

/// What a take is arranged from.
struct TakeRequest {
    bool includeEnding = true;
    std::int64_t seed = 0;
    std::shared_ptr<const set_builder::TradSet> set;
    /// One score source per set entry.
    std::vector<arrangement::PcArrangementHarmonySource> sources;
};

/// Arranges takes one after another on a background worker. A request overtaken by a newer
/// one or by `invalidate` answers none; a failure of the work fails the future.
class TakeGenerator {
public:
    virtual ~TakeGenerator() = default;
    virtual QFuture<std::optional<arrangement::PcArrangement>> generate(TakeRequest request) = 0;
    /// Makes every running or waiting request answer none.
    virtual void invalidate() = 0;
};

/// Makes a generator: the controller owns one for played takes, each prefetch makes its own.
using TakeGeneratorFactory = std::function<std::unique_ptr<TakeGenerator>()>;

}  // namespace reelvane::playback
