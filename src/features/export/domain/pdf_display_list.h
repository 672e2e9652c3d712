// What a page of the ensemble score is made of: drawing primitives in points (lines, cubic
// curves, ellipses, rectangles and text runs), grouped into blocks that never split across
// pages, and the text measurement the layout needs from the painter.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace reelvane::exports {

/// The fonts of the score: the text font in its regular and bold face, and the music font
/// of the clefs and rests.
enum class PdfFontRole { text, textBold, music };

/// An opaque colour; black unless said otherwise.
struct PdfColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const PdfColor&, const PdfColor&) = default;
};

struct PdfLine {
    QPointF from;
    QPointF to;
    double width = 0.6;
    friend bool operator==(const PdfLine&, const PdfLine&) = default;
};

/// A stroked cubic Bézier curve.
struct PdfCurve {
    QPointF from;
    QPointF control1;
    QPointF control2;
    QPointF to;
    double width = 0.6;
    friend bool operator==(const PdfCurve&, const PdfCurve&) = default;
};

/// An ellipse around `centre`, filled, or stroked `width` wide.
struct PdfEllipse {
    QPointF centre;
    double radiusX = 0.0;
    double radiusY = 0.0;
    bool filled = true;
    double width = 0.6;
    friend bool operator==(const PdfEllipse&, const PdfEllipse&) = default;
};

/// A stroked rectangle.
struct PdfRect {
    QRectF rect;
    double width = 0.6;
    friend bool operator==(const PdfRect&, const PdfRect&) = default;
};

/// One run of text whose line box has its top-left corner at `topLeft`.
struct PdfText {
    QPointF topLeft;
    QString text;
    PdfFontRole role = PdfFontRole::text;
    double size = 8.0;
    PdfColor color;
    friend bool operator==(const PdfText&, const PdfText&) = default;
};

using PdfPrimitive = std::variant<PdfLine, PdfCurve, PdfEllipse, PdfRect, PdfText>;

/// Primitives in drawing order.
class PdfDisplayList {
public:
    void line(QPointF from, QPointF to, double width) { items_.emplace_back(PdfLine{from, to, width}); }
    void curve(QPointF from, QPointF control1, QPointF control2, QPointF to, double width) {
        items_.emplace_back(PdfCurve{from, control1, control2, to, width});
    }
    void ellipse(QPointF centre, double radiusX, double radiusY, bool filled, double width) {
        items_.emplace_back(PdfEllipse{centre, radiusX, radiusY, filled, width});
    }
    void rect(QRectF rect, double width) { items_.emplace_back(PdfRect{rect, width}); }
    void text(PdfText run) { items_.emplace_back(std::move(run)); }

    /// Every primitive of `other`, moved by `offset`, after this list's own.
    void append(const PdfDisplayList& other, QPointF offset);
    /// The lowest and highest y that the strokes, curves (by their control points), ellipses
    /// and rectangles reach, strokes counted at their width; none for a list without them.
    /// Text runs are not measured.
    std::optional<std::pair<double, double>> verticalExtent() const;

    const std::vector<PdfPrimitive>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    /// Every primitive of one kind, in order.
    template <class T>
    std::vector<T> all() const {
        std::vector<T> found;
        for (const PdfPrimitive& item : items_) {
            if (const T* typed = std::get_if<T>(&item)) found.push_back(*typed);
        }
        return found;
    }

private:
    std::vector<PdfPrimitive> items_;
};

/// A display list placed in a block. A y-up layer has its origin at the bottom-left corner of
/// a `height` tall area whose top is at `origin`, and y grows upwards; the painter flips it.
/// Text belongs in top-down layers only.
struct PdfLayer {
    QPointF origin;
    bool yUp = false;
    double height = 0.0;
    PdfDisplayList list;
};

/// A piece of the flow: kept whole on one page, `spaceAbove` and `spaceBelow` around it.
struct PdfBlock {
    double width = 0.0;
    double height = 0.0;
    double spaceAbove = 0.0;
    double spaceBelow = 0.0;
    /// Nothing drawn outside the block's box shows.
    bool clip = false;
    /// A heading: it starts the next page with the block after it rather than end a page alone.
    bool keepWithNext = false;
    std::vector<PdfLayer> layers;

    /// The primitives of every layer, for inspection.
    std::size_t primitiveCount() const;
};

/// A block placed on a page: the top-left corner of its box in page points.
struct PdfPlacedBlock {
    QPointF topLeft;
    PdfBlock block;
};

struct PdfPage {
    std::vector<PdfPlacedBlock> blocks;
    /// Drawn in page points, top-down.
    PdfDisplayList footer;
};

/// Text measurement in points, by the painter's font metrics or, in tests, a fixed rule.
struct PdfTextMetrics {
    std::function<double(const QString& text, PdfFontRole role, double size)> width;
    std::function<double(PdfFontRole role, double size)> lineHeight;
};

/// A run of one colour inside a paragraph.
struct PdfTextRun {
    QString text;
    PdfColor color;
};

/// Wraps a paragraph of runs greedily at blanks into lines no wider than `maxWidth` (a word
/// wider than that stands alone on its line), at most `maxLines` lines (0: any number); text
/// past the last line is dropped. Returns the positioned runs, top-left from (0, 0), and the
/// number of lines.
struct PdfParagraph {
    std::vector<PdfText> runs;
    int lines = 0;
};
PdfParagraph wrapParagraph(const std::vector<PdfTextRun>& runs, PdfFontRole role, double size,
                           double maxWidth, const PdfTextMetrics& metrics, int maxLines = 0);

}  // namespace reelvane::exports
