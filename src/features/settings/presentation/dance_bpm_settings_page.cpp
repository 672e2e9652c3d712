/*
 * Shows a default tempo for each dance family, with a preset menu above the list. The constructor
 * builds the menu and one row per family with empty steppers; refresh() then fills them from the
 * settings and runs again whenever AppState reports a change. The callbacks only write to the
 * settings and leave the display to refresh(). Steppers can change a tempo only under the custom
 * preset; under the others a tap calls showSwitchToCustom(). The heading switches between one line
 * and two as the page is resized.
 */
#include "features/settings/presentation/dance_bpm_settings_page.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

#include "core/audio/dance_bpm_defaults.h"
#include "core/audio/dance_tempo_profiles.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/settings/settings_typography.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::settings {

namespace {

using audio::DanceBpmDefaults;
using audio::DanceTempoPreset;
using audio::DanceTempoProfiles;

// The stepper works in whole numbers, so the limits are rounded inward and never leave the
// permitted range: limits of 89.5 and 120.5 would give 90 and 120.
int lowBound(QStringView family) {
    return static_cast<int>(std::ceil(DanceBpmDefaults::minimum(family)));
}
int highBound(QStringView family) {
    return static_cast<int>(std::floor(DanceBpmDefaults::maximum(family)));
}

}  // namespace

// Gives the exact limits, not the rounded ones, and marks a tempo that the stepper cannot
// represent within its bounds. With limits of 100 and 120, a stored 124 gets the extra note and
// 118 does not.
QString DanceBpmSettingsPage::rangeText(QStringView family, double bpm) {
    QString text = DanceTempoProfiles::format(DanceBpmDefaults::minimum(family)) +
                   QStringLiteral("–") +
                   DanceTempoProfiles::format(DanceBpmDefaults::maximum(family)) +
                   QStringLiteral(" BPM");
    if (bpm < lowBound(family) || bpm > highBound(family)) {
        text += QStringLiteral(" · ") + l10n::tr(u"历史速度");
    }
    return text;
}

DanceBpmSettingsPage::DanceBpmSettingsPage(state::AppState& state,
                                           concurrency::TimerSource* timers, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("dance-bpm-settings-page"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 0, 16, 0);
    page->setSpacing(0);

    auto* headingBox = new QWidget;
    // A plain QBoxLayout rather than a horizontal or vertical one, because resizeEvent() changes
    // its direction.
    heading_ = new QBoxLayout(QBoxLayout::TopToBottom, headingBox);
    heading_->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(l10n::tr(u"舞曲默认速度"));
    title->setObjectName(QStringLiteral("settings-page-title"));
    QFont font = theme::AppTheme::current().text().titleLarge.font();
    font.setBold(true);
    title->setFont(font);
    heading_->addWidget(title);
    auto* presetRow = new QWidget;
    auto* presetLine = new QHBoxLayout(presetRow);
    presetLine->setContentsMargins(0, 0, 0, 0);
    auto* presetLabel = new QLabel(l10n::tr(u"速度预设"));
    presetLabel->setObjectName(QStringLiteral("dance-tempo-preset-label"));
    presetLabel->setFont(widgets::settingsItemStyle(this).font());
    presetLine->addWidget(presetLabel);
    presetLine->addStretch(1);
    preset_ = settingsMenu<DanceTempoPreset>(
        QStringLiteral("dance-tempo-preset"),
        {{DanceTempoPreset::slower, l10n::tr(u"较慢")},
         {DanceTempoPreset::standard, l10n::tr(u"标准")},
         {DanceTempoPreset::faster, l10n::tr(u"较快")},
         {DanceTempoPreset::custom, l10n::tr(u"自定义")}},
        state_.settings().danceTempoPreset,
        [this](const DanceTempoPreset& preset) {
            // Only stores the choice. The rows follow through refresh(), which is connected to
            // AppState::changed below.
            state_.settings().setDanceTempoPreset(preset);
        },
        trailingMenuOptions());
    presetLine->addWidget(preset_);
    heading_->addWidget(presetRow);
    page->addWidget(new widgets::SettingsHeading(headingBox));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dance-bpm-settings-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    bool first = true;
    for (const DanceBpmDefaults::FamilyLabel& family : DanceBpmDefaults::familyLabels) {
        // Dividers go between rows, so the first family gets none above it.
        if (!first) column->addWidget(thinDivider());
        first = false;
        Row row;
        row.family = family.family.toString();
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("dance-bpm-row-") + row.family);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 8, 0, 8);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new QLabel(family.label.toString());
        name->setFont(widgets::settingsItemStyle(this).font());
        row.range = new QLabel;
        row.range->setObjectName(QStringLiteral("dance-bpm-range-") + row.family);
        const theme::TextStyle description = widgets::settingsDescriptionStyle(this);
        row.range->setFont(description.font());
        names->addWidget(name);
        names->addWidget(row.range);
        lineLayout->addLayout(names, 1);
        // Created with empty inputs; limits, value and handlers come from refresh(), so they are
        // set in one place for the first display and for later changes.
        row.stepper = new widgets::BpmStepper({}, timers);
        row.stepper->setObjectName(QStringLiteral("dance-default-bpm-") + row.family);
        lineLayout->addWidget(row.stepper);
        column->addWidget(line);
        // A row keeps plain pointers to its label and stepper. The page's widget tree owns them,
        // and the list is not rebuilt, so they stay valid for later refreshes.
        rows_.push_back(row);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    page->addWidget(scroll, 1);

    // This comes after the menu and the rows exist, because refresh() uses both. The direct call
    // is needed as well, since the signal only reports later changes.
    connect(&state_, &state::AppState::changed, this, &DanceBpmSettingsPage::refresh);
    refresh();
}

