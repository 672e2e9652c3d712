// The practice transport: slider, loading bar, markers and the play button.
#include "features/practice/presentation/practice_transport.h"

#include "core/l10n/app_localizations.h"
#include "core/playback/playback_segment.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/stable_slider.h"
#include "features/practice/presentation/practice_future_log.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_loop_selection.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace reelvane::practice {

using playback::PlaybackStatus;

namespace {

// Builds and drives the practice playback row: a slider with loop and section marks, a loading
// panel that takes its place, and the play button. A refresh pulls the state from the playback
// port and the practice session, and derives the shown status and the timing scale first, because
// the marks and the button depend on them. User input runs the other way, through seek and press.
// With a take sounding these send requests to the port; otherwise a chosen place is kept in
// selectedProgress_ until the next start completes. Nothing here subscribes to the state, so the
// owner has to call refresh.
constexpr int kRowHeight = 60;
// Shared by the loading panel and the slider's overlays, so that both span the same width.
constexpr int kInset = 24;
// Progress up to this value counts as the start of the take, where resuming may use a count-in.
constexpr double kStartTolerance = 0.0001;

}  // namespace

/// The filled play button: its sign follows the status; Space and Return press it.
class PracticeTransportButton : public QPushButton {
public:
    explicit PracticeTransportButton(QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("practice-playback-toggle"));
        theme::AppStyle::setButtonVariant(this, theme::ButtonVariant::filled);
        setFixedSize(72, 48);
        setFocusPolicy(Qt::StrongFocus);
        // Inside a dialog a push button is auto-default and could answer a Return meant for
        // another widget.
        setAutoDefault(false);
    }
    void setSign(PracticeTransportSign sign) {
        // A refresh sets the sign each time, so an unchanged one must not cause a repaint.
        if (sign == sign_) return;
        sign_ = sign;
        update();
    }
    PracticeTransportSign sign() const { return sign_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints the filled button first; the sign has to come after it or it would
        // be covered.
        QPushButton::paintEvent(event);
        QPainter painter(this);
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        // Centres a square of 28: on the 72 by 48 button it starts at 22, 10.
        const QRectF square(QPointF((width() - 28) / 2.0, (height() - 28) / 2.0), QSizeF(28, 28));
        paintPracticeTransportSign(painter, square, sign_,
                                   QColor::fromRgba(theme.scheme().onPrimary));
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A held key sends repeated presses, and a click for each would toggle playback back
            // and forth. The repeats are still accepted, so they do not travel on to the parent.
            if (!event->isAutoRepeat()) click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }

private:
    PracticeTransportSign sign_ = PracticeTransportSign::play;
};

// Creates the widgets once; later changes come through refresh. The slider and the overlays share
// one layer without a layout, while a stacked layout switches between that layer and the loading
// panel.
PracticeTransport::PracticeTransport(state::AppState& state, PendingProgress onPendingProgress,
                                     concurrency::TimerSource* timers, QWidget* parent)
    : QWidget(parent), state_(state), onPendingProgress_(std::move(onPendingProgress)) {
    setObjectName(QStringLiteral("practice-transport"));
    setFixedHeight(kRowHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);

    auto* areaHost = new QWidget(this);
    area_ = new QStackedLayout(areaHost);
    area_->setContentsMargins(0, 0, 0, 0);

    sliderLayer_ = new QWidget(areaHost);
    sliderLayer_->setObjectName(QStringLiteral("practice-progress-area"));
    widgets::StableSliderInputs inputs;
    inputs.sliderKey = QStringLiteral("practice-progress");
    slider_ = new widgets::StableSlider(std::move(inputs), timers, sliderLayer_);
    // Lets this widget see the arrow keys before the inner slider acts on them.
    slider_->slider()->installEventFilter(this);
    loopBand_ = new PracticeLoopRangeOverlay(sliderLayer_);
    loopBand_->setObjectName(QStringLiteral("practice-loop-progress-range"));
    sectionMarkers_ = new PracticeSectionMarkerOverlay(sliderLayer_);
    sectionMarkers_->setObjectName(QStringLiteral("practice-section-markers"));
    loopStart_ = new PracticeLoopBoundaryOverlay(sliderLayer_);
    loopStart_->setObjectName(QStringLiteral("practice-loop-start-marker"));
    loopEnd_ = new PracticeLoopBoundaryOverlay(sliderLayer_);
    loopEnd_->setObjectName(QStringLiteral("practice-loop-end-marker"));
    // The band lies under the slider, the markers over it.
    loopBand_->lower();
    for (QWidget* overlay : {static_cast<QWidget*>(loopBand_), static_cast<QWidget*>(loopStart_),
                             static_cast<QWidget*>(loopEnd_),
                             static_cast<QWidget*>(sectionMarkers_)}) {
        overlay->hide();
    }
    // The layer has no layout, so its resize event is what places its children. The filter is
    // installed after the slider and the overlays exist, because placing them touches each one.
    sliderLayer_->installEventFilter(this);
    area_->addWidget(sliderLayer_);

    loadingPanel_ = new QWidget(areaHost);
    loadingPanel_->setObjectName(QStringLiteral("practice-loading-progress"));
    auto* loading = new QVBoxLayout(loadingPanel_);
    loading->setContentsMargins(kInset, 0, kInset, 0);
    loading->setSpacing(4);
    loading->addStretch();
    loadingLabel_ = new QLabel(loadingPanel_);
    loadingLabel_->setObjectName(QStringLiteral("practice-loading-text"));
    loading->addWidget(loadingLabel_);
    loadingBar_ = new QProgressBar(loadingPanel_);
    loadingBar_->setObjectName(QStringLiteral("practice-loading-bar"));
    loadingBar_->setTextVisible(false);
    loadingBar_->setFixedHeight(7);
    loading->addWidget(loadingBar_);
    loading->addStretch();
    area_->addWidget(loadingPanel_);

    row->addWidget(areaHost, 1);
    auto* buttonBox = new QWidget(this);
    buttonBox->setFixedWidth(82);
    auto* buttonLayout = new QHBoxLayout(buttonBox);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    button_ = new PracticeTransportButton(buttonBox);
    buttonLayout->addWidget(button_, 0, Qt::AlignCenter);
    row->addWidget(buttonBox);
    connect(button_, &QPushButton::clicked, this, &PracticeTransport::press);

    // Brings the slider, the marks and the button into a consistent first state. It uses the
    // widgets created above, so it has to stay last.
    refresh(nullptr);
}

