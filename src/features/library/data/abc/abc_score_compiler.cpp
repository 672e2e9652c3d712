#include "features/library/data/abc/abc_score_compiler.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_map_assembly.h"
#include "features/library/data/abc/abc_score_reader.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"

#include <nlohmann/json.hpp>

namespace reelvane::library {
namespace {

void requireWithinBodyCap(const QString& body) {
    if (body.size() > AbcCompileLimits::maxExpandedBodyLength) {
        throw FormatException(AbcCompileLimits::tooLongMessage);
    }
}

QString expandedBodyOf(const Tune& tune, const AbcHeaderMap& headers) {
    const QString prepared =
        AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(tune.abc()), true);
    // Checked before expanding too: expansion may repeat the body many times over.
    requireWithinBodyCap(prepared);
    const auto order = headers.find(u'P');
    return AbcBarTimeline::expandRepeats(prepared, {},
                                         order == headers.end() ? QStringView() : order->second);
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

}  // namespace

nlohmann::ordered_json AbcScoreCompiler::compileScore(const Tune& tune, int numerator,
                                                      int denominator,
                                                      const std::optional<QString>& expandedBody,
                                                      bool structureOnly) {
    AbcTextPreparation::requirePlayableMeter(numerator, denominator);
    // The header block is read once for the play order, the unit length and the tempo.
    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(tune.abc());
    const QString body = expandedBody ? *expandedBody : expandedBodyOf(tune, headers);
    requireWithinBodyCap(body);
    AbcScoreReading reading = AbcScoreReader::read(
        body, sourceOf(tune, headers, numerator, denominator, expandedBody.has_value()));
    return AbcMapAssembly::assemble(tune, {numerator, denominator}, body, std::move(reading),
                                    structureOnly);
}

}  // namespace reelvane::library
