/*
 * Builds a tune or set preview in a bottom sheet: a header, a score area and, when a controller is
 * given, a transport with an optional failure banner. A session shared by the sheet, its callbacks
 * and the closing coroutines holds the inputs, the pending start and leave, and the closed and
 * leaving flags. Controller and boundary changes go through one refresh that hands the transport
 * fresh inputs. A leave closes the route, lets a pending start settle, stops the preview and runs
 * the chosen action; an ordinary close stops the preview itself.
 */
#include "core/widgets/preview/preview_sheet.h"

#include "core/widgets/notices/playback_failure_banner.h"

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/collaborators/playback_port.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/preview/preview_failure.h"
#include "core/widgets/preview/preview_text.h"
#include "core/widgets/preview/preview_transport.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/tune_info_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace reelvane::widgets {

void PreviewFractions::setValues(std::vector<double> values) {
    // Setting the same fractions again sends no signal and so costs no transport refresh. The
    // comparison is exact: a difference in the last digit counts as a change.
    if (values_ == values) return;
    values_ = std::move(values);
    emit changed();
}

namespace {

using Session = detail::PreviewSheetSession;

constexpr int kSideMargin = 14;
constexpr int kBottomMargin = 22;
constexpr QRgb kDarkFavorite = 0xFFFF6B6B;
/// The standard red of a light theme's filled heart.
constexpr QRgb kLightFavorite = 0xFFF44336;
// The alpha is 0xDD, 221 of 255, so this is black at about 87 % opacity. It has to be read with
// QColor::fromRgba, as the QColor constructor for a QRgb ignores alpha.
constexpr QRgb kLightOutline = 0xDD000000;

/// Waits for a preview start without taking over its failure: whoever started it logged the
/// failure, and the controller's error reaches the status line through the state.
concurrency::UiTask<void> settleStart(std::optional<QFuture<void>> start) {
    if (!start) co_return;
    try {
        co_await *start;
    } catch (...) {
    }
}

/// What follows a leave: the pending start settles, a still-active preview stops, then the
/// action runs.
concurrency::UiTask<void> runLeave(std::shared_ptr<Session> session,
                                   std::function<QFuture<void>()> action) {
    // The start settles before the stop, because one that completes after it could leave the
    // preview playing under the next page. The session is held by value, so these steps can go on
    // after the sheet widget is destroyed.
    co_await settleStart(session->pendingStart);
    const PreviewSheetInputs& in = session->inputs;
    // Activity is asked only now, since the settled start may have changed it. A failed stop is
    // not caught here, so the action does not run after one.
    if (in.isPreviewActive && in.isPreviewActive() && in.stopPreview) co_await in.stopPreview();
    if (action) co_await action();
}

/// The closing steps, once the route has closed by any means.
concurrency::UiTask<void> runClose(std::shared_ptr<Session> session,
                                   QFuture<std::optional<bool>> routeClosed) {
    try {
        co_await routeClosed;
    } catch (...) {
        // A route closed without a value is an ordinary close.
    }
    // Set before any further wait, so that a question still open in runRequest, a late press or
    // the deferred first paint finds the sheet closed and does nothing.
    session->closed = true;
    const PreviewSheetInputs& in = session->inputs;
    if (in.onClosed) in.onClosed();
    // While a leave is under way the stop belongs to runLeave, and stopping here as well would do
    // it twice.
    if (!session->leaving && in.isPreviewActive && in.isPreviewActive() && in.stopPreview) {
        co_await in.stopPreview();
    }
    co_await settleStart(session->pendingStart);
    // Keeps the future returned by showPreviewSheet open until the leave's action has ended.
    if (session->pendingLeave) co_await *session->pendingLeave;
}

/// Asks where to go, then leaves there unless refused or closed meanwhile.
concurrency::UiTask<void> runRequest(QPointer<PreviewSheet> sheet,
                                     std::shared_ptr<Session> session, bool toPlayer,
                                     std::function<void(bool)> leaveFor) {
    if (session->inputs.confirmLeave) {
        const bool agreed = co_await session->inputs.confirmLeave(toPlayer);
        if (!agreed) co_return;
    }
    // The user may close the sheet while the question is open, so both are checked after the wait:
    // the pointer covers a destroyed widget, the flag a closed route whose widget still exists.
    if (!sheet || session->closed) co_return;
    leaveFor(toPlayer);
}

QFont titleFont(double size, int weight) {
    theme::TextStyle style;
    style.size = size;
    style.weight = weight;
    return style.font();
}

/// The details line: the repaired meter replaces the last catalogue meter that stands between
/// two-blank separators; without one (or before the repair is known) the plain line.
theme::StyledText detailsText(const PreviewSheetInputs& in, const std::optional<QString>& meter,
                              theme::Brightness brightness) {
    const bool highlight = !in.transposedKeys.isEmpty();
    const auto plain = [&] {
        return theme::TransposedTuneStyle::metadataText(highlight, in.transposedKeys, in.details,
                                                        brightness);
    };
    // An empty catalogue meter would make the search text below four blanks, which could match a
    // mere gap in the details.
    if (!meter || !in.catalogMeter || in.catalogMeter->isEmpty()) return plain();
    const QString delimited = QStringLiteral("  ") + *in.catalogMeter + QStringLiteral("  ");
    // In "Reel  4/4  D" with catalogue meter "4/4" the match starts at 4, so the meter itself
    // starts at 6. A repaired "2/2" then takes the place of characters 6 to 8 and both separators
    // stay. Taking the last match leaves an equal text earlier in the line alone.
    const qsizetype found = in.details.lastIndexOf(delimited);
    if (found < 0) return plain();
    const qsizetype index = found + 2;
    const QString replaced =
        in.details.left(index) + *meter + in.details.mid(index + in.catalogMeter->size());
    return theme::TransposedTuneStyle::repairedMeterSpan(replaced, index, *meter,
                                                         in.transposedKeys, brightness);
}

}  // namespace

