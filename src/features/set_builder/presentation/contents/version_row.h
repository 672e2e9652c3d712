// The pieces of the set contents sheet's and the versions sheet's rows: a focusable row that
// taps, and the round check button of a version.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace reelvane::set_builder {

/// A row that a click, Return or Space taps; drawn highlighted in the primary-container colour.
class TappableRow : public QWidget {
    Q_OBJECT

public:
    explicit TappableRow(QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool highlighted() const { return highlighted_; }
    /// Empty: the row takes no taps (a placeholder).
    void setOnTap(std::function<void()> onTap);
    /// Draws a divider at the bottom.
    void setDivider(bool divider);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void()> onTap_;
    bool highlighted_ = false;
    bool divider_ = false;
};

/// A 40 px round button: a filled check circle marks the choice in use, an empty ring any other
/// (it shows its check while the pointer is over it).
class CheckCircleButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CheckCircleButton(bool filled, QWidget* parent = nullptr);
    bool filled() const { return filled_; }
    void setFilled(bool filled) {
        if (filled_ == filled) return;
        filled_ = filled;
        update();
    }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool filled_;
};

/// The 17 px bold title of the contents and versions sheets, named `key`.
QLabel* contentsSheetTitle(const QString& text, const QString& key, QWidget* parent);

/// Puts `body` into `scroll` as the sheets' lists have it: resizable, frameless, on the sheet's
/// colour, never scrolling sideways; the area is named `key`.
void setUpContentsScroll(QScrollArea* scroll, QWidget* body, const QString& key);

}  // namespace reelvane::set_builder
