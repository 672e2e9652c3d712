#include "features/library/data/abc/abc_score_compiler.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_map_assembly.h"
#include "features/library/data/abc/abc_score_reader.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/abc_field_text.h"
#include "features/library/domain/tune.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>

namespace reelvane::library {
namespace {

void requireWithinBodyCap(const QString& body) {
    if (body.size() > AbcCompileLimits::maxExpandedBodyLength) {
        throw FormatException(AbcCompileLimits::expandedTooLongMessage);
    }
}

AbcScoreSource sourceOf(const Tune& tune, const AbcHeaderMap& headers, int numerator,
                        int denominator, bool passedIn) {
    AbcScoreSource source;
    // The record keeps the key; the K: field that writes it may add explicit accidentals
    // ("K:D exp _b") that the body is read with.
    source.key = tune.key();
    if (const auto field = headers.find(u'K');
        field != headers.end() &&
        AbcFieldText::keyName(field->second) == AbcFieldText::keyName(tune.key())) {
        source.key = field->second;
    }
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

// The played body, and where it is the body as written, the reading made of it to find the
// returns past a pickup (so that a compile need not read it again).
struct Played {
    QString body;
    std::optional<AbcScoreReading> reading;
};

Played played(const Tune& tune, const AbcHeaderMap& headers, int numerator, int denominator,
              const QString& prepared, const RepeatJumpCallback& onRepeatJump) {
    const auto order = headers.find(u'P');
    const QStringView partOrder = order == headers.end() ? QStringView() : QStringView(order->second);
    const std::vector<AbcBarTimeline::PartReturn> returns = AbcBarTimeline::returnsToPartStarts(prepared);
    if (returns.empty()) return {AbcBarTimeline::expandRepeats(prepared, onRepeatJump, partOrder), std::nullopt};
    QString asWritten = AbcBarTimeline::expandRepeats(prepared, {}, partOrder);
    requireWithinBodyCap(asWritten);
    AbcScoreReading reading =
        AbcScoreReader::read(asWritten, sourceOf(tune, headers, numerator, denominator, false));
    const std::set<int> skipped = returnsPastPickup(returns, reading, 4.0 * numerator / denominator);
    if (!skipped.empty())
        return {AbcBarTimeline::expandRepeats(prepared, onRepeatJump, partOrder, skipped), std::nullopt};
    // The listener hears the jumps of the expansion kept: the same one again, a text pass.
    if (onRepeatJump) asWritten = AbcBarTimeline::expandRepeats(prepared, onRepeatJump, partOrder);
    return {std::move(asWritten), std::move(reading)};
}

}  // namespace

QString AbcScoreCompiler::playedBody(const Tune& tune, int numerator, int denominator,
                                     const QString& prepared, const RepeatJumpCallback& onRepeatJump) {
    return played(tune, AbcTextPreparation::headersBeforeBody(tune.abc()), numerator, denominator, prepared,
                  onRepeatJump)
        .body;
}

nlohmann::ordered_json AbcScoreCompiler::compileScore(const Tune& tune, int numerator,
                                                      int denominator,
                                                      const std::optional<QString>& expandedBody,
                                                      bool structureOnly) {
    AbcTextPreparation::requirePlayableMeter(numerator, denominator);
    // The header block is read once for the play order, the unit length and the tempo.
    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(tune.abc());
    QString body;
    std::optional<AbcScoreReading> read;
    if (expandedBody) {
        body = *expandedBody;
    } else {
        const QString prepared =
            AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(tune.abc()), true);
        // Checked before expanding too: expansion may repeat the body many times over.
        requireWithinBodyCap(prepared);
        Played result = played(tune, headers, numerator, denominator, prepared, {});
        body = std::move(result.body);
        read = std::move(result.reading);
    }
    requireWithinBodyCap(body);
    AbcScoreReading reading =
        read ? std::move(*read)
             : AbcScoreReader::read(body, sourceOf(tune, headers, numerator, denominator, expandedBody.has_value()));
    return AbcMapAssembly::assemble(tune, {numerator, denominator}, body, std::move(reading),
                                    structureOnly);
}

}  // namespace reelvane::library