// The returned future is that of the closing steps, not of the route: it completes after onClosed,
// the stop, the pending start and any leave. The inputs move into the session, which the builder
// and those steps share, so they do not depend on the sheet's lifetime.
QFuture<void> showPreviewSheet(QWidget* context, PreviewSheetInputs inputs) {
    auto session = std::make_shared<Session>();
    session->inputs = std::move(inputs);
    AdaptiveSheetOptions options;
    options.heightFraction = session->inputs.heightFraction;
    if (!options.heightFraction) {
        // Used only when the caller fixes no fraction: the full height in landscape, 97 % of it
        // otherwise.
        options.heightFractionRule = [](bool landscape) { return landscape ? 1.0 : 0.97; };
    }
    options.backgroundColor = QColor::fromRgba(theme::AppTheme::of(context).scheme().surface);
    options.portraitHandleHeight = 48;
    const QFuture<std::optional<bool>> shown = showAdaptiveBottomSheet<bool>(
        context,
        [session](RouteHandle<bool> handle) -> QWidget* {
            return new PreviewSheet(session, [handle] { handle.dismiss(); });
        },
        options);
    return runClose(session, shown).future();
}

PreviewSheet::PreviewSheet(std::shared_ptr<detail::PreviewSheetSession> session,
                           std::function<void()> close, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), close_(std::move(close)) {
    setObjectName(QStringLiteral("preview-sheet"));
    const PreviewSheetInputs& in = session_->inputs;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSideMargin, 0, kSideMargin, kBottomMargin);
    column->setSpacing(0);
    // The flag decides which members exist: a set header makes no title box, details line,
    // favourite or tune info button. applyShape must branch on the same flag, as it uses the title
    // box and the details line without a null check.
    header_ = in.catalogSetHeader ? buildSetHeader() : buildTuneHeader();
    column->addWidget(header_);
    headerGap_ = new QWidget(this);
    headerGap_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(headerGap_);

    auto* scoreBox = new QWidget(this);
    scoreBox->setObjectName(QStringLiteral("preview-score-area"));
    auto* scoreLayout = new QVBoxLayout(scoreBox);
    scoreLayout->setContentsMargins(0, 0, 0, 0);
    if (in.scoreBuilder) {
        score_ = in.scoreBuilder(scoreBox, in.scoreMode);
        if (score_ != nullptr) scoreLayout->addWidget(score_);
    }
    column->addWidget(scoreBox, 1);
    column->addSpacing(8);

    if (in.controller != nullptr) {
        // Registered before the transport's own, so the transport learns whether the preview
        // is active before it repaints.
        QPointer<PreviewSheet> self(this);
        listener_ = in.controller->addListener([self] {
            if (self) self->refreshTransport();
        });
        if (in.playbackFailure) {
            failureBanner_ =
                new PlaybackFailureBanner(QStringLiteral("preview-playback-failure"),
                                          in.playbackFailure, in.dismissPlaybackFailure, this);
            column->addWidget(failureBanner_);
            column->addSpacing(4);
        }
        transport_ = new PreviewTransport(*in.controller, {}, in.timers, this);
        column->addWidget(transport_);
        // Gives the transport its callbacks and state at once, without waiting for the
        // controller's first notification.
        refreshTransport();
    }
    if (in.progressBoundaries) {
        // The transport gets a copy of the fractions at each refresh, so values set after the
        // sheet has opened reach it only through this signal.
        connect(in.progressBoundaries.get(), &PreviewFractions::changed, this,
                [this] { refreshTransport(); });
    }
    // Comes last because it styles the header widgets and buttons made above.
    applyShape();
}