PracticeTransport::~PracticeTransport() = default;

// Returned as the base class, because the button's own type is defined only in this source file.
QAbstractButton* PracticeTransport::button() const { return button_; }

// Stores the document, which may be null, and then works from the derived flags to the visible
// parts. The flags have to be set first, since the slider's value, the marks and the button read
// them.
void PracticeTransport::refresh(std::shared_ptr<const score::ScoreDocument> document) {
    document_ = std::move(document);
    state::PlaybackPort& port = state_.playback();
    const PlaybackStatus status = port.status();
    // A count-in is shown as loading, so the button offers stop during it. The slider below keeps
    // to the port's own status instead.
    shownStatus_ = port.isCountingIn() ? PlaybackStatus::loading : status;
    const bool sounding = status == PlaybackStatus::playing || status == PlaybackStatus::paused;
    // True only for a practice take that sounds, has a length of at least 1 ms and has planned
    // segments. progressForQuarter then takes its scale from the port instead of the document.
    takeTiming_ = !state_.previews().previewing && sounding && takeLength() >= 1.0 &&
                  !port.planSegments().empty();

    // The loading bar stands in for the slider only while a practice take prepares its sources.
    const bool loadingBar = showsLoadingBar();
    if (loadingBar) {
        const std::optional<playback::SourceProgress> sources = port.practiceSourceProgress();
        QString text = l10n::tr(u"正在准备音频…");
        if (sources) text += QStringLiteral(" %1/%2").arg(sources->loaded).arg(sources->total);
        loadingLabel_->setText(text);
        // Two of five sources give a range of 0 to 5 with value 2. Without counts, with a total of
        // 0 or with everything loaded, the range 0 to 0 makes Qt show a busy bar, which claims no
        // amount.
        if (sources && sources->total > 0 && sources->loaded < sources->total) {
            loadingBar_->setRange(0, sources->total);
            loadingBar_->setValue(sources->loaded);
        } else {
            loadingBar_->setRange(0, 0);
        }
        area_->setCurrentWidget(loadingPanel_);
    } else {
        area_->setCurrentWidget(sliderLayer_);
    }

    // Starting from the present inputs keeps what is not set here, such as the slider's key from
    // the constructor.
    widgets::StableSliderInputs inputs = slider_->inputs();
    const state::PracticeSession& practice = state_.practice();
    // The order is a ranking: a sounding take, the place the user picked, the parked place, the
    // place kept as a quarter, then whatever the port reports. A picked place is still held while
    // a take loads, so the slider does not jump back in the meantime.
    if (sounding) {
        inputs.value = std::clamp(port.progress(), 0.0, 1.0);
    } else if (selectedProgress_) {
        inputs.value = *selectedProgress_;
    } else if (practice.practiceParkedProgress) {
        inputs.value = *practice.practiceParkedProgress;
    } else if (practice.practiceResumeQuarter && document_) {
        // A place kept from an earlier run of the program: the score shows it and ▶ starts
        // from it, so the slider stands there too rather than at the start.
        inputs.value = std::clamp(
            document_->progressForQuarter(practice.practiceSet, *practice.practiceResumeQuarter),
            0.0, 1.0);
    } else {
        inputs.value = std::clamp(port.progress(), 0.0, 1.0);
    }
    // Values from the slider pass through this and land on measures, measured on the same scale as
    // the marks.
    inputs.valueTransform = [this](double value) { return measureProgress(value); };
    if (status == PlaybackStatus::loading) {
        // Clearing the callback also switches off the arrow keys, since stepMeasure returns when
        // there is none.
        inputs.onChanged = nullptr;
    } else {
        inputs.onChanged = [this](double value) { seek(value); };
    }
    slider_->setInputs(std::move(inputs));
    slider_->setEnabled(status != PlaybackStatus::loading);

    refreshOverlays();
    refreshButton();
}

