// The dialog that tells the user once what changed since the release they last opened.
#pragma once

#include <QFuture>
#include <QScrollArea>

#include "features/updates/domain/app_release.h"

class QScrollBar;
class QTimer;
class QWidget;

namespace reelvane::updates {

/// The dialog "本次更新" over `context`: the line "from → to", then the notes of the releases
/// after `from` up to `to` (headings in bold over dividers, numbered items beside their
/// numbers), or "应用已升级到新版本。" when there are none; one filled "确定" (Return and
/// Escape close it too). Completes when it closes. Throws StateError when no route stack
/// encloses `context`.
QFuture<void> showUpgradeNotes(QWidget* context, const AppRelease& from, const AppRelease& to);

namespace detail {

/// A frameless vertical scroll area as tall as its content allows, whose scroll bar floats over
/// the content's right edge only while the content scrolls.
class TransientScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit TransientScrollArea(QWidget* content, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// The floating bar (hidden while nothing scrolls).
    QScrollBar* floatingBar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBar();
    void reveal();

    QScrollBar* bar_ = nullptr;
    QTimer* hide_ = nullptr;
};

}  // namespace detail

}  // namespace reelvane::updates
