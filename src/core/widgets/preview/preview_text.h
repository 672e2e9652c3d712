// A few lines of coloured text that wrap at word boundaries and end in "…" past a line limit:
// the title, the details line and the id of a preview.
#pragma once

#include "core/theme/styled_text.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

namespace reelvane::widgets {

/// Paints what `text` gives at paint time (so colours follow the theme), in `font` and
/// `color`, at most `maxLines` lines (0: no limit).
class PreviewText : public QWidget {
    Q_OBJECT

public:
    using Source = std::function<theme::StyledText()>;

    explicit PreviewText(QWidget* parent = nullptr);

    void setSource(Source source);
    void setPlainText(const QString& text);
    void setTextFont(const QFont& font);
    void setTextColor(const QColor& color);
    void setMaxLines(int maxLines);

    /// The text now shown, without its colours.
    QString text() const;
    theme::StyledText styledText() const { return source_ ? source_() : theme::StyledText{}; }
    const QFont& textFont() const { return font_; }
    int maxLines() const { return maxLines_; }
    /// The lines the text needs at `width`, before the limit.
    int lineCount(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lineSpacing() const;
    void changed();

    Source source_;
    QFont font_;
    QColor color_;
    int maxLines_ = 1;
};

}  // namespace reelvane::widgets
