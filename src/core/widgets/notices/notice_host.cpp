/*
 * Presents notices along the foot of a window, each drawn by a NoticeBar. show sends a notice one
 * of two ways: one that stays gets a new bar in held_, a passing one goes through present into the
 * single reused bar_, or into queue_ while current_ is set. The timer, a press on the action or a
 * call to hideCurrent ends the passing notice and brings up the next; dismissBar ends the others.
 * place stacks the bars by their text and their order in held_, so setNotice must come before it.
 */
#include "core/widgets/notices/notice_host.h"

#include "core/concurrency/timer_source.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/expiring_notice.h"
#include "core/widgets/routes/route_stack.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace reelvane::widgets {
namespace {

const char* const kHostProperty = "reelvaneNoticeHost";
constexpr int kBarHeight = 48;
/// Above and below a text of several lines.
constexpr int kTextPadding = 12;

}  // namespace

/// The bar: the message, wrapped when it is longer than a line, the action's button and, on a
/// notice that stays, the close button.
class NoticeBar : public QWidget {
public:
    // Whether onDismiss is given decides for the bar's whole life if it has a close button, and
    // which object name it bears. The action can change with each setNotice, so its button is made
    // in either case and hidden when not needed.
    explicit NoticeBar(QWidget* parent, std::function<void()> onDismiss = {})
        : QWidget(parent), onDismiss_(std::move(onDismiss)) {
        setObjectName(onDismiss_ ? QStringLiteral("app-snack-bar-held")
                                 : QStringLiteral("app-snack-bar"));
        setAccessibleDescription(QString());
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 0, 8, 0);
        layout->setSpacing(8);
        layout->addStretch(1);
        action_ = new QPushButton(this);
        action_->setObjectName(QStringLiteral("app-snack-bar-action"));
        theme::AppStyle::setButtonVariant(action_, theme::ButtonVariant::text);
        layout->addWidget(action_);
        action_->hide();
        connect(action_, &QPushButton::clicked, this, [this] {
            // A copy runs: the action ends this notice, and the next one in the queue replaces
            // onAction_ while it is still running.
            const std::function<void()> action = onAction_;
            if (action) action();
        });
        if (onDismiss_) {
            dismiss_ = new QToolButton(this);
            dismiss_->setObjectName(QStringLiteral("app-snack-bar-dismiss"));
            dismiss_->setAutoRaise(true);
            dismiss_->setFixedSize(32, 32);
            dismiss_->setIconSize(QSize(16, 16));
            dismiss_->setCursor(Qt::PointingHandCursor);
            layout->addWidget(dismiss_);
            // Ends this bar (deleted later, after the press).
            connect(dismiss_, &QToolButton::clicked, this, [this] {
                const std::function<void()> dismiss = onDismiss_;
                dismiss();
            });
        }
    }

    void setNotice(const AppSnackBar& notice, std::function<void()> onAction) {
        text_ = notice.text;
        setAccessibleName(text_);
        onAction_ = std::move(onAction);
        if (notice.action) {
            action_->setText(notice.action->label);
            action_->show();
        } else {
            action_->hide();
        }
        if (dismiss_ != nullptr) {
            dismiss_->setToolTip(l10n::tr(u"关闭"));
            dismiss_->setAccessibleName(l10n::tr(u"关闭"));
        }
        refreshColors();
        update();
    }

    const QString& text() const { return text_; }

    /// As tall as the text needs at `width`, wrapped at words, never less than one row: a
    /// failure's reason is read in full, not cut with "…".
    int heightFor(int width) const {
        // The text is measured with the font and wrap flag that paintEvent draws with, so both
        // break lines alike. A text 20 high gives 20 + 24 = 44 and so the minimum of 48; one 40
        // high gives 64.
        const QFont font = theme::AppTheme::of(this).text().bodyMedium.font();
        const QRect area = textArea(width);
        const QRect needed = QFontMetrics(font).boundingRect(
            QRect(0, 0, std::max(1, area.width()), 10000),
            Qt::AlignLeft | Qt::TextWordWrap, text_);
        return std::max(kBarHeight, needed.height() + 2 * kTextPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(theme.scheme().inverseSurface));
        const theme::TextStyle style = theme.text().bodyMedium;
        const QFont font = style.font();
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(theme.scheme().onInverseSurface));
        const QRect area = textArea(width());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) refreshColors();
        QWidget::changeEvent(event);
    }

