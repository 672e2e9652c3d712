// A playback failure told on the page the player is on (the practice page, the player, a
// preview): a framed line in the error colour with a close button. The page's state decides
// whether one is held; the banner shows it as long as it is, whatever time passes.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace reelvane::widgets {

class PlaybackFailureBanner : public QWidget {
    Q_OBJECT

public:
    /// `failure` answers the held failure (a source text, shown through the runtime message
    /// lookup in the user's language) or none; `dismiss` lets go of it. `name` names the banner,
    /// its text ("<name>-text") and its close button ("<name>-close").
    PlaybackFailureBanner(const QString& name, std::function<std::optional<QString>()> failure,
                          std::function<void()> dismiss, QWidget* parent = nullptr);

    /// Shows the held failure, or hides the banner when none is held.
    void refresh();

    /// Its height follows its width (the text wraps), but it tells the page only the height
    /// for the width it has: a page asked for heights for widths throughout would size the
    /// window by every row's preferred height.
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QLabel* label() const { return label_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLook();

    std::function<std::optional<QString>()> failure_;
    std::function<void()> dismiss_;
    QLabel* label_ = nullptr;
    QToolButton* close_ = nullptr;
    std::optional<QString> shown_;
};

}  // namespace reelvane::widgets
