// The MP3 export sheet.
#include "features/export/presentation/mp3_export_sheet.h"

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/share_platform.h"
#include "core/playback/audio_export_cancellation.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "features/export/domain/export_file_names.h"
#include "features/set_builder/domain/trad_set.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPromise>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace reelvane::exports {

namespace {

/// Up to this progress the sheet says it is preparing and the bar runs without a value.
constexpr double kPreparingUpTo = 0.1;
// The bar's resolution, ten steps to the percent, so it moves between two changes of the text.
constexpr int kBarSteps = 1000;

// Takes the theme's body style and replaces only size and weight, so the family follows the theme.
QFont pxFont(const QWidget* widget, double size, int weight) {
    theme::TextStyle style = theme::AppTheme::of(widget).text().bodyMedium;
    style.size = size;
    style.weight = weight;
    return style.font();
}

/// The close icon of the sheet's title row.
class CancelIconButton : public QAbstractButton {
public:
    explicit CancelIconButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(48, 48);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base class clicks on Space; this adds Return and Enter. Returning without the base call
    // leaves the event accepted, so the key does not travel on to the parent widgets.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (isEnabled()) click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = QColor::fromRgba(theme.scheme().onSurfaceVariant);
        // 2 px in from each side: a circle of 44 px in the 48 px button.
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isEnabled() && (underMouse() || isDown())) {
            QColor overlay = QColor::fromRgba(theme.scheme().onSurface);
            overlay.setAlphaF(isDown() ? 0.12f : 0.06f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(overlay);
            painter.drawEllipse(circle);
        }
        if (hasFocus()) theme::AppStyle::paintFocusRing(painter, circle, circle.height() / 2, this);
        if (!isEnabled()) ink.setAlphaF(0.38f);
        const QRectF icon((width() - 24) / 2.0, (height() - 24) / 2.0, 24, 24);
        theme::AppIcons::paint(painter, icon, theme::AppIcon::close, ink);
    }
};

/// The bar's frame: a 1.5 px rounded outline around the progress bar, which it clips to its
/// own rounded shape.
class ProgressFrame : public QWidget {
public:
    explicit ProgressFrame(QWidget* parent) : QWidget(parent) { setFixedHeight(16); }

    // Call before the frame gets its size: the bar is placed only in resizeEvent(), which does
    // nothing about it without a bar.
    void setBar(QProgressBar* bar) { bar_ = bar; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!bar_) return;
        // Inside the border and the padding; the bar is 10 high, centred.
        const QRect inner(4, (height() - 10) / 2, std::max(0, width() - 8), 10);
        // In a frame 300 wide and 16 high the bar sits at (4, 3) and measures 292 by 10.
        bar_->setGeometry(inner);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, inner.width(), inner.height()), 5, 5);
        // The mask cuts whatever the bar paints to the rounded shape; a radius of 5 on a height of
        // 10 makes the ends half circles.
        bar_->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }

    void paintEvent(QPaintEvent*) override {
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(theme.scheme().outlineVariant), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 px pen, which keeps the whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }

private:
    QProgressBar* bar_ = nullptr;
};

/// A future that finishes on a later turn of the event loop, once the sheet has been shown.
QFuture<void> nextTurn() {
    // QPromise can only be moved; sharing it lets the timer's lambda own it until it has finished
    // the future.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QTimer::singleShot(0, [promise] { promise->finish(); });
    return future;
}

// Rethrows to get at the exception's type, so `failure` must not be null. Anything not derived
// from std::exception gets the generic message.
QString failureText(const l10n::AppLocalizations& texts, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return texts.runtimeMessage(error);
    } catch (...) {
        return texts.runtimeMessage(QStringLiteral("Unknown error"));
    }
}

/// What the export captured before anything showed.
struct ExportCall {
    // The window and its notice host may be destroyed while the export runs, so both are guarded
    // pointers that are tested before use.
    QPointer<QWidget> window;
    QPointer<widgets::NoticeHost> notices;
    QString failureTitle;
    // Replaced by the current language when the export starts; the failure message then uses that
    // language however long the export takes.
    l10n::AppLocalizations texts = l10n::AppLocalizations::fallback();
    std::optional<QRect> origin;
    set_builder::TradSet set;
    // Owned here alone. The sheet and the callbacks hold QPointers, which turn null when this is
    // reset.
    std::unique_ptr<Mp3ExportProgress> progress;
    std::shared_ptr<playback::AudioExportCancellation> cancellation;
    // Empty until the sheet's builder has run and stored its handle.
    widgets::RouteHandle<bool> sheet{nullptr};
    QFuture<std::optional<bool>> closed;
};

