/*
 * Splits metadata text into coloured and plain runs, and paints such runs wrapped and elided. The
 * key search is in metadataSpan; metadataText switches it on or off, and repairedMeterSpan applies
 * it to the text on either side of the meter. The runs built here join back to the input text
 * unchanged. drawStyledText relies on positions in that joined text: it wraps the whole to find
 * where lines start, slices the runs at those places and paints each slice as a line of its own.
 */
#include "core/theme/transposed_tune_style.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>

namespace reelvane::theme {
namespace {

// The signs count as part of a word so that the key "F" is not coloured inside "F#min", where it
// is followed by "#".
bool isWordCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'#' || u == u'\u266F' || u == u'\u266D';
}

bool isNoteLetter(QChar c) {
    const char16_t upper = c.toUpper().unicode();
    return upper >= u'A' && upper <= u'G';
}

bool isSign(QChar c) { return c == u'#' || c == u'b' || c == u'\u266F' || c == u'\u266D'; }

/// Length of the coloured head of a matched key: its note letter and optional sign.
qsizetype noteHeadLength(QStringView key) {
    // "F#min" gives 2 and "Dmaj" gives 1. A key that starts with another letter gives 0, which
    // metadataSpan treats as no match.
    if (key.isEmpty() || !isNoteLetter(key[0])) return 0;
    return key.size() > 1 && isSign(key[1]) ? 2 : 1;
}

// metadataSpan answers an empty text with one empty run; dropping it keeps a meter at the very
// start or end of the text free of an empty neighbour.
void appendRuns(StyledText& into, const StyledText& runs) {
    for (const StyledRun& run : runs) {
        if (!run.text.isEmpty()) into.push_back(run);
    }
}

}  // namespace

QString plainText(const StyledText& text) {
    QString joined;
    for (const StyledRun& run : text) joined += run.text;
    return joined;
}

QRgb TransposedTuneStyle::keyColor(Brightness brightness) {
    return brightness == Brightness::dark ? darkKeyColor : lightKeyColor;
}

QRgb TransposedTuneStyle::meterColor(Brightness brightness) {
    return brightness == Brightness::dark ? darkMeterColor : lightMeterColor;
}

StyledText TransposedTuneStyle::metadataSpan(Brightness brightness, const QStringList& keys,
                                             const QString& text) {
    QStringList ordered;
    for (const QString& key : keys) {
        if (!key.isEmpty() && !ordered.contains(key)) ordered.append(key);
    }
    if (ordered.isEmpty()) return {{text, std::nullopt}};
    // An alternation takes the first alternative that fits, not the longest. With "D" before
    // "Dmaj", the text "Dmaj" would match as "D", be skipped because "m" follows, and never be
    // tried as "Dmaj". The stable sort keeps keys of equal length in the order given.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList alternatives;
    // Escaped so that a character with a meaning in patterns is matched as itself.
    for (const QString& key : ordered) alternatives.append(QRegularExpression::escape(key));
    const QRegularExpression pattern(alternatives.join(u'|'));
    const QRgb color = keyColor(brightness);

    StyledText runs;
    qsizetype plainStart = 0;
    // Matches never overlap: one skipped below still uses up its characters.
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        const qsizetype end = match.capturedEnd();
        if (start > 0 && (isWordCharacter(text[start - 1]) || text[start - 1] == u'=')) continue;
        if (end < text.size() && isWordCharacter(text[end])) continue;
        const qsizetype head = noteHeadLength(match.capturedView());
        if (head == 0) continue;
        if (start > plainStart) runs.push_back({text.mid(plainStart, start - plainStart), {}});
        runs.push_back({text.mid(start, head), color});
        // Moves just past the head, not past the key, so the key's tail joins the next plain run.
        // With both keys given, "in Dmaj, F#min" becomes "in ", "D", "maj, ", "F#", "min", where
        // "D" and "F#" are coloured.
        plainStart = start + head;
    }
    if (runs.empty()) return {{text, std::nullopt}};
    if (plainStart < text.size()) runs.push_back({text.mid(plainStart), {}});
    return runs;
}

StyledText TransposedTuneStyle::metadataText(bool highlight, const QStringList& keys,
                                             const QString& text, Brightness brightness) {
    if (!highlight || keys.isEmpty()) return {{text, std::nullopt}};
    return metadataSpan(brightness, keys, text);
}

