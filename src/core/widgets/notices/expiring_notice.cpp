/*
 * Shows one child widget for a set time after its token changes, then hides it. A new token and
 * the end of a hold both lead to startTimer, whose single shot ends in expire; held_ and showing_
 * are the state they share. The clock is chosen once, on construction: the argument, else the
 * installed clock, else one of its own.
 */
#include "core/widgets/notices/expiring_notice.h"

#include "core/concurrency/timer_source.h"

#include <QVBoxLayout>

#include <chrono>

namespace reelvane::widgets {
namespace {

concurrency::TimerSource*& installedClock() {
    static concurrency::TimerSource* clock = nullptr;
    return clock;
}

}  // namespace

concurrency::TimerSource* noticeClock() { return installedClock(); }

// Scopes may nest: each keeps the clock it found, so they must end in reverse order for the right
// one to come back.
ScopedNoticeClock::ScopedNoticeClock(concurrency::TimerSource* timers)
    : previous_(installedClock()) {
    installedClock() = timers;
}

ScopedNoticeClock::~ScopedNoticeClock() { installedClock() = previous_; }

// ownTimers_ is declared before timers_, so the fallback clock exists when the reference binds to
// it.
ExpiringNotice::ExpiringNotice(concurrency::TimerSource* timers, QWidget* parent)
    : QWidget(parent),
      ownTimers_(timers == nullptr && noticeClock() == nullptr
                     ? std::make_unique<concurrency::QtTimerSource>()
                     : nullptr),
      timers_(timers != nullptr ? *timers
                                : (noticeClock() != nullptr ? *noticeClock() : *ownTimers_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Nothing to show before the first token.
    setVisible(false);
}

ExpiringNotice::~ExpiringNotice() = default;

void ExpiringNotice::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_ != nullptr) {
        layout()->removeWidget(child_);
        child_->deleteLater();
    }
    child_ = child;
    if (child_ != nullptr) layout()->addWidget(child_);
}

void ExpiringNotice::setToken(const QVariant& token, bool isLong) {
    if (hasToken_ && token == token_ && isLong == isLong_) return;
    hasToken_ = true;
    token_ = token;
    isLong_ = isLong;
    showing_ = true;
    setVisible(true);
    startTimer();
}

// A short notice held at 2 s and let go at 60 s hides at 63 s, since letting go starts the full
// time again.
void ExpiringNotice::setHeld(bool held) {
    if (held_ == held) return;
    held_ = held;
    if (!hasToken_) return;
    if (held_) {
        showing_ = true;
        setVisible(true);
    }
    if (showing_) startTimer();
}

void ExpiringNotice::startTimer() {
    if (held_) {
        timer_.reset();
        return;
    }
    timer_ = timers_.startSingleShot(isLong_ ? std::chrono::seconds(5) : std::chrono::seconds(3),
                                     [this] { expire(); });
}

void ExpiringNotice::expire() {
    if (held_) return;
    showing_ = false;
    setVisible(false);
    emit expired();
}

}  // namespace reelvane::widgets