private:
    /// Where the text goes in a bar `width` wide: 16 px in from the left, up to the action (or
    /// 16 px from the right).
    QRect textArea(int width) const {
        // isVisibleTo asks whether the button was hidden within this bar, not whether it is on
        // screen, since place measures a bar before it is shown. In a bar 800 wide the text ends
        // at 784 with no button, at 752 with the close button alone and at 724 with only an action
        // 60 wide.
        int buttons = action_->isVisibleTo(this) ? action_->sizeHint().width() + 16 : 16;
        if (dismiss_ != nullptr) buttons += dismiss_->width() + (action_->isVisibleTo(this) ? 8 : 0);
        return {16, 0, std::max(0, width - buttons - 16), height()};
    }

    void refreshColors() {
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        const QColor action = QColor::fromRgba(theme.scheme().inversePrimary);
        theme::AppStyle::setButtonForeground(action_, action);
        if (dismiss_ != nullptr && theme::AppIcons::registered()) {
            dismiss_->setIcon(theme::AppIcons::icon(
                theme::AppIcon::close, QColor::fromRgba(theme.scheme().onInverseSurface)));
        }
        if (dismiss_ != nullptr && !theme::AppIcons::registered()) dismiss_->setText(QStringLiteral("×"));
    }

    QString text_;
    QPushButton* action_ = nullptr;
    QToolButton* dismiss_ = nullptr;
    std::function<void()> onAction_;
    std::function<void()> onDismiss_;
};

// bar_ gets no onDismiss and so no close button; it serves each passing notice in turn. ownTimers_
// is declared before timers_ and so is ready when the reference binds to it.
NoticeHost::NoticeHost(QWidget* window, concurrency::TimerSource* timers)
    : QObject(window),
      window_(window),
      ownTimers_(timers == nullptr && noticeClock() == nullptr
                     ? std::make_unique<concurrency::QtTimerSource>()
                     : nullptr),
      timers_(timers != nullptr ? *timers
                                : (noticeClock() != nullptr ? *noticeClock() : *ownTimers_)) {
    bar_ = new NoticeBar(window);
    bar_->hide();
    window->installEventFilter(this);
    // Routes pushed later still sit under the notice.
    connect(RouteStack::install(window), &RouteStack::changed, this, [this] {
        for (const Held& held : held_) held.bar->raise();
        if (!bar_->isHidden()) bar_->raise();
    });
}

NoticeHost::~NoticeHost() = default;

// The host is found again through a property on the window, so a second call returns the first
// host and ignores its timers argument.
NoticeHost* NoticeHost::install(QWidget* window, concurrency::TimerSource* timers) {
    if (auto* existing =
            qobject_cast<NoticeHost*>(window->property(kHostProperty).value<QObject*>())) {
        return existing;
    }
    auto* host = new NoticeHost(window, timers);
    window->setProperty(kHostProperty, QVariant::fromValue<QObject*>(host));
    return host;
}

NoticeHost* NoticeHost::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kHostProperty);
        if (value.isValid()) return qobject_cast<NoticeHost*>(value.value<QObject*>());
    }
    return nullptr;
}

QWidget* NoticeHost::bar() const { return bar_; }

std::optional<QString> NoticeHost::currentText() const {
    if (current_) return current_->text;
    if (!held_.empty()) return held_.back().notice.text;
    return std::nullopt;
}

QStringList NoticeHost::heldTexts() const {
    QStringList texts;
    for (const Held& held : held_) texts.append(held.notice.text);
    return texts;
}

int NoticeHost::top() const {
    if (window_ == nullptr) return 0;
    int top = window_->height();
    // place positions bar_ even while it is hidden, so its y counts only when it shows.
    if (!bar_->isHidden()) top = std::min(top, bar_->y());
    for (const Held& held : held_) top = std::min(top, held.bar->y());
    return top;
}

// Looks only among the notices that stay: a passing one, shown or waiting, is left alone even if
// it has this key. An empty key means no key and matches nothing.
void NoticeHost::dismiss(const QString& key) {
    if (key.isEmpty()) return;
    for (const Held& held : held_) {
        if (held.notice.key == key) {
            dismissBar(held.bar);
            return;
        }
    }
}