StyledText TransposedTuneStyle::repairedMeterSpan(const QString& text, qsizetype index,
                                                  const QString& meter, const QStringList& keys,
                                                  Brightness brightness) {
    // The range is tested before the comparison, so an index outside the text falls back to key
    // colouring instead of failing.
    const bool placed = !meter.isEmpty() && index >= 0 && index + meter.size() <= text.size() &&
                        QStringView(text).mid(index, meter.size()) == meter;
    if (!placed) return metadataSpan(brightness, keys, text);
    StyledText runs;
    // Each side is searched by itself, so the meter acts as an edge of the text: in "Dmaj6/8" with
    // the meter at 4, "Dmaj" counts as a whole word although a digit follows it.
    appendRuns(runs, metadataSpan(brightness, keys, text.left(index)));
    runs.push_back({meter, meterColor(brightness)});
    appendRuns(runs, metadataSpan(brightness, keys, text.mid(index + meter.size())));
    return runs;
}

namespace {

/// One laid-out line of runs, drawn at `origin` (its top left).
void drawRunsLine(QPainter& painter, QPointF origin, const StyledText& runs, const QFont& font,
                  const QColor& color) {
    const QString line = plainText(runs);
    QTextLayout layout(line, font, painter.device());
    QList<QTextLayout::FormatRange> formats;
    int position = 0;
    for (const StyledRun& run : runs) {
        QTextLayout::FormatRange range;
        // Format ranges count from the start of the joined line, hence the running position.
        range.start = position;
        range.length = static_cast<int>(run.text.size());
        // Each run gets a foreground of its own, so the painter's current pen does not decide the
        // colour.
        range.format.setForeground(run.color ? QColor::fromRgba(*run.color) : color);
        formats.append(range);
        position += range.length;
    }
    layout.setFormats(formats);
    QTextOption option;
    // A single line is created below; wrapping here would lose whatever went past it.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid()) textLine.setPosition(QPointF(0, 0));
    layout.endLayout();
    layout.draw(&painter, origin);
}

/// The runs of `text` from `from` on, cut to `length` characters.
StyledText sliceRuns(const StyledText& text, qsizetype from, qsizetype length) {
    StyledText result;
    qsizetype position = 0;
    const qsizetype end = from + length;
    for (const StyledRun& run : text) {
        const qsizetype runEnd = position + run.text.size();
        // The overlap of the run with the wanted range, in positions of the joined text. For "in
        // ", "D", "maj" from 2 with length 3 the slice is " ", "D", "m"; a run outside the range
        // has a >= b and is left out.
        const qsizetype a = std::max(position, from);
        const qsizetype b = std::min(runEnd, end);
        if (a < b) result.push_back({run.text.mid(a - position, b - a), run.color});
        position = runEnd;
    }
    return result;
}

}  // namespace

bool drawStyledText(QPainter& painter, const QRectF& rect, const StyledText& text,
                    const QFont& font, const QColor& color, int maxLines) {
    maxLines = std::max(1, maxLines);
    const QString whole = plainText(text);
    const QFontMetricsF metrics(font, painter.device());
    const double width = std::max(0.0, rect.width());

    // Where each line starts, when wrapped at word boundaries.
    QTextLayout layout(whole, font, painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Read after the width is set, because that is what fixes how much text the line holds.
        lines.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    const bool cut = static_cast<int>(lines.size()) > maxLines;
    const int shown = std::min(static_cast<int>(lines.size()), maxLines);
    painter.save();
    // Intersecting narrows a clip the painter already has instead of replacing it; the save and
    // restore around the loop bring the old one back.
    painter.setClipRect(rect, Qt::IntersectClip);
    for (int i = 0; i < shown; ++i) {
        // Lines advance by the same lineSpacing that TransposedTuneMetadata::heightForWidth
        // multiplies, so both must change together.
        const QPointF origin(rect.left(), rect.top() + i * metrics.lineSpacing());
        const bool last = i == shown - 1;
        if (!(last && cut)) {
            const auto [start, length] = lines[static_cast<std::size_t>(i)];
            drawRunsLine(painter, origin, sliceRuns(text, start, length), font, color);
            continue;
        }
        // The rest of the text on one line, cut before "…".
        const qsizetype start = lines[static_cast<std::size_t>(i)].first;
        // Takes all the remaining text, not just this wrapped line, so that the elision can fill
        // the width up to the mark, even in the middle of a word.
        const QString rest = whole.mid(start);
        const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
        // Counts the characters kept, without the mark, so the runs can be sliced with their
        // colours. "Reel …" has 6 characters and keeps 5; the loop below then drops the space,
        // which leaves "Reel" before the mark.
        qsizetype kept = elided.endsWith(QChar(0x2026)) ? elided.size() - 1 : elided.size();
        while (kept > 0 && rest[kept - 1].isSpace()) --kept;
        StyledText runs = sliceRuns(text, start, kept);
        // Without a colour of its own the mark is drawn in the base colour, even straight after a
        // coloured note.
        runs.push_back({QStringLiteral("\u2026"), std::nullopt});
        drawRunsLine(painter, origin, runs, font, color);
    }
    painter.restore();
    return cut;
}

}  // namespace reelvane::theme
