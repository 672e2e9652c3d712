// The ensemble score's document: A4 pages with the set's title, per tune a header and systems
// of four measures (one staff per part), an ending system, and a footer on every page. A
// system's size follows from its notes when it is laid out (its staves as far apart as their
// drawings need), so the pages are known before anything is painted.
#pragma once

#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/domain/pdf_display_list.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace reelvane::score {
class ScoreDocument;
struct ScoreSection;
}  // namespace reelvane::score
namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::exports {

/// The page in points: A4 portrait with 36-point margins.
namespace page {
inline constexpr double kWidth = 595.275590551181;
inline constexpr double kHeight = 841.8897637795275;
inline constexpr double kMargin = 36.0;
inline constexpr double kContentWidth = kWidth - 2 * kMargin;
inline constexpr double kContentHeight = kHeight - 2 * kMargin;
/// Left of the staves: names, clefs and time signatures.
inline constexpr double kGutter = 84.0;
}  // namespace page

/// The tonic of a transposed tune's key in its header.
inline constexpr PdfColor kTransposedTonic{169, 50, 50};

/// What the ending system is drawn from: where the performance ends and where the body of the
/// score ends, in score quarters.
struct EnsembleScoreEnding {
    double performanceEnd = 0.0;
    double bodyEnd = 0.0;
};

/// Everything the document is laid out from.
struct EnsembleScoreInput {
    /// The set as exported (its entries' repeats are the headers' "Performance" counts).
    const set_builder::TradSet* set = nullptr;
    /// The set's score with every entry played once.
    const score::ScoreDocument* document = nullptr;
    EnsembleScoreNotes notes;
    /// None for a single tune, which has no ending.
    std::optional<EnsembleScoreEnding> ending;
};

/// The laid-out document.
struct EnsembleScoreDocument {
    /// "<set name> — ensemble score".
    QString title;
    std::vector<PdfPage> pages;
    std::size_t primitiveCount() const;
};

/// Lays out the whole document and paginates it; every page gets "ReelVane · p/N". A section's
/// systems hold four bars (and a pickup before them), or fewer where the bars need more than
/// the staff's width: a crowded system ends with the last bar that fits, its bars stretched to
/// fill the width, and the next starts with the bar that did not fit.
EnsembleScoreDocument layoutEnsembleScore(const EnsembleScoreInput& input,
                                          const PdfTextMetrics& metrics);

namespace detail {

/// The measures of a section: one for each new measure start among its events, each with the
/// meter of its events in a tune that changes meter, numbered as the score views number them
/// (`score::numberedMeasures`: a pickup is 0).
std::vector<PdfMeasure> measures(const score::ScoreDocument& document,
                                 const score::ScoreSection& section);

/// The meter in force in a measure: its own, else the section's.
QString meterIn(const PdfMeasure& measure, const score::ScoreSection& section);

/// Which measures of a system show a time signature at their start: the section's first, and
/// each whose meter differs from the measure's before it (before the system: the meter of the
/// section's last event before it). A meter that names no measure shows none.
std::vector<bool> meterShown(const score::ScoreDocument& document,
                             const score::ScoreSection& section,
                             const std::vector<PdfMeasure>& measures);

/// Quarters in a measure of the first "<n>/<d>" of a meter text; 4 when there is none.
double meterQuarters(const QString& meter);

/// The tonic chord's name: the tonic letter in upper case with its "#" or "b", and "m" for a
/// minor or aeolian key; a key that does not start with A–G is returned as it is.
QString tonicChordLabel(const QString& key);

/// Measure start to part label: the first measure gets the first span's label (or "A"), then each
/// span labels the first measure that starts at or after its start (its pickup where that has a
/// measure of its own, else its first full bar), as the staff view does.
std::map<double, QString> partLabels(const score::ScoreSection& section,
                                     const std::vector<PdfMeasure>& measures);

/// The header of a section: "<n>/<count>  <title>  ·  <rhythm>  ·  <meter>  ·  <key>  ·
/// Performance <repeats>x", the tonic of a transposed tune's key in its own colour.
std::vector<PdfTextRun> headerRuns(const score::ScoreSection& section, int repeats);

/// One system: its staves, and around them the part names, clefs, time signatures (where the
/// section starts and where the meter changes, see `meterShown`), rests (whole-measure ones,
/// and those the staves place), part-label boxes, measure numbers (none on a pickup) and chord
/// symbols in two rows. `measures` holds one to four measures and a pickup before them (an
/// ending may hold more; what does not fit the width is cut off). Measures are spaced by
/// `measureSpans`, each beamed by the meter in force in it; the staves start 50 points down and
/// lie 76 points apart, further where a staff's drawing would come closer than
/// `staff::kClearance` to the next staff's or to the texts above. In a tune that changes key
/// the system opens in the key in effect at its first measure and shows each change where it
/// happens; `courtesy`, the key the next system opens in, is shown at its end. The document's
/// own systems take only the bars that fit at the width their drawings need (see
/// `layoutEnsembleScore`).
PdfBlock system(const std::vector<PdfMeasure>& measures, const std::vector<PdfNote>& notes,
                const std::map<double, QString>& partLabels, const std::vector<PdfPart>& parts,
                double width, const score::ScoreDocument& document,
                const score::ScoreSection& section, const PdfTextMetrics& metrics,
                const std::optional<QString>& endingChord = std::nullopt,
                std::optional<int> courtesy = std::nullopt);

/// The key of each measure of a section's system: the signature in effect at its start (the
/// section's, then the key the tune has changed to) and the first change of key inside it. A
/// change at the first measure's start is the key the system opens in.
std::vector<MeasureKey> measureKeys(const score::ScoreDocument& document,
                                    const score::ScoreSection& section,
                                    const std::vector<PdfMeasure>& measures);

/// A paragraph block in the text font: `size` points, wrapped to the content width; a heading,
/// kept with the block after it.
PdfBlock paragraph(const std::vector<PdfTextRun>& runs, double size, double spaceAbove,
                   double spaceBelow, const PdfTextMetrics& metrics);

/// The measures of the ending after the document: whole bars of the meter in force at the last
/// tune's end (however short its last bar), and what is left over as a bar of its own under its
/// own time signature (so many of the meter's units, rounded up); none for an ending of 0.25
/// quarters or less.
std::vector<PdfMeasure> endingMeasures(const EnsembleScoreInput& input);

/// The ending's header and system, or nothing for an ending of 0.25 quarters or less.
std::vector<PdfBlock> endingBlocks(const EnsembleScoreInput& input, const PdfTextMetrics& metrics);

/// The ink of a rest glyph as the systems set it, in the text's coordinates; empty for any
/// other text.
QRectF restInk(const PdfText& text);

/// Blocks on pages in order, a block that does not fit what is left starting the next page; a
/// heading that would end a page without the block after it moves to the next page with it.
std::vector<PdfPage> paginate(std::vector<PdfBlock> blocks);

}  // namespace detail

}  // namespace reelvane::exports
