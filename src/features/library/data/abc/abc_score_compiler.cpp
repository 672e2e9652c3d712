#include "features/library/data/abc/abc_score_compiler.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_map_assembly.h"
#include "features/library/data/abc/abc_score_reader.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace reelvane::library {
namespace {

void requireWithinBodyCap(const QString& body) {
    if (body.size() > AbcCompileLimits::maxExpandedBodyLength) {
        throw FormatException(AbcCompileLimits::tooLongMessage);
    }
}

AbcScoreSource sourceOf(const Tune& tune, const AbcHeaderMap& headers, int numerator,
                        int denominator, bool passedIn) {
    AbcScoreSource source;
    source.key = tune.key();
    source.meterText = normalizeMeterText(tune.meter());
    source.meter = {numerator, denominator};
    source.rhythm = tune.rhythm();
    source.unit = AbcTextPreparation::defaultLengthQuarters(headers);
    const auto q = headers.find(u'Q');
    source.tempo = audio::AbcTempo::parse(q == headers.end() ? QString() : q->second);
    source.repairMarkersApply = passedIn;
    if (tune.abc().contains(u'{')) {
        source.graceGroups = AbcTextPreparation::graceGroups(AbcTextPreparation::body(tune.abc()));
    }
    return source;
}

// The length of the first playing of a written chunk: from its first event's start to its
// last one's end, over the events that play it in one run; 0 without any.
double chunkLength(const std::vector<AbcScoreEvent>& events, int chunk) {
    const auto first = std::find_if(events.begin(), events.end(),
                                    [chunk](const AbcScoreEvent& e) { return e.chunk == chunk; });
    if (first == events.end()) return 0.0;
    auto last = first;
    for (auto it = first; it != events.end() && it->chunk == chunk; ++it) last = it;
    return last->start + last->duration - first->start;
}

// The bar length in force at a moment of the played timeline.
double barLengthAt(const AbcScoreReading& reading, double time, double fallback) {
    double length = fallback;
    for (const AbcMeterSegment& segment : reading.meterSegments) {
        if (segment.start > time + 0.002) break;
        length = segment.barLength;
    }
    return length;
}

// The returns to a part's start that would play its short opening again after a bar that is
// already full, by the chunk of their end-repeat sign.
std::set<int> returnsPastPickup(const std::vector<AbcBarTimeline::PartReturn>& returns,
                                const AbcScoreReading& reading, double barQuarters) {
    constexpr double kTolerance = 0.002;
    std::set<int> found;
    for (const AbcBarTimeline::PartReturn& back : returns) {
        const double opening = chunkLength(reading.events, back.opening);
        const double tail = chunkLength(reading.events, back.tail);
        if (opening <= kTolerance || tail <= kTolerance) continue;
        const auto at = std::find_if(reading.events.begin(), reading.events.end(),
                                     [&back](const AbcScoreEvent& e) { return e.chunk == back.tail; });
        const auto from = std::find_if(reading.events.begin(), reading.events.end(),
                                       [&back](const AbcScoreEvent& e) { return e.chunk == back.opening; });
        const double tailBar = barLengthAt(reading, at->start, barQuarters);
        const double openingBar = barLengthAt(reading, from->start, barQuarters);
        if (opening < openingBar - kTolerance && tail > tailBar - kTolerance) found.insert(back.endRepeat);
    }
    return found;
}

}  // namespace

QString AbcScoreCompiler::playedBody(const Tune& tune, int numerator, int denominator,
                                     const QString& prepared, const RepeatJumpCallback& onRepeatJump) {
    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(tune.abc());
    const auto order = headers.find(u'P');
    const QStringView partOrder = order == headers.end() ? QStringView() : QStringView(order->second);
    const std::vector<AbcBarTimeline::PartReturn> returns = AbcBarTimeline::returnsToPartStarts(prepared);
    std::set<int> skipped;
    if (!returns.empty()) {
        const QString asWritten = AbcBarTimeline::expandRepeats(prepared, {}, partOrder);
        requireWithinBodyCap(asWritten);
        const AbcScoreReading reading =
            AbcScoreReader::read(asWritten, sourceOf(tune, headers, numerator, denominator, false));
        skipped = returnsPastPickup(returns, reading, 4.0 * numerator / denominator);
    }
    return AbcBarTimeline::expandRepeats(prepared, onRepeatJump, partOrder, skipped);
}

nlohmann::ordered_json AbcScoreCompiler::compileScore(const Tune& tune, int numerator,
                                                      int denominator,
                                                      const std::optional<QString>& expandedBody,
                                                      bool structureOnly) {
    AbcTextPreparation::requirePlayableMeter(numerator, denominator);
    // The header block is read once for the play order, the unit length and the tempo.
    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(tune.abc());
    QString body;
    if (expandedBody) {
        body = *expandedBody;
    } else {
        const QString prepared =
            AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(tune.abc()), true);
        // Checked before expanding too: expansion may repeat the body many times over.
        requireWithinBodyCap(prepared);
        body = playedBody(tune, numerator, denominator, prepared);
    }
    requireWithinBodyCap(body);
    AbcScoreReading reading = AbcScoreReader::read(
        body, sourceOf(tune, headers, numerator, denominator, expandedBody.has_value()));
    return AbcMapAssembly::assemble(tune, {numerator, denominator}, body, std::move(reading),
                                    structureOnly);
}

}  // namespace reelvane::library
