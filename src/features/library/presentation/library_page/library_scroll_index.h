// The library list's fast scroll strip: a drag along the list's right edge jumps through the
// list, and a large label in the middle of the window names where the drag is (a title's
// initial, or a rating's stars).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;

namespace reelvane::library {

/// The index label of a title: its first non-blank character's letter in upper case, "0-9"
/// for a digit, "#" for anything else and for an empty title.
QString titleInitial(const QString& title);
/// The index label of a rating: r full stars (U+2B50 U+FE0F) then 5 − r hollow ones, r clamped
/// to 0..5.
QString fixedRatingStars(int rating);

/// Covers the whole window, lets every pointer through, and centres the label's box; shows
/// nothing without a label.
class LibraryScrollIndexOverlay : public QWidget {
    Q_OBJECT

public:
    /// The box is the index's green drawn solid: a translucent box let the rows' text show
    /// through behind the label, which in the dark theme fought the label's white.
    static constexpr QRgb kBoxColor = 0xFF23624F;
    /// The box keeps its green in both themes, so the label keeps the light theme's on-primary
    /// white: the dark theme's on-primary is a dark ink that vanishes on this green.
    static constexpr QRgb kLabelColor = 0xFFFFFFFF;

    explicit LibraryScrollIndexOverlay(QWidget* window);

    void setLabel(const QString& label, bool ratingOrder);
    const QString& label() const { return label_; }
    /// The label's box: 104 × 88 (alphabetical) or 190 × 88 (rating), centred.
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString label_;
    bool ratingOrder_ = false;
};

/// Watches the list's viewport and scroll bar without taking any event: a press in the
/// rightmost 20 px of the list starts a drag that moves the list, labelled through the overlay.
class LibraryScrollStrip : public QObject {
    Q_OBJECT

public:
    static constexpr int kStripWidth = 20;

    struct Source {
        /// The number of rows.
        std::function<int()> count;
        /// The label of row i.
        std::function<QString(int row)> labelFor;
        std::function<bool()> ratingOrder;
        /// The extent of one row.
        std::function<int()> rowExtent;
    };

    LibraryScrollStrip(QAbstractScrollArea* list, Source source);
    ~LibraryScrollStrip() override;

    bool dragging() const { return dragging_; }
    /// The label on show; none outside a drag.
    const std::optional<QString>& indexLabel() const { return label_; }
    LibraryScrollIndexOverlay* overlay() const { return overlay_; }

    /// Starts a drag when `x` (in the list's coordinates) lies in the strip; answers whether it
    /// did.
    bool press(int x, int y);
    /// Jumps to the fraction y ÷ height of the scroll range.
    void dragTo(double y, double height);
    void endDrag();
    /// The scroll listener: relabels while a drag runs.
    void updateIndicator();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOverlay();
    void removeOverlay();

    QPointer<QAbstractScrollArea> list_;
    Source source_;
    bool dragging_ = false;
    std::optional<QString> label_;
    QPointer<LibraryScrollIndexOverlay> overlay_;
};

}  // namespace reelvane::library
