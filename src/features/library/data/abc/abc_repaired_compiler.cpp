/*
 * Builds a playback map from a tune whose played body is mended first. The text is normalised and
 * its repeats are unrolled, then one RepairRun passes through the meter check and the bar repairs,
 * each of which reads the body together with a structure compile of that same body. The meter is
 * settled first because the bar repairs measure against its bar length. The tags gathered on the
 * way decide the end: with none the tune is compiled plainly, otherwise the repaired body is
 * compiled and the tags are attached.
 */
#include "features/library/data/abc/abc_repaired_compiler.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_playback_repair.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/playback_map.h"
#include "features/library/domain/tune.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;
using Tag = AbcPlaybackRepair::Tag;

// The state the repairs carry from one to the next: the tune and meter in force, the played
// body and, while it matches that body, its structure-only compile.
struct RepairRun {
    Tune tune;
    int numerator = 4;
    int denominator = 4;
    QString expanded;
    std::optional<Json> structure;
    AbcRepairTags tags;

    // Bar length in quarter notes: 6/8 gives 4.0 * 6 / 8 = 3, 9/8 gives 4.5. The 4.0 keeps the
    // division from truncating.
    double barQuarters() const { return 4.0 * numerator / denominator; }

    // Compiles on first use and keeps the result until the body or meter changes. The reference
    // points into the cache, so it must not be held across take() or a reset.
    const Json& currentStructure() {
        if (!structure) {
            structure =
                AbcScoreCompiler::compileScore(tune, numerator, denominator, expanded, true);
        }
        return *structure;
    }

    // Takes the body a repair returned; a changed body needs a fresh structure compile.
    void take(QString repaired) {
        // An unchanged body keeps its compile, so a chain of repairs that find nothing compiles
        // the structure only once.
        if (repaired == expanded) return;
        expanded = std::move(repaired);
        structure.reset();
    }
};

// Spaces, hyphens and underscores are dropped, so "Slip Jig" and "slip-jig" both match; the meter
// must be 9/8 as well.
bool isSlipJig(const Tune& tune, int numerator, int denominator) {
    static const QRegularExpression separators = text::ecmaRegExp(u"[\\s_-]");
    QString rhythm = tune.rhythm().toLower();
    rhythm.remove(separators);
    return numerator == 9 && denominator == 8 && rhythm == u"slipjig";
}

// The inline meter field that opens the written body, when it is the body's only one.
struct DeclaredMeter {
    QString field;  ///< the whole field text, "[M:6/8]"
    QString meter;  ///< its value, trimmed
};

// The count is set even when nothing is returned, so the caller can tell a body without meter
// fields from one with several.
std::optional<DeclaredMeter> declaredMeter(const QString& written, int& inlineMeterCount) {
    static const QRegularExpression meterField = text::ecmaRegExp(u"\\[M:([^\\]]+)\\]");
    std::optional<DeclaredMeter> first;
    bool leadsBody = false;
    inlineMeterCount = 0;
    auto it = meterField.globalMatch(written);
    while (it.hasNext()) {
        const auto match = it.next();
        if (inlineMeterCount++ == 0) {
            first = DeclaredMeter{match.captured(), text::trim(match.capturedView(1))};
            const QStringView before = QStringView(written).first(match.capturedStart());
            // Also true for empty text, so a field at offset 0 leads the body.
            leadsBody = std::all_of(before.begin(), before.end(),
                                    [](QChar c) { return text::isEcmaWhiteSpace(c.unicode()); });
        }
    }
    if (inlineMeterCount != 1 || !leadsBody) return std::nullopt;
    return first;
}

bool hasVoices(const QString& abc, bool countInlineVoices) {
    static const QRegularExpression voiceLine = text::ecmaRegExp(u"^\\s*V:", {.multiLine = true});
    return voiceLine.match(abc).hasMatch() ||
           (countInlineVoices && abc.contains(QLatin1String("[V:")));
}

