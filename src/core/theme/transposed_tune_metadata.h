// A one-line (or few-line) tune metadata text with a transposed key's note name in red.
#pragma once

#include "core/theme/text_style.h"

#include <QStringList>
#include <QWidget>

#include <optional>

namespace reelvane::theme {

/// Paints `TransposedTuneStyle::metadataText` of its text and keys, in the theme's brightness
/// at the widget, cut with "…" after `maxLines` lines. Without a style of its own it uses the
/// theme's body-small style.
class TransposedTuneMetadata : public QWidget {
    Q_OBJECT

public:
    explicit TransposedTuneMetadata(QWidget* parent = nullptr);

    void setText(const QString& text);
    /// The transposed keys in the library's compact form ("Dmaj", "F#min").
    void setLabels(const QStringList& labels);
    void setHighlight(bool highlight);
    void setTextStyle(std::optional<TextStyle> style);
    void setMaxLines(int maxLines);

    const QString& text() const { return text_; }
    const QStringList& labels() const { return labels_; }
    bool highlight() const { return highlight_; }
    int maxLines() const { return maxLines_; }
    /// The style drawn with: the one set, else the theme's body-small.
    TextStyle effectiveStyle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void changed();

    QString text_;
    QStringList labels_;
    bool highlight_ = false;
    std::optional<TextStyle> style_;
    int maxLines_ = 1;
};

}  // namespace reelvane::theme