// The press that leads here comes from a button inside the bar, so the bar is hidden now and
// deleted once control is back in the event loop. Its entry leaves held_ before place runs, which
// closes the gap; a second call for the same bar finds nothing and returns.
void NoticeHost::dismissBar(NoticeBar* bar) {
    const auto found = std::find_if(held_.begin(), held_.end(),
                                    [bar](const Held& held) { return held.bar == bar; });
    if (found == held_.end()) return;
    held_.erase(found);
    bar->hide();
    bar->deleteLater();
    place();
    emit changed();
}

void NoticeHost::show(AppSnackBar notice) {
    if (notice.staysUntilDismissed()) {
        // The same work again: its new outcome takes the old one's place, at the foot.
        if (!notice.key.isEmpty()) {
            const auto same = std::find_if(held_.begin(), held_.end(), [&](const Held& held) {
                return held.notice.key == notice.key;
            });
            if (same != held_.end()) {
                same->bar->hide();
                same->bar->deleteLater();
                held_.erase(same);
            }
        }
        // The bar takes its dismiss callback in the constructor, before its own address is known,
        // so the callback holds a shared cell that is filled right afterwards.
        auto self = std::make_shared<NoticeBar*>(nullptr);
        auto* bar = new NoticeBar(window_, [this, self] { dismissBar(*self); });
        *self = bar;
        bar->setNotice(notice, notice.action ? std::function<void()>([this, bar, callback =
                                                                          notice.action->callback] {
            // The notice ends before the callback runs, so a notice the callback shows is placed
            // in a list this one has already left.
            dismissBar(bar);
            if (callback) callback();
        })
                                             : std::function<void()>());
        // The notice is moved from only now, because setNotice above still reads it.
        Held held{std::move(notice), bar};
        held_.push_back(std::move(held));
        place();
        bar->show();
        bar->raise();
        QAccessibleEvent announcement(bar, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
        emit changed();
        return;
    }
    if (current_) {
        queue_.push_back(std::move(notice));
        return;
    }
    present(std::move(notice));
}

// Notices waiting come up in the order they were queued, one for each call. timer_ belongs to the
// notice that ends, so it is dropped with it, also when a press ends the notice early. changed is
// emitted once either way, by present or here.
void NoticeHost::hideCurrent() {
    if (!current_) return;
    timer_.reset();
    current_.reset();
    bar_->hide();
    if (!queue_.empty()) {
        AppSnackBar next = std::move(queue_.front());
        queue_.pop_front();
        present(std::move(next));
        return;
    }
    emit changed();
}

void NoticeHost::present(AppSnackBar notice) {
    current_ = notice;
    std::function<void()> onAction;
    if (notice.action) {
        // hideCurrent comes first, so the next waiting notice is already up when the callback
        // runs, and a passing notice the callback shows joins the end of the queue. With nothing
        // waiting, current_ is empty by then and that notice shows at once.
        onAction = [this, callback = notice.action->callback] {
            hideCurrent();
            if (callback) callback();
        };
    }
    bar_->setNotice(notice, std::move(onAction));
    place();
    bar_->show();
    bar_->raise();
    QAccessibleEvent announcement(bar_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    timer_ = timers_.startSingleShot(notice.effectiveDuration(), [this] { hideCurrent(); });
    emit changed();
}

// In a window 600 tall with an older bar of 48, a newer one of 64 and a passing one of 48, the
// newer lands at y 536, the older at 488 and the passing one at 440.
void NoticeHost::place() {
    if (window_ == nullptr) return;
    // The notices that stay from the foot up, the newest lowest; the passing one above them.
    int bottom = window_->height();
    for (auto held = held_.rbegin(); held != held_.rend(); ++held) {
        const int height = held->bar->heightFor(window_->width());
        held->bar->setGeometry(0, bottom - height, window_->width(), height);
        bottom -= height;
    }
    const int height = bar_->heightFor(window_->width());
    bar_->setGeometry(0, bottom - height, window_->width(), height);
}

// A new width can wrap the texts into more or fewer lines, so a resize places the bars afresh. The
// event isn't consumed, and the window still handles it itself.
bool NoticeHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) place();
    return QObject::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
