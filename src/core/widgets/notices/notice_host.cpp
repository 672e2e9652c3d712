#include "core/widgets/notices/notice_host.h"

#include "core/concurrency/timer_source.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route_stack.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace reelvane::widgets {
namespace {

const char* const kHostProperty = "reelvaneNoticeHost";
constexpr int kBarHeight = 48;
/// Above and below a text of several lines.
constexpr int kTextPadding = 12;

}  // namespace

/// The bar: the message, wrapped when it is longer than a line, and the action's button.
class NoticeBar : public QWidget {
public:
    explicit NoticeBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("app-snack-bar"));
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
        refreshColors();
        update();
    }

    const QString& text() const { return text_; }

    /// As tall as the text needs at `width`, wrapped at words, never less than one row: a
    /// failure's reason is read in full, not cut with "…".
    int heightFor(int width) const {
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
        const int actionWidth = action_->isVisibleTo(this) ? action_->sizeHint().width() + 16 : 16;
        return {16, 0, std::max(0, width - actionWidth - 16), height()};
    }

    void refreshColors() {
        const QColor action = QColor::fromRgba(theme::AppTheme::of(this).scheme().inversePrimary);
        theme::AppStyle::setButtonForeground(action_, action);
    }

    QString text_;
    QPushButton* action_ = nullptr;
    std::function<void()> onAction_;
};

NoticeHost::NoticeHost(QWidget* window, concurrency::TimerSource* timers)
    : QObject(window),
      window_(window),
      ownTimers_(timers == nullptr ? std::make_unique<concurrency::QtTimerSource>() : nullptr),
      timers_(timers != nullptr ? *timers : *ownTimers_) {
    bar_ = new NoticeBar(window);
    bar_->hide();
    window->installEventFilter(this);
    // Routes pushed later still sit under the notice.
    connect(RouteStack::install(window), &RouteStack::changed, this, [this] {
        if (!bar_->isHidden()) bar_->raise();
    });
}

NoticeHost::~NoticeHost() = default;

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
    if (!current_) return std::nullopt;
    return current_->text;
}

void NoticeHost::show(AppSnackBar notice) {
    if (current_) {
        queue_.push_back(std::move(notice));
        return;
    }
    present(std::move(notice));
}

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

void NoticeHost::place() {
    if (window_ == nullptr) return;
    const int height = bar_->heightFor(window_->width());
    bar_->setGeometry(0, window_->height() - height, window_->width(), height);
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) place();
    return QObject::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