// Loading alone is not enough: a count-in, a preview, the player or another main mode leaves the
// slider in view.
bool PracticeTransport::showsLoadingBar() const {
    state::PlaybackPort& port = state_.playback();
    return port.status() == PlaybackStatus::loading && !port.isCountingIn() &&
           !state_.previews().previewing && !state_.player().playerActive &&
           state_.practice().mainMode == state::MainMode::practice;
}

// Reads shownStatus_, the same value press acts on, so the label and the action cannot disagree.
void PracticeTransport::refreshButton() {
    QString name;
    switch (shownStatus_) {
    case PlaybackStatus::paused:
        name = l10n::tr(u"继续");
        button_->setSign(PracticeTransportSign::play);
        break;
    case PlaybackStatus::playing:
        name = l10n::tr(u"暂停");
        button_->setSign(PracticeTransportSign::pause);
        break;
    case PlaybackStatus::loading:
        name = l10n::tr(u"停止");
        button_->setSign(PracticeTransportSign::stop);
        break;
    // The remaining statuses share the play sign, matching the default branch of press.
    default:
        name = l10n::tr(u"播放");
        button_->setSign(PracticeTransportSign::play);
        break;
    }
    button_->setAccessibleName(name);
    button_->setToolTip(name);
}

double PracticeTransport::takeLength() const {
    const state::PlaybackPort& port = state_.playback();
    const double stop = port.stopTimeMilliseconds();
    // A stop time of at least 1 ms takes precedence over the duration: stop 0 with duration 90000
    // gives 90000. The result may itself be below 1, which callers treat as having no length.
    return stop >= 1.0 ? stop : port.durationMilliseconds();
}

// Maps a score quarter to slider progress. The marks, the snapping and the arrow keys go through
// it, so they agree on one scale whether or not a take sounds.
double PracticeTransport::progressForQuarter(double quarter) const {
    const set_builder::TradSet& set = state_.practice().practiceSet;
    if (takeTiming_) {
        const int bpm = static_cast<int>(std::lround(set.baseQuarterBpm()));
        return state_.playback().progressForScoreQuarter(bpm, quarter);
    }
    // Without a document or a take there is no scale, and the start is the answer.
    if (!document_) return 0.0;
    return document_->progressForQuarter(set, quarter);
}

// Finds where one tune of the set gives way to the next, preferably from the planned segments and
// otherwise from the document. A set with a single entry has no such place.
std::vector<double> PracticeTransport::sectionBoundaries() const {
    const set_builder::TradSet& set = state_.practice().practiceSet;
    if (set.entries().size() <= 1) return {};
    const auto fromDocument = [&]() -> std::vector<double> {
        if (!document_) return {};
        return document_->tuneBoundaryProgressFor(set);
    };
    const state::PlaybackPort& port = state_.playback();
    const double total = takeLength();
    std::vector<playback::PlaybackSegment> segments = port.planSegments();
    if (state_.previews().previewing || total < 1.0 || segments.empty()) return fromDocument();
    // The loop below compares neighbours, which makes sense only in playing order. The stable sort
    // keeps segments with equal starts in their given order.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.startMilliseconds < b.startMilliseconds; });
    std::vector<double> boundaries;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        // Repeats of one tune make no mark. Segments of entries 0, 0 and 1 that start at 0, 30000
        // and 60000 ms in a take of 90000 ms give one boundary, at about 0.667.
        if (segments[i].entryIndex == segments[i - 1].entryIndex) continue;
        const double progress = static_cast<double>(segments[i].startMilliseconds) / total;
        // A boundary on either edge of the slider separates nothing and is left out.
        if (progress > 0.0 && progress < 1.0) boundaries.push_back(progress);
    }
    // If the segments yield no usable boundary, the document is asked before giving up.
    return boundaries.empty() ? fromDocument() : boundaries;
}

