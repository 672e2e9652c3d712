// A compact row of the tune information screens: a bold title, an optional small line under
// it and, for a row that leads somewhere, a chevron at the right.
#pragma once

#include <QAbstractButton>

namespace reelvane::library {

/// A row that leads somewhere (`linked`) takes focus, clicks and Return; any other row is plain
/// and inert: it takes no focus and ignores the pointer.
class InfoRow : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        QString title;
        QString subtitle;  ///< empty: one line
        bool linked = false;
        bool boldTitle = true;
        /// The title in the primary colour when linked (alias rows).
        bool primaryWhenLinked = false;
    };

    explicit InfoRow(Look look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    bool linked() const { return look_.linked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;

    Look look_;
};

/// A line of height 1 in the divider colour between rows.
QWidget* infoDivider(QWidget* parent = nullptr);

}  // namespace reelvane::library
