// The leading badge of a tune row: the favourite heart above the rating and its star.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::widgets {

/// The badge as a value, for list delegates that paint thousands of rows.
struct TuneLeadingBadgePainter {
    static constexpr double kWidth = 44.0;
    static constexpr QRgb kDarkHeart = 0xFFFF6B6B;
    static constexpr QRgb kLightHeart = 0xFFF44336;
    static constexpr QRgb kStarFill = 0xFFFFC107;
    static constexpr QRgb kStarOutline = 0xFF805E00;

    bool isFavorite = false;
    int rating = 0;
    /// Default: the library row's height.
    std::optional<double> height;

    QSizeF sizeHint() const;
    void paint(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme) const;
    /// The upper line's box, where the heart is, within `rect`.
    QRectF heartLineRect(const QRectF& rect) const;
    /// The lower line's box, the rating and its star.
    QRectF ratingLineRect(const QRectF& rect) const;
    /// Where a press toggles the favourite: the whole badge.
    QRectF favoriteHitRect(const QRectF& rect) const { return rect; }
};

/// The badge as a widget, for short lists and headers. With `onToggleFavorite` it is a button
/// (click, or Space when focused) with a tooltip; without, it takes no input and has none.
class TuneLeadingBadge : public QWidget {
    Q_OBJECT

public:
    TuneLeadingBadge(bool isFavorite, int rating, std::function<void()> onToggleFavorite = {},
                     std::optional<double> height = std::nullopt, QWidget* parent = nullptr);

    void setState(bool isFavorite, int rating, std::function<void()> onToggleFavorite = {});
    const TuneLeadingBadgePainter& painter() const { return painter_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    TuneLeadingBadgePainter painter_;
    std::function<void()> onToggleFavorite_;
};

}  // namespace reelvane::widgets