double PracticeTransport::measureProgress(double value) const {
    if (!document_) return value;
    // The conversion is passed in as a callback, so the nearest measure is found on the scale that
    // is valid right now.
    return score::ScoreLoopSelection::nearestMeasureProgress(
        *document_, [this](double quarter) { return progressForQuarter(quarter); }, value);
}

// Gives nothing without a chosen start. With a start but no complete range it gives the start
// alone, so a half-chosen loop can be shown.
std::optional<PracticeTransport::LoopPositions> PracticeTransport::loopPositions() const {
    if (!document_) return std::nullopt;
    const score::ScoreLoopSelection& selection = state_.practice().practiceLoopSelection;
    if (!selection.start()) return std::nullopt;
    const score::ScoreLoopMeasures measures = score::ScoreLoopSelection::measuresFor(*document_);
    const int start = *selection.start();
    // The stored index need not fit this document: with 16 measures, 16 is already out of range.
    if (!measures || start < 0 || start >= static_cast<int>(measures->size())) {
        return std::nullopt;
    }
    LoopPositions positions;
    positions.start = progressForQuarter((*measures)[static_cast<std::size_t>(start)].startQuarter);
    if (const auto range = selection.rangeFor(*measures)) {
        positions.end = progressForQuarter(range->endQuarter);
    }
    return positions;
}

void PracticeTransport::refreshOverlays() {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const bool dark = theme.brightness() == theme::Brightness::dark;
    const QRgb loopColor = practiceLoopColor(dark);
    const QRgb surface = theme.scheme().surface;
    // A theme colour of 0 is taken as not set, and the secondary colour steps in.
    const QRgb marker = theme.scheme().tertiary != 0 ? theme.scheme().tertiary
                                                     : theme.scheme().secondary;
    const QString family = theme.text().labelSmall.families().value(0, QStringLiteral("Roboto"));

    const std::optional<LoopPositions> loop = loopPositions();
    // The painters begin empty and are handed over on each refresh even if they stay so; that is
    // how a cleared loop reaches the overlays.
    std::optional<PracticeLoopRangePainter> band;
    std::optional<PracticeLoopBoundaryPainter> start, end;
    if (loop) {
        start = PracticeLoopBoundaryPainter{loop->start, true, loopColor, surface, family};
        // The band needs both ends. While only the start is chosen, a single marker appears.
        if (loop->end) {
            band = PracticeLoopRangePainter{loop->start, *loop->end, loopColor};
            end = PracticeLoopBoundaryPainter{*loop->end, false, loopColor, surface, family};
        }
    }
    loopBand_->setPainter(band);
    loopStart_->setPainter(start);
    loopEnd_->setPainter(end);
    loopStart_->setAccessibleName(l10n::tr(u"循环起点"));
    loopEnd_->setAccessibleName(l10n::tr(u"循环终点"));

    std::vector<double> boundaries = sectionBoundaries();
    std::optional<PracticeSectionMarkerPainter> markers;
    if (!boundaries.empty()) {
        markers = PracticeSectionMarkerPainter{std::move(boundaries), marker, surface};
    }
    sectionMarkers_->setPainter(std::move(markers));
}

// Centres the slider and its overlays on the layer's middle line. The overlays are inset on both
// sides: a layer 400 wide gives them 352, from 24 to 376.
void PracticeTransport::placeOverlays() {
    const int width = sliderLayer_->width();
    const int height = sliderLayer_->height();
    const int middle = height / 2;
    const QSize sliderSize = slider_->sizeHint();
    slider_->setGeometry(0, middle - sliderSize.height() / 2, width, sliderSize.height());
    // A layer narrower than the two insets would give a negative width, so it stops at 0.
    const int inner = std::max(0, width - 2 * kInset);
    loopBand_->setGeometry(kInset, middle - 10, inner, 20);
    sectionMarkers_->setGeometry(kInset, middle - 9, inner, 18);
    const int overhang = PracticeLoopBoundaryPainter::kTabOverhang;
    // The boundary overlays reach past the inset on both sides by the tab's overhang, which leaves
    // room for a tab at progress 0 or 1.
    loopStart_->setGeometry(kInset - overhang, middle - 30, inner + 2 * overhang, 60);
    loopEnd_->setGeometry(kInset - overhang, middle - 30, inner + 2 * overhang, 60);
}

