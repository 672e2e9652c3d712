// A tune title that carries the colour of its learning level: white on a chip of that colour.
#pragma once

#include "core/theme/text_style.h"
#include "features/library/domain/favorite_learning_level.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::widgets {

struct LearningMarkedTuneTitlePainter {
    static constexpr double kChipRadius = 4.0;
    /// The chip's inner margin: left, top, right, bottom.
    static constexpr QMarginsF chipMargins() { return {4.0, 2.0, 4.0, 3.0}; }

    QString text;
    std::optional<library::FavoriteLearningLevel> learningLevel;
    /// Its colour is the text's without a level; its line height (else 1.25) sizes the chip.
    theme::TextStyle style;
    int maxLines = 1;

    /// The font at the application's text scale.
    QFont font() const;
    double lineHeight() const;
    /// The text (and chip) at its natural width, one line.
    QSizeF sizeHint() const;
    /// Draws from the top left of `rect`, centred vertically when `rect` is taller. Answers
    /// whether the text was cut.
    bool paint(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme) const;
    /// Where the chip lands in `rect`; empty without a level.
    QRectF chipRect(const QRectF& rect) const;
};

class LearningMarkedTuneTitle : public QWidget {
    Q_OBJECT

public:
    LearningMarkedTuneTitle(LearningMarkedTuneTitlePainter title, const QString& identifier,
                            QWidget* parent = nullptr);

    void setTitle(LearningMarkedTuneTitlePainter title);
    const LearningMarkedTuneTitlePainter& painter() const { return painter_; }
    /// Whether the last paint cut the text.
    bool isCut() const { return cut_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LearningMarkedTuneTitlePainter painter_;
    bool cut_ = false;
};

}  // namespace reelvane::widgets
