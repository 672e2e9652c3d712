// The rating dialog: the tune's title above a row of "0" and five stars that select a rating
// as they are pressed or dragged over; the previous rating stays marked in red.
#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>

#include "core/widgets/dialogs/dialog_route.h"

namespace reelvane::library {

/// The star row ("rating-stars"), 252 × 52: a 32 wide "0" cell, then five 44 wide stars.
class RatingStars : public QWidget {
    Q_OBJECT

public:
    static constexpr int kZeroWidth = 32;
    static constexpr int kStarWidth = 44;
    static constexpr QRgb kAmber = 0xFFFFC107;
    /// Red, shade 700.
    static constexpr QRgb kRed = 0xFFD32F2F;

    RatingStars(int previous, std::function<void(int)> onSelected, QWidget* parent = nullptr);

    /// The rating a press at `x` selects: 0 up to 32, then ceil((x − 32) ÷ 44) within 1..5.
    static int ratingAt(double x);

    int selected() const { return selected_; }
    int previous() const { return previous_; }
    void select(int rating);

    QSize sizeHint() const override { return {252, 52}; }

signals:
    /// Return: the dialog closes.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int previous_;
    int selected_;
    std::function<void(int)> onSelected_;
};

/// The dialog ("rating-dialog"); a press outside it, Escape or Return closes it.
class RatingDialog : public widgets::DialogRoute {
    Q_OBJECT

public:
    RatingDialog(const QString& title, int previous, std::function<void(int)> onSelected,
                 QWidget* parent = nullptr);

    RatingStars* stars() const { return stars_; }

private:
    RatingStars* stars_ = nullptr;
};

/// Shows the dialog over `context`'s window for a tune rated `previous`; answers the rating
/// selected when it closed.
QFuture<int> showRatingDialog(QWidget* context, const QString& title, int previous);

}  // namespace reelvane::library