bool PracticeTransport::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sliderLayer_ && event->type() == QEvent::Resize) {
        placeOverlays();
    } else if (watched == slider_->slider() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            // The key is consumed after the step; passed on, it would move the slider by its own
            // step as well.
            stepMeasure(key->key() == Qt::Key_Right ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PracticeTransport::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The painters hold copies of the theme's colours, so a palette change has to build them anew.
    if (event->type() == QEvent::PaletteChange) refreshOverlays();
}

// Moves to the neighbouring measure, or by 0.01 when there is no document.
void PracticeTransport::stepMeasure(int direction) {
    if (!slider_->inputs().onChanged) return;
    const double current = slider_->shownValue();
    double target = std::clamp(current + 0.01 * direction, 0.0, 1.0);
    if (document_) {
        const score::ScoreLoopMeasures measures = score::ScoreLoopSelection::measuresFor(*document_);
        std::optional<double> found;
        if (measures) {
            for (const score::ScoreLoopMeasure& measure : *measures) {
                const double at = progressForQuarter(measure.startQuarter);
                // With measures at 0, 0.25, 0.5 and 0.75 and the slider at 0.5, a step forward
                // stops at the first later one, 0.75; a step back keeps overwriting and ends with
                // the last earlier one, 0.25. The small margin keeps the present measure from
                // being found again.
                if (direction > 0 && at > current + 1e-9) {
                    found = at;
                    break;
                }
                if (direction < 0 && at < current - 1e-9) found = at;
            }
        }
        // Past the first or last measure, or without measures, the slider stays where it is.
        if (!found) return;
        target = *found;
    }
    // The step replays a whole drag in its usual order, so it takes the same path through the
    // slider as a pointer would.
    slider_->dragStart(target);
    slider_->change(target);
    slider_->dragEnd(target);
}

void PracticeTransport::press() {
    state_.scene().armPracticeFullscreen();
    state::PlaybackPort& port = state_.playback();
    switch (shownStatus_) {
    case PlaybackStatus::paused: {
        // The configured count-in applies only at the start of the take: progress 0.00005 uses it,
        // 0.2 resumes with 0 bars.
        const int bars =
            port.progress() <= kStartTolerance ? state_.settings().practiceCountInBars : 0;
        followPracticeFuture(this, port.resume(bars), QStringLiteral("resume"));
        break;
    }
    case PlaybackStatus::playing:
        followPracticeFuture(this, port.pause(), QStringLiteral("pause"));
        break;
    // Covers a count-in too, as refresh maps it to loading; pressing then ends the take and does
    // not pause it.
    case PlaybackStatus::loading:
        stopPlayback();
        break;
    default:
        playFromSelection();
        break;
    }
}

void PracticeTransport::seek(double value) {
    const PlaybackStatus status = state_.playback().status();
    if (status == PlaybackStatus::playing || status == PlaybackStatus::paused) {
        followPracticeFuture(this, state_.playback().seek(value), QStringLiteral("seek"));
        return;
    }
    // With no take to move, the place is only remembered: refresh shows it, playFromSelection
    // starts from it, and the listener is told so it can follow.
    selectedProgress_ = value;
    if (onPendingProgress_) onPendingProgress_(value);
}

void PracticeTransport::stopPlayback() {
    // The picked place is dropped once the stop has completed, not when it is requested. The
    // callback also runs after a failed stop, so the place does not linger.
    followPracticeFuture(this, state_.playback().stop(), QStringLiteral("stop"), [this] {
        selectedProgress_.reset();
        if (onPendingProgress_) onPendingProgress_(std::nullopt);
    });
}

void PracticeTransport::playFromSelection() {
    state::PracticeSession::PlayOptions options;
    options.countIn = true;
    if (selectedProgress_) {
        // With a document the picked progress becomes a score quarter; without one it is passed on
        // as progress. Only one of the two is set, and with nothing picked both keep their
        // defaults.
        if (document_) {
            options.startQuarter =
                document_->quarterForProgress(state_.practice().practiceSet, *selectedProgress_);
        } else {
            options.startProgress = *selectedProgress_;
        }
    }
    // The picked place is held until the start completes, because refresh needs it for the slider
    // while the take loads. Clearing it earlier would let the slider fall back to another source.
    followPracticeFuture(this, state_.practice().playCurrentSet(options), QStringLiteral("start"),
                         [this] {
                             selectedProgress_.reset();
                             if (onPendingProgress_) onPendingProgress_(std::nullopt);
                         });
}

}  // namespace reelvane::practice
