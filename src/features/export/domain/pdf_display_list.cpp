// Blocks and paragraph wrapping of the ensemble score's display lists.
#include "features/export/domain/pdf_display_list.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace reelvane::exports {

// Holds the drawing primitives of a page and turns coloured text runs into positioned lines. A
// list can be merged into another under an offset, and its vertical reach can be measured from
// everything but its text. Paragraph wrapping works in three stages: runs are cut into tokens,
// tokens are packed into lines, and each line is written out as one text run per stretch of equal
// colour. Widths and line heights come from the caller's metrics, so the result fits only where
// the text is painted with the same measures.
std::size_t PdfBlock::primitiveCount() const {
    std::size_t count = 0;
    for (const PdfLayer& layer : layers) count += layer.list.size();
    return count;
}

void PdfDisplayList::append(const PdfDisplayList& other, QPointF offset) {
    items_.reserve(items_.size() + other.items_.size());
    // Each primitive is taken by value, so the shift changes the copy and `other` keeps its own
    // coordinates.
    for (PdfPrimitive item : other.items_) {
        std::visit(
            [offset](auto& primitive) {
                using T = std::decay_t<decltype(primitive)>;
                if constexpr (std::is_same_v<T, PdfLine>) {
                    primitive.from += offset;
                    primitive.to += offset;
                } else if constexpr (std::is_same_v<T, PdfCurve>) {
                    primitive.from += offset;
                    primitive.control1 += offset;
                    primitive.control2 += offset;
                    primitive.to += offset;
                } else if constexpr (std::is_same_v<T, PdfEllipse>) {
                    primitive.centre += offset;
                } else if constexpr (std::is_same_v<T, PdfRect>) {
                    primitive.rect.translate(offset);
                } else {
                    // This branch takes whatever is left of the variant, which is text. A new
                    // primitive kind without a `topLeft` fails to compile here until it gets its
                    // own branch.
                    primitive.topLeft += offset;
                }
            },
            item);
        items_.push_back(std::move(item));
    }
}

std::optional<std::pair<double, double>> PdfDisplayList::verticalExtent() const {
    // The range starts inside out, so the first primitive measured sets both ends. If it is still
    // inside out after the loop, nothing was measured.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    const auto reach = [&low, &high](double y, double margin) {
        low = std::min(low, y - margin);
        high = std::max(high, y + margin);
    };
    for (const PdfPrimitive& item : items_) {
        if (const auto* line = std::get_if<PdfLine>(&item)) {
            reach(line->from.y(), line->width / 2.0);
            reach(line->to.y(), line->width / 2.0);
        } else if (const auto* curve = std::get_if<PdfCurve>(&item)) {
            // A cubic Bézier curve lies within the hull of its control points.
            for (const QPointF& point : {curve->from, curve->control1, curve->control2, curve->to})
                reach(point.y(), curve->width / 2.0);
        } else if (const auto* ellipse = std::get_if<PdfEllipse>(&item)) {
            // The outline adds half its width only when the ellipse is stroked: with centre y 10,
            // `radiusY` 3 and width 1, a stroked one reaches 6.5 to 13.5 and a filled one 7 to 13.
            reach(ellipse->centre.y(), ellipse->radiusY + (ellipse->filled ? 0.0 : ellipse->width / 2.0));
        } else if (const auto* rect = std::get_if<PdfRect>(&item)) {
            reach(rect->rect.top(), rect->width / 2.0);
            reach(rect->rect.bottom(), rect->width / 2.0);
        }
    }
    if (low > high) return std::nullopt;
    return std::pair{low, high};
}

namespace {

/// A word with the blanks that follow it, in its run's colour.
struct Token {
    QString text;
    PdfColor color;
};

// Joining the tokens of a run gives back its exact text. Blanks at the start form a token of their
// own, so " ab cd" gives " ", "ab " and "cd". The end of a run also ends a token.
std::vector<Token> tokens(const std::vector<PdfTextRun>& runs) {
    std::vector<Token> found;
    for (const PdfTextRun& run : runs) {
        qsizetype i = 0;
        while (i < run.text.size()) {
            const qsizetype start = i;
            while (i < run.text.size() && !run.text[i].isSpace()) ++i;
            while (i < run.text.size() && run.text[i].isSpace()) ++i;
            found.push_back({run.text.mid(start, i - start), run.color});
        }
    }
    return found;
}

QString joined(const std::vector<Token>& line) {
    QString text;
    for (const Token& token : line) text += token.text;
    return text;
}

}  // namespace

PdfParagraph wrapParagraph(const std::vector<PdfTextRun>& runs, PdfFontRole role, double size,
                           double maxWidth, const PdfTextMetrics& metrics, int maxLines) {
    std::vector<std::vector<Token>> lines;
    std::vector<Token> current;
    for (const Token& token : tokens(runs)) {
        if (!current.empty()) {
            std::vector<Token> candidate = current;
            candidate.push_back(token);
            // Trimming keeps the blanks after the last word from forcing a break. With 10 points a
            // character and a limit of 50, "aaa " and "b " measure 50 and share a line, while "aaa
            // " and "bb" measure 60 and do not.
            if (metrics.width(joined(candidate).trimmed(), role, size) > maxWidth) {
                lines.push_back(std::move(current));
                current.clear();
            }
        }
        current.push_back(token);
    }
    if (!current.empty()) lines.push_back(std::move(current));
    if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines) lines.resize(maxLines);

    PdfParagraph paragraph;
    paragraph.lines = static_cast<int>(lines.size());
    const double lineHeight = metrics.lineHeight(role, size);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        QString before;
        std::size_t i = 0;
        while (i < lines[l].size()) {
            // Neighbouring words of one colour make one run.
            QString text;
            const PdfColor color = lines[l][i].color;
            while (i < lines[l].size() && lines[l][i].color == color) text += lines[l][i++].text;
            // Only the end of the line loses its blanks. Runs inside the line keep theirs, because
            // the next run's position is measured from them.
            if (i == lines[l].size()) {
                while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
            }
            if (!text.isEmpty()) {
                paragraph.runs.push_back(PdfText{
                    QPointF(before.isEmpty() ? 0.0 : metrics.width(before, role, size),
                            static_cast<double>(l) * lineHeight),
                    text, role, size, color});
            }
            // The text so far is collected whole and measured as one string to place the next run.
            before += text;
        }
    }
    return paragraph;
}

}  // namespace reelvane::exports