// Searches the rows in order and returns null for a family that is not listed, so callers must
// check the result.
widgets::BpmStepper* DanceBpmSettingsPage::stepper(QStringView family) const {
    for (const Row& row : rows_) {
        if (row.family == family) return row.stepper;
    }
    return nullptr;
}

QLabel* DanceBpmSettingsPage::rangeLabel(QStringView family) const {
    for (const Row& row : rows_) {
        if (row.family == family) return row.range;
    }
    return nullptr;
}

// Brings the menu and the rows into line with the settings. It keeps no state of its own and can
// be called again at any time after construction.
void DanceBpmSettingsPage::refresh() {
    const state::SettingsState& settings = state_.settings();
    preset_->setValue(settings.danceTempoPreset);
    const bool custom = settings.danceTempoPreset == DanceTempoPreset::custom;
    QColor faded = QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurface);
    faded.setAlphaF(0.18F);
    for (Row& row : rows_) {
        const double bpm = settings.defaultBpmForFamily(row.family);
        row.range->setText(rangeText(row.family, bpm));
        widgets::BpmStepperInputs inputs;
        // The limits are set before the value because the clamp below reads them.
        inputs.min = lowBound(row.family);
        inputs.max = highBound(row.family);
        // Halves away from zero, as std::round does.
        inputs.value = std::clamp(static_cast<int>(std::round(bpm)), inputs.min, inputs.max);
        // The label shows the stored tempo, while the value is rounded and clamped. With bounds of
        // 100 and 120, a stored 132.5 rounds to 133 and gives the value 120, but the label is
        // still made from 132.5. Refreshing therefore does not overwrite a tempo outside the
        // range.
        inputs.label = DanceTempoProfiles::format(bpm);
        inputs.scale = 1.0;
        inputs.opensTempoSheet = false;
        // Exactly one of the two handlers is set: under the custom preset a change is stored,
        // otherwise the stepper is given the faded colour and a tap explains why it cannot be
        // changed.
        if (custom) {
            // The family name is copied into the callback, so it does not depend on the loop's
            // reference to the row.
            inputs.onChanged = [this, family = row.family](int value) {
                state_.settings().setDefaultDanceBpm(family, value);
            };
        } else {
            inputs.disabledColor = faded;
            inputs.onDisabledTap = [this] { showSwitchToCustom(); };
        }
        row.stepper->setInputs(std::move(inputs));
    }
}

// Tells the user to choose the custom preset first; it does not change the preset itself.
void DanceBpmSettingsPage::showSwitchToCustom() {
    widgets::RouteStack* stack = widgets::RouteStack::of(this);
    // Checked before anything is created, so without a route stack no dialog is left without an
    // owner.
    if (stack == nullptr) return;
    auto* body = new QLabel(l10n::tr(u"请先切换到自定义再修改速度"));
    body->setObjectName(QStringLiteral("dance-bpm-switch-to-custom"));
    body->setWordWrap(true);
    auto* route = new widgets::DialogRoute(QString(), body);
    route->setObjectName(QStringLiteral("dance-bpm-switch-dialog"));
    route->addAction(l10n::tr(u"确定"), theme::ButtonVariant::filled,
                     [route] { route->finish(QVariant()); });
    stack->push(route);
}

void DanceBpmSettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The 32 is the page's left and right margins of 16 each, so the comparison uses the width the
    // heading really has: 600 for a page 632 wide.
    const bool wide = width() - 32 >= kWideHeading;
    heading_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side the title keeps the line's free width and the preset row stands at its end,
    // well apart: the two never read as one.
    heading_->setSpacing(wide ? kHeadingGap : -1);
    // When stacked, the factor goes back to 0; a leftover 1 would let the title claim free height
    // instead of width. The spacing of -1 above likewise returns to the style's default.
    heading_->setStretch(0, wide ? 1 : 0);
}

}  // namespace reelvane::settings
