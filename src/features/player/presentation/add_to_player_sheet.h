// The add-to-player sheet ("添加到播放器"): all of My tunes in order or shuffled, then every
// saved set and set list, each added at the end of the queue or played at once. The favourites,
// sets and lists are read once when it opens.
#pragma once

#include <QAbstractButton>
#include <QFuture>

#include <functional>

namespace reelvane::state {
class AppState;
}

namespace reelvane::player {

/// One source row: an icon, the name (up to 2 lines), a subtitle and, for sets and lists, a
/// trailing menu with "加入队尾" and "立即播放".
class AddSourceRow : public QAbstractButton {
    Q_OBJECT

public:
    enum class Icon { heart, shuffle, set, list };

    AddSourceRow(Icon icon, const QString& title, const QString& subtitle,
                 QWidget* parent = nullptr);
    /// Adds the trailing menu; `onChosen(playNow)`.
    void addMenu(const QString& identifier, std::function<void(bool playNow)> onChosen);
    QWidget* menuButton() const { return menu_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF textRect(int width) const;

    Icon icon_;
    QString subtitle_;
    QWidget* menu_ = nullptr;
};

/// Opens the sheet on `context`'s window; each choice closes it, then calls the state's addition
/// without waiting for it.
QFuture<void> showAddToPlayerSheet(QWidget* context, state::AppState& state);

}  // namespace reelvane::player
