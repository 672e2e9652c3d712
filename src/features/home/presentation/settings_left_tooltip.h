// The label that names the settings button, shown to its left while the button is held down
// (the long press of a touch screen) or while the pointer rests on it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAbstractButton;
class QWidget;

namespace reelvane::concurrency {
class Timer;
class TimerSource;
}  // namespace reelvane::concurrency

namespace reelvane::home {

/// Watches `button`. A press held `longPressMs` (or the pointer entering the button) shows the
/// message in a box named "settings-left-tooltip" whose right-centre sits `gap` left of the
/// button's left-centre; it ignores the pointer. After a held press the release hides it
/// `hideDelayMs` later; a press that leaves the button, the pointer leaving, the button hiding
/// or going away hide it at once. The message is the button's accessible description.
class SettingsLeftTooltip : public QObject {
    Q_OBJECT

public:
    static constexpr int longPressMs = 500;
    static constexpr int hideDelayMs = 1500;
    static constexpr int gap = 8;

    /// `timers` (null: the event loop's) must outlive the tooltip.
    SettingsLeftTooltip(QAbstractButton* button, concurrency::TimerSource* timers = nullptr);
    ~SettingsLeftTooltip() override;

    void setMessage(const QString& message);
    QString message() const { return message_; }
    /// The shown label; null while hidden.
    QWidget* label() const { return label_; }

    void show();
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void cancelPress();

    QPointer<QAbstractButton> button_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    QString message_;
    QPointer<QWidget> label_;
    std::unique_ptr<concurrency::Timer> pressTimer_;
    std::unique_ptr<concurrency::Timer> hideTimer_;
    bool held_ = false;
};

}  // namespace reelvane::home