PreviewSheet::~PreviewSheet() {
    // The listener holds only a guarded pointer, so a late call would do nothing, but without the
    // removal the controller would keep an entry for a sheet that is gone.
    if (session_->inputs.controller != nullptr) session_->inputs.controller->removeListener(listener_);
}

QWidget* PreviewSheet::buildTuneHeader() {
    const PreviewSheetInputs& in = session_->inputs;
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("preview-tune-header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBox_ = new QWidget(header);
    auto* titleLayout = new QVBoxLayout(titleBox_);
    titleLayout->setContentsMargins(0, 0, 0, 5);
    title_ = new PreviewText(titleBox_);
    title_->setObjectName(QStringLiteral("preview-tune-title"));
    title_->setPlainText(in.title);
    titleLayout->addWidget(title_);
    column->addWidget(titleBox_);
    column->addWidget(buildMetadata());

    // Both callbacks are needed: refreshFavorite calls isFavorite without testing it, and the
    // click handler does the same with onToggleFavorite.
    const bool hasFavorite = in.isFavorite && in.onToggleFavorite;
    const bool hasActions = in.onTuneInfo || in.onPrimaryAction;
    // With nothing to press, the header ends here and gets neither the gap nor an empty row.
    if (!hasFavorite && !hasActions) return header;

    column->addSpacing(5);
    auto* actions = new QWidget(header);
    actions->setObjectName(QStringLiteral("tablet-preview-actions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (hasFavorite) {
        favorite_ = new QToolButton(actions);
        favorite_->setObjectName(QStringLiteral("preview-favorite-toggle"));
        favorite_->setAutoRaise(true);
        favorite_->setIconSize(QSize(28, 28));
        connect(favorite_, &QToolButton::clicked, this, [this] {
            session_->inputs.onToggleFavorite();
            refreshFavorite();
        });
        row->addWidget(favorite_);
    }
    row->addStretch(1);
    if (in.onTuneInfo) {
        QPointer<PreviewSheet> self(this);
        tuneInfo_ = widgets::tuneInfoButton(
            QStringLiteral("preview-tune-info"),
            [self, session = session_] {
                if (!self) return;
                // The sheet is the continuation's context, so the answer is handled on its thread
                // and dropped if the sheet has been destroyed. An answer of true asks to close the
                // sheet; a failure is logged and leaves it open.
                session->inputs.onTuneInfo(self).then(self, [self, session](QFuture<bool> opened) {
                    bool closeSheet = false;
                    try {
                        opened.waitForFinished();  // raises the opener's failure
                        // A cancelled future can finish without a result, and result() may only be
                        // read when there is one.
                        closeSheet = opened.resultCount() > 0 && opened.result();
                    } catch (...) {
                        qWarning().noquote()
                            << QStringLiteral("ReelVane preview failed: %1")
                                   .arg(previewFailureReason(std::current_exception()));
                    }
                    if (closeSheet && self && !session->closed) self->close_();
                });
            },
            false, in.versionInfo, actions);
        row->addWidget(tuneInfo_);
    }
    if (in.onPrimaryAction) {
        // With a second destination on offer, the primary button must name its own one, so
        // primaryLabel is ignored and the practice label is used. Both buttons then go through
        // requestDestination.
        const bool pair = bool(in.onAddToPlayer);
        const QString label = pair ? l10n::tr(u"开始练习")
                                   : in.primaryLabel.value_or(l10n::tr(u"开始练习"));
        primary_ = new QPushButton(label, actions);
        primary_->setObjectName(QStringLiteral("preview-start-practice"));
        if (!pair && in.primaryIsPractice) primary_->setIconSize(QSize(18, 18));
        connect(primary_, &QPushButton::clicked, this, [this] { pressPrimary(); });
        row->addWidget(primary_);
        if (pair) {
            addToPlayer_ = new QPushButton(l10n::tr(u"加入播放器"), actions);
            addToPlayer_->setObjectName(QStringLiteral("preview-add-to-player"));
            connect(addToPlayer_, &QPushButton::clicked, this,
                    [this] { requestDestination(true); });
            row->addWidget(addToPlayer_);
        }
    }
    column->addWidget(actions);
    return header;
}

QWidget* PreviewSheet::buildMetadata() {
    const PreviewSheetInputs& in = session_->inputs;
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("preview-metadata"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // A catalogue id wins over the import mark: id "123" shows as "ID:123", an imported tune
    // without an id gets the import label, and anything else gets no id field.
    QString idText;
    if (in.tuneId && !in.tuneId->isEmpty()) {
        idText = QStringLiteral("ID:") + *in.tuneId;
    } else if (in.importedTune) {
        idText = l10n::tr(u"导入曲目");
    }
    if (!idText.isEmpty()) {
        auto* id = new PreviewText(box);
        id->setObjectName(QStringLiteral("preview-tune-id"));
        id->setPlainText(idText);
        id->setMaxLines(1);
        id->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(id, 0, Qt::AlignTop);
    }
    details_ = new PreviewText(box);
    details_->setObjectName(QStringLiteral("preview-version-details"));
    details_->setMaxLines(idText.isEmpty() ? 0 : 2);
    details_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Shared by the text source and the repair's continuation, both of which outlive this call. It
    // stays empty until a repair delivers a meter, and detailsText then returns the plain line.
    auto meter = std::make_shared<std::optional<QString>>();
    QPointer<PreviewText> line(details_);
    const auto session = session_;
    // The line is given as a function because its text depends on the repaired meter and the
    // theme's brightness, and both can change while the sheet is open.
    details_->setSource([session, meter, line] {
        const theme::Brightness brightness =
            line ? theme::AppTheme::of(line).brightness() : theme::Brightness::light;
        return detailsText(session->inputs, *meter, brightness);
    });
    if (in.repairedMeter) {
        QFuture<std::optional<QString>>(*in.repairedMeter)
            .then(details_, [meter, line](QFuture<std::optional<QString>> finished) {
                // A failed or cancelled repair leaves the plain line.
                try {
                    if (finished.resultCount() > 0) *meter = finished.result();
                } catch (...) {
                    return;
                }
                if (line) {
                    // The source now yields a different text, so the accessible name is set anew,
                    // the layout is told that the size may differ, and the line is repainted.
                    line->setAccessibleName(line->text());
                    line->updateGeometry();
                    line->update();
                }
            });
    }
    row->addWidget(details_, 1);
    return box;
}

QWidget* PreviewSheet::buildSetHeader() {
    const PreviewSheetInputs& in = session_->inputs;
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("catalog-set-preview-header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new PreviewText(header);
    title_->setObjectName(QStringLiteral("preview-tune-title"));
    title_->setPlainText(in.title);
    title_->setMaxLines(3);
    column->addWidget(new SheetHeading(title_, header));
    column->addSpacing(2);

    auto* actions = new QWidget(header);
    actions->setObjectName(QStringLiteral("catalog-set-preview-actions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* id = new PreviewText(actions);
    id->setObjectName(QStringLiteral("catalog-set-preview-id"));
    id->setPlainText(QStringLiteral("Set ID:") + in.catalogSetId.value_or(QString()));
    id->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(id, 1, Qt::AlignVCenter);
    if (in.onPrimaryAction) {
        primary_ = new QPushButton(in.primaryLabel.value_or(l10n::tr(u"开始练习")), actions);
        primary_->setObjectName(QStringLiteral("preview-start-practice"));
        connect(primary_, &QPushButton::clicked, this, [this] { pressPrimary(); });
        row->addWidget(primary_);
    }
    column->addWidget(actions);
    return header;
}

// Fits fonts, colours, margins and buttons to the current orientation and theme. It runs at
// construction, on each resize and on a palette change, so everything that depends on them belongs
// here and not in the header builders.
void PreviewSheet::applyShape() {
    const PreviewSheetInputs& in = session_->inputs;
    QWidget* top = window();
    // A sheet that is not yet inside another window has no orientation to go by and counts as
    // portrait; the resize that follows its placement sets this again.
    landscape_ = top != nullptr && top != this ? isLandscape(this) : false;
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const theme::ColorScheme& scheme = theme.scheme();
    const bool compact = landscape_;

    if (in.catalogSetHeader) {
        theme::TextStyle style = theme.text().bodyMedium;
        style.size = 14;
        style.weight = 600;
        title_->setTextFont(style.font());
        title_->setTextColor(QColor::fromRgba(scheme.onSurface));
        for (auto* id : findChildren<PreviewText*>(QStringLiteral("catalog-set-preview-id"))) {
            id->setTextFont(theme.text().bodySmall.font());
            id->setTextColor(QColor::fromRgba(scheme.onSurfaceVariant));
        }
        headerGap_->setFixedHeight(landscape_ ? 0 : 4);
    } else {
        titleBox_->layout()->setContentsMargins(0, landscape_ ? 12 : 0, landscape_ ? 76 : 0, 5);
        const QFont bold = titleFont(17, 700);
        // The width must match the margins set above: a landscape sheet 400 wide leaves 400 - 28 -
        // 76 = 296 for the title. The lower bound of 1 covers a sheet that has no real width yet.
        const int available = std::max(1, width() - 2 * kSideMargin - (landscape_ ? 76 : 0));
        const bool tooLong = QFontMetricsF(bold).horizontalAdvance(in.title) > available;
        // Only a landscape title that would not fit on one line at size 17 drops to 15; in
        // portrait it keeps its size and wraps.
        title_->setTextFont(compact && tooLong ? titleFont(15, 700) : bold);
        title_->setMaxLines(compact ? 4 : 0);
        title_->setTextColor(QColor::fromRgba(scheme.onSurface));
        details_->setTextFont(theme.text().bodySmall.font());
        details_->setTextColor(QColor::fromRgba(theme.text().bodySmall.color));
        for (auto* id : findChildren<PreviewText*>(QStringLiteral("preview-tune-id"))) {
            id->setTextFont(theme.text().bodySmall.font());
            id->setTextColor(QColor::fromRgba(scheme.onSurfaceVariant));
        }
        headerGap_->setFixedHeight(landscape_ ? 0 : 8);
        refreshFavorite();
    }
    for (QPushButton* button : {tuneInfo_, primary_, addToPlayer_}) {
        if (button == nullptr) continue;
        // The note icon marks a lone practice action only, so the pair of destinations and the set
        // header go without it. The icon is made anew each time because its colour comes from the
        // theme.
        if (button == primary_ && !in.onAddToPlayer && in.primaryIsPractice &&
            !in.catalogSetHeader && theme::AppIcons::registered()) {
            const QRgb ink = theme.button(theme::ButtonVariant::filled).foreground;
            button->setIcon(theme::AppIcons::icon(theme::AppIcon::musicNote, QColor::fromRgba(ink)));
        }
        setPreviewActionStyle(button, compact);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        if (button == primary_ && !in.catalogSetHeader && !in.onAddToPlayer &&
            in.primaryIsPractice) {
            button->setMinimumWidth(button->minimumWidth() + 18 + 8);
        }
    }
    if (favorite_ != nullptr) favorite_->setFixedSize(42, landscape_ ? 32 : 42);
}

// Asks the host for the state each time and keeps no copy. It runs right after a toggle, so the
// heart shows what isFavorite answers at that moment, and again from applyShape, so the colour
// follows the theme.
void PreviewSheet::refreshFavorite() {
    if (favorite_ == nullptr) return;
    const PreviewSheetInputs& in = session_->inputs;
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const bool dark = theme.brightness() == theme::Brightness::dark;
    const bool favorite = in.isFavorite();
    QColor color;
    if (favorite) {
        color = QColor::fromRgba(dark ? kDarkFavorite : kLightFavorite);
    } else {
        color = QColor::fromRgba(dark ? theme.scheme().onSurface : kLightOutline);
    }
    if (theme::AppIcons::registered()) {
        favorite_->setIcon(theme::AppIcons::icon(
            favorite ? theme::AppIcon::heart : theme::AppIcon::heartOutlined, color));
    }
    favorite_->setChecked(favorite);
    favorite_->setToolTip(favorite ? l10n::tr(u"移出我的曲子") : l10n::tr(u"加入我的曲子"));
    favorite_->setAccessibleName(favorite_->toolTip());
}

// Builds the complete set of transport inputs from the session on every call, since activity,
// pause and boundaries are plain values that would otherwise go stale. The play callbacks hold the
// session and not the sheet, so they remain valid if the sheet goes first.
void PreviewSheet::refreshTransport() {
    if (failureBanner_ != nullptr) failureBanner_->refresh();
    if (transport_ == nullptr) return;
    const auto session = session_;
    const PreviewSheetInputs& in = session->inputs;
    QPointer<PreviewSheet> self(this);
    PreviewTransportInputs transport;
    transport.active = in.isPreviewActive && in.isPreviewActive();
    transport.onPlay = [session]() -> QFuture<void> {
        if (!session->inputs.onPlay) return QtFuture::makeReadyFuture();
        QFuture<void> start = session->inputs.onPlay();
        // Recorded so that leaving and closing can wait for this start and autoplay can tell that
        // one is already running.
        session->pendingStart = start;
        return start;
    };
    transport.onPlayFrom = [session](double progress) -> QFuture<void> {
        if (!session->inputs.onPlayFrom) return QtFuture::makeReadyFuture();
        QFuture<void> start = session->inputs.onPlayFrom(progress);
        session->pendingStart = start;
        return start;
    };
    transport.onPositionChanged = [session, self](std::optional<double> progress) {
        if (session->inputs.onPositionChanged) session->inputs.onPositionChanged(progress);
        // The host's callback may close the sheet, hence the guarded pointer. The refresh then
        // passes on whatever the host changed in response to the new position.
        if (self) self->refreshTransport();
    };
    transport.snapProgress = in.snapProgress;
    transport.pause = in.pause;
    if (in.progressBoundaries) transport.sectionBoundaries = in.progressBoundaries->values();
    transport_->setInputs(std::move(transport));
}

void PreviewSheet::pressPrimary() {
    const PreviewSheetInputs& in = session_->inputs;
    if (!in.onPrimaryAction || session_->closed || session_->leaving) return;
    // The same choice as in the tune header: where two destinations are offered, the press goes
    // through requestDestination, which may ask first. A set header has no second button, so its
    // action leaves without a question.
    if (in.onAddToPlayer && !in.catalogSetHeader) {
        requestDestination(false);
        return;
    }
    leave(in.onPrimaryAction);
}

// Starts the question and returns at once. A second press while it is open starts another, but
// leave() lets only the first agreed one through. False stands for the primary action, true for
// the player.
void PreviewSheet::requestDestination(bool toPlayer) {
    if (session_->closed || session_->leaving) return;
    QPointer<PreviewSheet> self(this);
    const auto session = session_;
    QFuture<void> request = runRequest(self, session, toPlayer, [self, session](bool player) {
                                if (!self) return;
                                self->leave(player ? session->inputs.onAddToPlayer
                                                   : session->inputs.onPrimaryAction);
                            }).future();
    logPreviewFailure(request, this);
}

void PreviewSheet::leave(std::function<QFuture<void>()> action) {
    const auto session = session_;
    if (session->closed || session->leaving) return;
    // Set before the route closes, so that runClose, however soon it runs, sees the leave and does
    // not stop the preview itself.
    session->leaving = true;
    close_();
    // Closing may end the sheet's life, so from here on only the local session and the action
    // parameter are used, no members.
    session->pendingLeave = runLeave(session, std::move(action)).future();
}

void PreviewSheet::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Only the first paint counts. The work is put off to the event loop because it calls the host
    // and may start playback, which should not happen inside a paint; the timer is dropped if the
    // sheet is destroyed first.
    if (painted_) return;
    painted_ = true;
    QTimer::singleShot(0, this, [this] { firstPaint(); });
}

void PreviewSheet::firstPaint() {
    const auto session = session_;
    const PreviewSheetInputs& in = session->inputs;
    if (session->closed) return;
    // These flags sit in the session, while painted_ belongs to one widget, so a second sheet on
    // the same session would not announce its first frame or autoplay again.
    if (!session->firstFrameScheduled) {
        session->firstFrameScheduled = true;
        if (in.onFirstFrame) in.onFirstFrame();
    }
    if (in.autoplay && !session->autoplayScheduled) {
        // Set before the checks, so autoplay gets a single chance: if it is held back now, it is
        // not tried later.
        session->autoplayScheduled = true;
        const bool startPending = session->pendingStart && !session->pendingStart->isFinished();
        // onFirstFrame has just run and may have closed the sheet, so the flag is read again. A
        // start still in progress is left alone, as a second one would replace it in pendingStart
        // and nothing would wait for the first.
        if (session->closed || session->leaving || startPending || !in.onPlay) return;
        QFuture<void> start = in.onPlay();
        session->pendingStart = start;
        logPreviewFailure(start, this);
    }
}

void PreviewSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The title's font size depends on the width, and a rotation arrives here as a resize.
    applyShape();
}

void PreviewSheet::changeEvent(QEvent* event) {
    // A theme change reaches the sheet as a new palette, and the colours set on the texts and
    // icons do not follow it by themselves.
    if (event->type() == QEvent::PaletteChange) applyShape();
    QWidget::changeEvent(event);
}

}  // namespace reelvane::widgets
