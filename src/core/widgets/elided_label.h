// A line of text from users or sites that may be longer than any row: shown on one line, cut
// with an ellipsis to the width the layout gives it.
#pragma once

#include <QLabel>
#include <QString>

namespace reelvane::widgets {

/// Plain text on one line, elided on the right to the label's width; the whole text is the
/// tool tip (shown as text) and the accessible name. Asks the layout for no more width than the
/// text needs and accepts any less, so a long text never widens its row. `text()` is the line
/// shown; `fullText()` what was set.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString fullText_;
    /// `fullText_` as one line, as far as a line can show it.
    QString line_;
};

}  // namespace reelvane::widgets
