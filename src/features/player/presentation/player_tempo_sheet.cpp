/*
 * Shows and changes the tempo of one tune or a whole block. User input from the stepper or slider
 * reaches change(), which plans the limits, refreshes the sheet and then passes the wish to the
 * player state. rebuild() is the one place that feeds both controls and the limit lines, from the
 * committed tempo, the slider's preview and the last plan. A preview touches the display alone;
 * the player hears of a tempo once it is committed.
 */
#include "features/player/presentation/player_tempo_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/audio/dance_tempo_profiles.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/bpm_range_slider.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/layout/large_screen_layout.h"
#include "core/widgets/routes/option_sheet.h"
#include "features/library/domain/tune.h"
#include "features/player/presentation/player_queue_texts.h"

namespace reelvane::player {

QString playerSheetSubject(const PlayerQueueBlock& block, std::optional<int> entryIndex) {
    const auto& entries = block.set().entries();
    // An index outside the set falls back to the block's title rather than reading past the
    // entries.
    if (!entryIndex || *entryIndex < 0 || *entryIndex >= static_cast<int>(entries.size()))
        return block.title();
    return l10n::AppLocalizations::current().tuneTitle(entries[static_cast<std::size_t>(*entryIndex)].tune());
}

// Lays out the widgets first and fills them by rebuild() at the end. The stepper and slider start
// with empty inputs, so that last call gives them their range, value and callbacks.
PlayerTempoSheet::PlayerTempoSheet(state::AppState& state, PlayerQueueBlock block,
                                   std::optional<int> entryIndex,
                                   concurrency::TimerSource* timers, QWidget* parent)
    : QWidget(parent), state_(state), block_(std::move(block)), entryIndex_(entryIndex) {
    setObjectName(QStringLiteral("player-tempo-sheet-body"));
    const auto [min, max] = PlayerQueueAdjustments::range(block_.set(), entryIndex_);
    min_ = min;
    // std::clamp below needs its lower bound not to exceed the upper one, so a reversed range
    // collapses to its minimum.
    max_ = std::max(min, max);
    current_ = std::clamp(PlayerQueueAdjustments::bpm(block_.set(), entryIndex_),
                          static_cast<double>(min_), static_cast<double>(max_));

    const theme::AppTheme& theme = theme::AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(0);
    subject_ = new QLabel(playerSheetSubject(block_, entryIndex_), this);
    subject_->setObjectName(QStringLiteral("player-tempo-subject"));
    subject_->setWordWrap(true);
    subject_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    subject_->setFont(theme.text().titleMedium.font());
    column->addWidget(subject_);
    column->addSpacing(16);
    stepper_ = new widgets::BpmStepper({}, timers, this);
    stepper_->setObjectName(QStringLiteral("player-tempo-stepper"));
    column->addWidget(stepper_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    slider_ = new widgets::BpmRangeSlider({}, timers, this);
    slider_->setObjectName(QStringLiteral("player-tempo-slider"));
    column->addWidget(slider_);
    limitsBox_ = new QWidget(this);
    auto* limits = new QVBoxLayout(limitsBox_);
    limits->setContentsMargins(0, 12, 0, 0);
    limits->setSpacing(4);
    limitsHeading_ = new QLabel(l10n::tr(u"以下曲目已使用允许的最快或最慢速度。"), limitsBox_);
    limitsHeading_->setObjectName(QStringLiteral("player-tempo-limits-heading"));
    limitsHeading_->setWordWrap(true);
    limitsHeading_->setFont(theme.text().bodyMedium.font());
    limitsText_ = new QLabel(limitsBox_);
    limitsText_->setObjectName(QStringLiteral("player-tempo-limits"));
    limitsText_->setWordWrap(true);
    limitsText_->setFont(theme.text().bodySmall.font());
    limits->addWidget(limitsHeading_);
    limits->addWidget(limitsText_);
    column->addWidget(limitsBox_);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    rebuild();
}

QStringList PlayerTempoSheet::limitLines() const {
    QStringList lines;
    const auto& entries = block_.set().entries();
    for (const PlayerTempoLimit& limit : limits_) {
        const int index = limit.entryIndex();
        // A limit whose index has no entry still gets its line, with an empty title before the
        // colon.
        const QString title = index >= 0 && index < static_cast<int>(entries.size())
                                  ? l10n::AppLocalizations::current().tuneTitle(entries[static_cast<std::size_t>(index)].tune())
                                  : QString();
        lines << title + QStringLiteral(": ") + formatLimitBpm(limit.wantedBpm()) +
                     QStringLiteral(" → ") + formatLimitBpm(limit.appliedBpm()) +
                     QStringLiteral(" BPM");
    }
    return lines;
}

void PlayerTempoSheet::change(int bpm) {
    if (bpm <= 0) return;  // no family allows a standstill
    // block_ stays as it was when the sheet opened, so each plan starts from that set and not from
    // the previous change. Moving to 120 and then to 110 plans 110 from the original tempos, and
    // limits met at 120 leave no trace.
    const PlayerTempoChange plan =
        PlayerQueueAdjustments::planBpm(block_.set(), entryIndex_, static_cast<double>(bpm));
    current_ = bpm;
    limits_ = plan.limits();
    // The sheet is refreshed before the player is told, so it shows the wished tempo without
    // waiting for an answer.
    rebuild();
    state_.player().setPlayerItemBpm(block_.id(), block_.set(), entryIndex_,
                                     static_cast<double>(bpm));
}

void PlayerTempoSheet::rebuild() {
    widgets::BpmStepperInputs stepper;
    // A preview takes precedence over the committed tempo. Without one the stepper's whole value
    // is rounded, 112.5 becoming 113, while the label below keeps the exact tempo in its formatted
    // form.
    stepper.value = live_.value_or(static_cast<int>(std::lround(current_)));
    stepper.min = min_;
    stepper.max = max_;
    stepper.label = live_ ? QString::number(*live_) : audio::DanceTempoProfiles::format(current_);
    stepper.scale = 1.5;
    stepper.opensTempoSheet = false;
    stepper.onChanged = [this](int bpm) { change(bpm); };
    stepper_->setInputs(std::move(stepper));

    widgets::BpmRangeSliderInputs slider;
    slider.value = current_;
    slider.min = min_;
    slider.max = max_;
    // Keeps the previewed tempo and redraws, so the stepper follows the slider. An empty preview
    // brings the committed tempo back. current_ is left alone, and with it the slider's own value.
    slider.onPreview = [this](std::optional<int> bpm) {
        live_ = bpm;
        rebuild();
    };
    slider.onChanged = [this](int bpm) {
        // Coming to rest on the committed tempo sends nothing to the player. The comparison is
        // exact: with 112.5 in force, 112 and 113 both count as changes.
        if (static_cast<double>(bpm) != current_) change(bpm);
    };
    slider_->setInputs(std::move(slider));

    limitsBox_->setVisible(!limits_.empty());
    limitsText_->setText(limitLines().join(u'\n'));
}

void PlayerTempoSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QWidget* window = this->window();
    QFont font = subject_->font();
    // The weight depends on the window's size, so it is settled here and not in the constructor.
    // It must precede the height limit, which is measured from the final font.
    font.setBold(window != nullptr &&
                 widgets::LargeScreenLayout::isPadLandscape(window->size()));
    // Setting a font can cause a new layout pass, so an unchanged one is not set again.
    if (font != subject_->font()) subject_->setFont(font);
    // Two lines at most.
    subject_->setMaximumHeight(2 * subject_->fontMetrics().lineSpacing() + 2);
}

QFuture<void> showPlayerTempoSheet(QWidget* context, state::AppState& state,
                                   const PlayerQueueBlock& block, std::optional<int> entryIndex,
                                   concurrency::TimerSource* timers) {
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("player-tempo-sheet");
    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [&state, block, entryIndex, timers](widgets::RouteHandle<int>) {
            return new PlayerTempoSheet(state, block, entryIndex, timers);
        };
    // The sheet's result carries nothing, as changes were applied along the way; dropping it
    // leaves a future that marks the closing.
    return widgets::showOptionSheet<int>(context, l10n::tr(u"速度调整"), builder, options)
        .then([](const std::optional<int>&) {});
}

}  // namespace reelvane::player