// The meter that the bars prove, applied to the tune; or, for a slip jig whose meter stands,
// the triplet signs its bars lack.
void checkMeter(RepairRun& run, const QString& written, double unitQuarters) {
    const bool slipJig = isSlipJig(run.tune, run.numerator, run.denominator);
    int inlineMeters = 0;
    const std::optional<DeclaredMeter> declared = declaredMeter(written, inlineMeters);
    // Two cases qualify: a slip jig without inline meters, or a single leading field whose text
    // differs from the tune's meter. Voices or an inline unit length rule out both.
    const bool runs =
        !hasVoices(run.tune.abc(), true) && !written.contains(QLatin1String("[L:")) &&
        ((slipJig && inlineMeters == 0) || (declared && declared->meter != run.tune.meter()));
    if (!runs) return;

    const std::optional<QString> meter = AbcPlaybackRepair::correctedMeter(
        run.expanded, run.currentStructure(),
        declared ? std::optional<QString>(declared->meter) : std::nullopt, run.barQuarters());
    if (meter) {
        QString rhythm = run.tune.rhythm();
        if (slipJig) rhythm = *meter == u"6/8" ? QStringLiteral("Jig") : QStringLiteral("Other");
        // The tune and the numerator and denominator must change together, since compileScore
        // takes both.
        run.tune = run.tune.copyWith({.meter = *meter, .rhythm = rhythm});
        const audio::Meter pair = AbcTextPreparation::parseMeter(*meter);
        run.numerator = pair.numerator;
        run.denominator = pair.denominator;
        run.tags.add(Tag::meterSignature);
        QString body = run.expanded;
        if (declared) {
            const qsizetype at = body.indexOf(declared->field);
            if (at >= 0) body.remove(at, declared->field.size());
        }
        // Reset directly rather than through take(): without a declared field the body is
        // unchanged, yet the cached structure was compiled in the old meter.
        run.expanded = std::move(body);
        run.structure.reset();
    } else if (inlineMeters == 0 && unitQuarters == 0.5) {
        run.take(AbcPlaybackRepair::repairMissingTriplet(run.expanded, run.currentStructure(),
                                                         run.tags));
    }
}

void repairBarsInOrder(RepairRun& run, const AbcRepeatJumps& jumps, double unitQuarters) {
    const double bar = run.barQuarters();
    // Tried only once the meter has been corrected, and before the other repairs alter the bars it
    // compares.
    if (run.tags.contains(Tag::meterSignature)) {
        run.take(AbcPlaybackRepair::repairBrokenTail(run.expanded, run.currentStructure(), run.tags,
                                                     bar, unitQuarters));
    }
    if (!jumps.empty()) {
        run.take(AbcPlaybackRepair::repairRepeatPickups(run.expanded, run.currentStructure(), jumps,
                                                        run.tags, bar, unitQuarters));
    }
    run.take(AbcPlaybackRepair::repairBars(run.expanded, run.currentStructure(), run.tags, bar,
                                           unitQuarters));
    run.take(AbcPlaybackRepair::repairRepeatedCadences(run.expanded, run.currentStructure(), jumps,
                                                       run.tags, bar, unitQuarters));
    // Assigned without take(), which leaves the cached structure behind the body. That holds only
    // because no later step reads it; a repair added after this one needs take() here.
    run.expanded = AbcPlaybackRepair::repairPickupTail(run.expanded, run.currentStructure(),
                                                       run.tags, bar, unitQuarters);
}

}  // namespace

Json AbcRepairedCompiler::compileRepairedScore(const Tune& tune, int numerator, int denominator) {
    AbcTextPreparation::requirePlayableMeter(numerator, denominator);
    RepairRun run{tune, numerator, denominator, {}, std::nullopt, {}};
    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(tune.abc());
    const double unitQuarters = AbcTextPreparation::defaultLengthQuarters(headers);

    const QString prepared =
        AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(tune.abc()), true);
    // Checked before expanding, as the plain compile does: expansion may repeat the body many
    // times over.
    if (prepared.size() > AbcCompileLimits::maxExpandedBodyLength) {
        throw FormatException(AbcCompileLimits::expandedTooLongMessage);
    }
    // Both normalisations come before the repeats are unrolled, so every playing of a passage gets
    // the mended text. They take no tag list, hence the comparisons.
    QString written = AbcPlaybackRepair::normalizeEndingMarks(prepared);
    if (written != prepared) run.tags.add(Tag::endingSpacing);
    const QString untied = AbcPlaybackRepair::normalizeTieSpacing(written);
    if (untied != written) run.tags.add(Tag::tieSpacing);
    written = untied;

    AbcRepeatJumps jumps;
    run.expanded = AbcScoreCompiler::playedBody(
        tune, numerator, denominator, written,
        [&jumps](int from, int to, bool first) { jumps[{from, to}] = first; });

    checkMeter(run, written, unitQuarters);

    static const QRegularExpression inlineField = text::ecmaRegExp(u"\\[[MLKQ]:");
    // Tests the written text, not the played one: a tune whose leading meter field was just cut
    // from the played body still skips the bar repairs. Unlike the meter check, only V: lines
    // count as voices here.
    if (!inlineField.match(written).hasMatch() && !hasVoices(tune.abc(), false)) {
        repairBarsInOrder(run, jumps, unitQuarters);
    }

    // Starts again from the caller's tune and meter, so nothing of the run reaches an unrepaired
    // map.
    if (run.tags.empty()) return AbcScoreCompiler::compileScore(tune, numerator, denominator);
    // Passing the body keeps its repeats from being unrolled again and lets the repair markers in
    // it take effect.
    Json map =
        AbcScoreCompiler::compileScore(run.tune, run.numerator, run.denominator, run.expanded);
    Json list = Json::array();
    for (const QString& tag : run.tags.list()) list.push_back(tag.toStdString());
    map[MapKey::abcRepairs] = std::move(list);
    return map;
}

}  // namespace reelvane::library
