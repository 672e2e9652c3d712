// A heading that keeps its size on one line and drops to a smaller size on two lines when the
// one line would not fit.
#pragma once

#include <QString>
#include <QWidget>

namespace reelvane::practice {

/// Weight 600 (700 when the platform asks for bold text); cut with "…" past two lines.
class AdaptiveTwoLineTitle : public QWidget {
    Q_OBJECT

public:
    AdaptiveTwoLineTitle(double size, double compactSize, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    /// The text does not fit one line at the width and is shown on two at the compact size.
    bool compact() const;
    /// The lines as drawn at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont fontAt(double size) const;

    double size_;
    double compactSize_;
    QString text_;
};

}  // namespace reelvane::practice
