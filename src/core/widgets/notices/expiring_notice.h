// A piece of a page (a status line, an inline confirmation) shown for a few seconds after it
// last changed, then taken out of the layout.
#pragma once

#include <QVariant>
#include <QWidget>

#include <memory>

namespace reelvane::concurrency {
class Timer;
class TimerSource;
}  // namespace reelvane::concurrency

namespace reelvane::widgets {

/// The clock of the notices (these and the window's `NoticeHost`) whose owner gives none:
/// the event loop's, unless one is put in place; null then.
concurrency::TimerSource* noticeClock();

/// Puts `timers` in place as the notices' clock for the life of the object, for notices made
/// meanwhile: a test of the whole program moves their time by hand.
class ScopedNoticeClock {
public:
    explicit ScopedNoticeClock(concurrency::TimerSource* timers);
    ~ScopedNoticeClock();
    ScopedNoticeClock(const ScopedNoticeClock&) = delete;
    ScopedNoticeClock& operator=(const ScopedNoticeClock&) = delete;

private:
    concurrency::TimerSource* previous_;
};

/// Holds one child. A new token (compared by equality) or a changed long flag shows it again
/// for 3 seconds, or 5 when long; the same token again changes nothing. Once expired the
/// notice hides itself, so its layout gives the space back. While held, the notice of the
/// current token stays shown however long that is (a condition the user must act on); let go,
/// it expires after its time from then. Pages set the token and leave its visibility to it.
class ExpiringNotice : public QWidget {
    Q_OBJECT

public:
    /// `timers` (null: `noticeClock`, else the event loop's) must outlive the notice.
    explicit ExpiringNotice(concurrency::TimerSource* timers = nullptr, QWidget* parent = nullptr);
    ~ExpiringNotice() override;

    /// Takes `child` over, replacing the one before.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setToken(const QVariant& token, bool isLong = false);
    /// Keeps the current token's notice shown (shown again when it had expired) until let go.
    void setHeld(bool held);
    bool isHeld() const { return held_; }
    /// Shown and not yet expired.
    bool isShowing() const { return showing_; }

signals:
    /// The current token's time ran out and the notice hid itself.
    void expired();

private:
    /// Starts the current token's time (none while held).
    void startTimer();
    void expire();

    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    QWidget* child_ = nullptr;
    QVariant token_;
    bool isLong_ = false;
    bool hasToken_ = false;
    bool showing_ = false;
    bool held_ = false;
    std::unique_ptr<concurrency::Timer> timer_;
};

}  // namespace reelvane::widgets