/// Closes the sheet (when still open) and waits until it has left the stack.
concurrency::UiTask<void> closeSheet(widgets::RouteHandle<bool> sheet,
                                     QFuture<std::optional<bool>> closed) {
    sheet.dismiss();
    try {
        const QFuture<std::optional<bool>> gone = closed;
        co_await gone;
    } catch (...) {
        // A window that went takes its routes with it; there is nothing left to close.
    }
}

// Runs one export from first report to clean-up: export, close the sheet, share, then the notice
// if something failed. The coroutine owns `call` through its shared pointer, while `state` is a
// plain reference that must outlive the awaits. Errors are kept in `failure` and handled after the
// try blocks, because co_await is not allowed inside a catch handler.
concurrency::UiTask<void> runExport(std::shared_ptr<ExportCall> call, state::AppState& state) {
    QPointer<Mp3ExportProgress> progress(call->progress.get());
    std::optional<QString> path;
    std::exception_ptr failure;
    bool sheetOpen = true;
    try {
        // Awaited futures are named: temporaries inside a co_await expression are not safe
        // with every compiler.
        const QFuture<void> shown = nextTurn();
        co_await shown;
        const set_builder::TradSet settings = state.settings().withGlobalPlaybackSettings(call->set);
        std::function<void(double)> onProgress = [progress](double value) {
            // A report that arrives after the progress object is gone is dropped.
            if (progress) progress->report(value);
        };
        const QFuture<QString> exported =
            state.playback().exportSetToMp3(settings, call->cancellation, std::move(onProgress));
        // The path is stored before the cancel check below, so a cancel at this point still has
        // its file removed at the end.
        path = co_await exported;
        // A cancel that came after the file was written still ends as a cancel.
        if (call->cancellation->isCancelled()) throw playback::AudioExportCancelled();
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        // From here on late reports no longer move the bar while the sheet closes.
        call->progress->finish();
        // The sheet must be off the stack before the share facility opens its own window.
        const QFuture<void> closing = closeSheet(call->sheet, call->closed);
        co_await closing;
        // Keeps the failure branch from closing the sheet a second time when sharing fails.
        sheetOpen = false;
        // With the window gone there is nowhere to share from; the step is skipped without an
        // error and the file is still removed.
        if (call->window) {
            try {
                platform::ShareRequest request;
                // The temporary file's name carries the export's stamp; the user is offered
                // the set's own name.
                const QString offered =
                    fittedFileName(safeName(call->set.name()), QStringLiteral("mp3"));
                request.files = {
                    platform::ShareFile{*path, QStringLiteral("audio/mpeg"), offered}};
                request.origin = call->origin;
                const QFuture<platform::ShareResult> sharing =
                    platform::SharePlatform::instance().share(request);
                // The file has to exist until sharing has ended, so its removal waits behind this
                // await.
                const platform::ShareResult shared = co_await sharing;
                // A missing share facility is only logged; it does not count as a failure and
                // shows no notice.
                if (shared.status == platform::ShareResult::Status::unavailable) {
                    qWarning().noquote() << "ReelVane MP3 share failed: no share facility";
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }

    // A separate test, not an else: a failure from sharing is raised inside the success branch and
    // must reach this point too.
    if (failure) {
        if (sheetOpen) {
            const QFuture<void> closing = closeSheet(call->sheet, call->closed);
            co_await closing;
        }
        // A cancelled export ends silently, even if it stopped with some other error.
        if (!call->cancellation->isCancelled() && call->notices) {
            // Work asked for and not done: the notice stays until dismissed or exported again.
            call->notices->show(widgets::failureNotice(
                call->failureTitle + QStringLiteral(": ") + failureText(call->texts, failure),
                QStringLiteral("mp3-export")));
        }
    }

    // Needed for the failure path, which has not called finish() yet; on the success path it
    // changes nothing.
    call->progress->finish();
    call->progress.reset();
    // Common to success, cancel and failure. Without a path the export never handed over a file,
    // so there is nothing to remove.
    if (path) QFile::remove(*path);
}

}  // namespace

void Mp3ExportProgress::report(double value) {
    // An infinite value would otherwise push the progress to 1, and it could never come back down.
    if (finished_ || !std::isfinite(value)) return;
    // At 0.4, a report of 0.3 leaves 0.4 and one of 1.2 gives 1. An unchanged value emits nothing,
    // so the sheet is not refreshed for it.
    const double next = std::min(1.0, std::max(progress_, value));
    if (next == progress_) return;
    progress_ = next;
    emit progressChanged(progress_);
}

void Mp3ExportProgress::startCancelling() {
    if (cancelling_) return;
    // Set before the signal, because the sheet's refresh reads the flag back from this object.
    cancelling_ = true;
    emit cancellingChanged(true);
}

Mp3ExportSheet::Mp3ExportSheet(const QString& setName, Mp3ExportProgress& progress,
                               std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), progress_(&progress), setName_(setName) {
    setObjectName(QStringLiteral("mp3-export-progress-sheet"));
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 28);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    // As wide as the cancel button on the other side, so the title is centred on the sheet and not
    // on the space left over.
    titleRow->addSpacing(48);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("mp3-export-title"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(pxFont(this, 17, 700));
    titleRow->addWidget(title_, 1);
    cancel_ = new CancelIconButton(this);
    cancel_->setObjectName(QStringLiteral("mp3-export-cancel"));
    cancel_->setToolTip(l10n::tr(u"取消"));
    cancel_->setAccessibleName(l10n::tr(u"取消"));
    connect(cancel_, &QAbstractButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel) onCancel();
    });
    titleRow->addWidget(cancel_);
    column->addLayout(titleRow);

    column->addSpacing(8);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("mp3-export-set-name"));
    // A set name that contains markup is shown as typed.
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignCenter);
    name_->setFont(pxFont(this, 14, 400));
    // Overrides the minimum that the label derives from its text; a long name would otherwise keep
    // the sheet from getting narrower.
    name_->setMinimumWidth(1);
    // The tooltip carries the full name, since the label may show it cut.
    name_->setToolTip(widgets::plainToolTip(setName));
    QPalette namePalette = name_->palette();
    namePalette.setColor(QPalette::WindowText,
                         QColor::fromRgba(theme.scheme().onSurfaceVariant));
    name_->setPalette(namePalette);
    column->addWidget(name_);

    column->addSpacing(20);
    progressText_ = new QLabel(this);
    progressText_->setObjectName(QStringLiteral("mp3-export-progress-text"));
    progressText_->setAlignment(Qt::AlignCenter);
    progressText_->setFont(pxFont(this, 14, 500));
    column->addWidget(progressText_);

    column->addSpacing(8);
    auto* frame = new ProgressFrame(this);
    frame_ = frame;
    bar_ = new QProgressBar(frame);
    bar_->setObjectName(QStringLiteral("mp3-export-progress-bar"));
    bar_->setTextVisible(false);
    // The colours are written with their alpha, and are read from the theme once, when the sheet
    // is made.
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 5px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 5px; }")
            .arg(QColor::fromRgba(theme.scheme().surfaceContainerHighest).name(QColor::HexArgb),
                 QColor::fromRgba(theme.scheme().primary).name(QColor::HexArgb)));
    frame->setBar(bar_);
    column->addWidget(frame_);

    // Both signals lead to the same refresh, which rereads the whole state, so their order does
    // not matter.
    connect(&progress, &Mp3ExportProgress::progressChanged, this, [this] { refresh(); });
    connect(&progress, &Mp3ExportProgress::cancellingChanged, this, [this] { refresh(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    refresh();
    // The width is not final yet; resizeEvent() repeats this whenever the sheet gets a new size.
    elideName();
}

QString Mp3ExportSheet::progressLabel(double progress) {
    // Exactly 0.1 still counts as preparing. The first number to appear is 10%, for example at
    // 0.105.
    if (progress <= kPreparingUpTo) return l10n::tr(u"正在准备音频…");
    // The whole percent; the small allowance keeps 0.29 from reading 28.
    const int percent = static_cast<int>(std::floor(progress * 100.0 + 1e-9));
    return QString::number(percent) + u'%';
}

void Mp3ExportSheet::refresh() {
    // Once the progress object is gone the sheet falls back to zero progress and not cancelling.
    const double progress = progress_ ? progress_->progress() : 0.0;
    const bool cancelling = progress_ && progress_->cancelling();
    title_->setText(cancelling ? l10n::tr(u"正在取消…") : l10n::tr(u"正在导出 MP3…"));
    cancel_->setEnabled(!cancelling);
    progressText_->setText(progressLabel(progress));
    // The same threshold as in progressLabel(), so the text and the bar leave the preparing state
    // together.
    if (progress > kPreparingUpTo) {
        bar_->setRange(0, kBarSteps);
        // Rounded to the nearest step: 0.4567 sets 457 of 1000, while the text reads 45%.
        bar_->setValue(static_cast<int>(std::lround(progress * kBarSteps)));
    } else {
        // An empty range from 0 to 0 is how QProgressBar shows that it is busy.
        bar_->setRange(0, 0);
    }
}

void Mp3ExportSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideName();
}

void Mp3ExportSheet::elideName() {
    // At most two lines, the second cut with an ellipsis.
    const int width = std::max(1, contentsRect().width());
    // Lays the name out as the label would, only to find where the first line breaks; nothing is
    // drawn from this layout.
    QTextLayout layout(setName_, name_->font());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) first.setLineWidth(width);
    QTextLine second = layout.createLine();
    if (second.isValid()) second.setLineWidth(width);
    layout.endLayout();
    // createLine() returns an invalid line once the text is used up, so an empty name or one that
    // fits on a single line is shown whole.
    if (!first.isValid() || !second.isValid()) {
        name_->setText(setName_);
        return;
    }
    const QString head = setName_.left(first.textStart() + first.textLength()).trimmed();
    // Takes everything from the second line's start to the end of the name, not just that line;
    // the ellipsis appears only if this rest is wider than the label.
    const QString tail = QFontMetrics(name_->font())
                             .elidedText(setName_.mid(second.textStart()), Qt::ElideRight, width);
    name_->setText(head + u'\n' + tail);
}

