// What stands in for the player's slider while a take is prepared: a line of text over a
// progress bar.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace reelvane::state {
class PlaybackPort;
}

namespace reelvane::player {

/// Reads the controller's source loading progress on every `refresh`: determinate while
/// sources are still loading, busy once all have loaded (the take is being prepared) or when
/// the controller gives no progress.
class PlayerLoadingProgress : public QWidget {
    Q_OBJECT

public:
    explicit PlayerLoadingProgress(state::PlaybackPort& playback, QWidget* parent = nullptr);

    void refresh();

    QLabel* label() const { return label_; }
    /// The whole line, before any ellipsis.
    const QString& text() const { return text_; }
    QProgressBar* bar() const { return bar_; }
    /// Whether the bar shows a share rather than the busy animation.
    bool isDeterminate() const;

private:
    state::PlaybackPort& playback_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QString text_;
};

}  // namespace reelvane::player
