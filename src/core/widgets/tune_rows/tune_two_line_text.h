// The two lines of a tune row: the title (after a play mark when current, on its level's chip) above the
// metadata line with transposed keys highlighted.
#pragma once

#include "core/widgets/tune_rows/learning_marked_tune_title.h"

#include <QStringList>

namespace reelvane::widgets {

/// The gap between the current item's play mark and its title.
inline constexpr double kCurrentMarkGap = 3.0;
/// The side of the play mark before the title of the item that is playing, in a title `font`.
double currentPlayMarkSize(const QFont& font);
/// Paints that mark at the left of `line`, centred vertically, in the theme's primary colour.
void paintCurrentPlayMark(QPainter& painter, const QRectF& line, const QFont& font,
                          const theme::AppTheme& theme);

struct TuneTwoLineTextPainter {
    /// Both lines are drawn this far left of their slot.
    static constexpr double kShift = 4.0;

    bool isCurrent = false;
    QString title;
    QString metadata;
    std::optional<library::FavoriteLearningLevel> learningLevel;
    /// Keys to highlight in the metadata; empty when the tune is not transposed.
    QStringList transposedKeys;

    /// The first line's text: bold when current, in `theme`'s text colour.
    LearningMarkedTuneTitlePainter titleLine(const theme::AppTheme& theme) const;
    /// The room the current tune's play mark takes before the title (the mark and a gap);
    /// 0 when not current.
    double currentMarkWidth(const theme::AppTheme& theme) const;
    theme::TextStyle metadataStyle(const theme::AppTheme& theme) const;
    /// The title's box: exactly 22 scaled without a level, at least that with one.
    double titleLineExtent(const theme::AppTheme& theme) const;
    /// The metadata's box: exactly 19 scaled.
    static double metadataLineExtent();

    QSizeF sizeHint(const theme::AppTheme& theme) const;
    /// The column centred vertically in `rect`. Answers whether the title was cut.
    bool paint(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme) const;
};

class TuneTwoLineText : public QWidget {
    Q_OBJECT

public:
    explicit TuneTwoLineText(TuneTwoLineTextPainter text, QWidget* parent = nullptr);

    void setText(TuneTwoLineTextPainter text);
    const TuneTwoLineTextPainter& painter() const { return painter_; }
    bool isTitleCut() const { return titleCut_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TuneTwoLineTextPainter painter_;
    bool titleCut_ = false;
};

}  // namespace reelvane::widgets