// Captures all that the export needs from the UI, opens the sheet, then hands the call to
// runExport(). The returned future finishes only after sharing, any notice and the file's removal.
QFuture<void> showMp3Export(QWidget* context, state::AppState& state, set_builder::TradSet set) {
    auto call = std::make_shared<ExportCall>();
    call->window = context != nullptr ? context->window() : nullptr;
    call->notices = widgets::NoticeHost::of(context);
    // Exported again: the last failure's notice gives way to this export's outcome.
    if (call->notices) call->notices->dismiss(QStringLiteral("mp3-export"));
    call->failureTitle = l10n::tr(u"导出 MP3 失败");
    call->texts = l10n::AppLocalizations::current();
    if (context != nullptr) {
        // Taken in screen coordinates now, because the widget may have moved or gone by the time
        // the file is ready to share.
        call->origin = QRect(context->mapToGlobal(QPoint(0, 0)), context->size());
    } else if (call->window) {
        call->origin = QRect(call->window->mapToGlobal(QPoint(0, 0)), call->window->size());
    }
    call->set = std::move(set);
    call->progress = std::make_unique<Mp3ExportProgress>();
    call->cancellation = std::make_shared<playback::AudioExportCancellation>();

    // The cancel press reaches the progress only while it exists, but shares ownership of the
    // cancellation, which therefore stays valid for as long as the button does.
    QPointer<Mp3ExportProgress> progress(call->progress.get());
    const std::shared_ptr<playback::AudioExportCancellation> cancellation = call->cancellation;
    const QString name = call->set.name();
    // Refers into the call, so the builder may run only while the call lives; it also needs the
    // progress object to exist when it makes the sheet.
    widgets::RouteHandle<bool>& sheet = call->sheet;
    const std::function<QWidget*(widgets::RouteHandle<bool>)> builder =
        [&sheet, progress, cancellation, name](widgets::RouteHandle<bool> handle) -> QWidget* {
        // Stored so that runExport() can dismiss the sheet later.
        sheet = handle;
        // Only the program closes the sheet: no back key, no press outside, no drag.
        handle.setBackHandler([] { return false; });
        return new Mp3ExportSheet(name, *progress, [progress, cancellation] {
            // Marks the sheet first, which disables the button, then asks the export to stop. The
            // sheet stays up until the export's future has ended and runExport() closes it.
            if (progress) progress->startCancelling();
            cancellation->cancel();
        });
    };
    widgets::SheetOptions options;
    options.enableDrag = false;
    options.isDismissible = false;
    try {
        call->closed = widgets::showResponsiveBottomSheet<bool>(context, builder, options);
    } catch (...) {
        // A failure to open the sheet reaches the caller through the future, like later ones. The
        // export has not started, so no file needs removing.
        return concurrency::failedFuture<void>(std::current_exception());
    }
    // The coroutine takes over the call and keeps it alive until the last step.
    return runExport(std::move(call), state);
}

}  // namespace reelvane::exports
