/*
 * Builds a settings page of four titled menus, each editing one value of the shared settings. The
 * constructor copies the current values into drafts and then calls rebuild(); build() lays out the
 * rows from those drafts, not from the settings. A choice in a menu updates its draft, asks for a
 * rebuild and stores the value, so data runs from the settings into the drafts once and goes back
 * with each choice.
 */
#include "features/settings/presentation/automatic_accompaniment_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/settings/settings_typography.h"
#include "features/settings/presentation/page_parts.h"

namespace reelvane::settings {

namespace {
using performance::EnsembleHumanFeel;
using set_builder::HornpipeSwing;
}  // namespace

// The drafts are initialised before rebuild() runs because build() reads them. The settings are
// read only here; afterwards a draft changes only through its menu's callback.
AutomaticAccompanimentSettingsPage::AutomaticAccompanimentSettingsPage(state::AppState& state,
                                                                       QWidget* parent)
    : RebuildingPage(parent),
      state_(state),
      humanFeelDraft_(state.settings().ensembleHumanFeel),
      densityDraft_(state.settings().ensembleDensity),
      performanceStyleDraft_(state.settings().performanceStyle),
      swingDraft_(state.settings().hornpipeSwing) {
    setObjectName(QStringLiteral("automatic-accompaniment-settings-page"));
    rebuild();
}

// Returns the row without a parent: the layout it is added to gives it one, as the column does in
// build(). The row's own layout takes over `menu` in the same way.
QWidget* AutomaticAccompanimentSettingsPage::automaticSettingRow(const QString& description,
                                                                 QWidget* menu,
                                                                 const QString& title) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("automatic-setting-title"));
    titleLabel->setFont(widgets::settingsItemStyle(row).font());
    titleLabel->setWordWrap(true);
    // The stretch of 1 gives the title the line's free width, which keeps the menu at the right; a
    // long title wraps within that width.
    line->addWidget(titleLabel, 1);
    line->addWidget(menu);
    column->addLayout(line);
    // With an empty description no label is made, so the row has neither a blank line nor the
    // extra gap of 2. The hornpipe row relies on this.
    if (!description.isEmpty()) {
        auto* text = new QLabel(description);
        text->setObjectName(QStringLiteral("automatic-setting-description"));
        text->setWordWrap(true);
        text->setFont(widgets::settingsDescriptionStyle(row).font());
        column->addWidget(text);
    }
    return row;
}

// Creates its widgets anew on each call; the drafts carry the choices from one call to the next.
void AutomaticAccompanimentSettingsPage::build(QVBoxLayout* column) {
    column->addWidget(detail::wrappingHeading(l10n::tr(u"自动伴奏设置")));
    column->addWidget(automaticSettingRow(
        l10n::tr(u"模拟真人乐手演奏的程度"),
        settingsMenu<EnsembleHumanFeel>(
            QStringLiteral("ensemble-human-feel-selector"),
            {{EnsembleHumanFeel::tight, l10n::tr(u"低")},
             {EnsembleHumanFeel::session, l10n::tr(u"中")},
             {EnsembleHumanFeel::loose, l10n::tr(u"高")}},
            humanFeelDraft_,
            [this](const EnsembleHumanFeel& feel) {
                // The draft changes before the rebuild is requested, so the new menu shows the new
                // choice whenever the rebuild runs. The other menus keep the same order.
                humanFeelDraft_ = feel;
                scheduleRebuild();
                state_.settings().setEnsembleHumanFeel(feel);
            },
            trailingMenuOptions()),
        l10n::tr(u"拟人感")));
    column->addWidget(thinDivider());
    // The density is stored as one of the keys sparse, session or full. The translated words are
    // labels only, so the stored value does not depend on the language.
    column->addWidget(automaticSettingRow(
        l10n::tr(u"多个乐器同时发出的声部数量"),
        settingsMenu<QString>(
            QStringLiteral("global-ensemble-density-selector"),
            {{QStringLiteral("sparse"), l10n::tr(u"低")},
             {QStringLiteral("session"), l10n::tr(u"中")},
             {QStringLiteral("full"), l10n::tr(u"高")}},
            densityDraft_,
            [this](const QString& density) {
                densityDraft_ = density;
                scheduleRebuild();
                state_.settings().setEnsembleDensity(density);
            },
            trailingMenuOptions()),
        l10n::tr(u"合奏密度")));
    column->addWidget(thinDivider());
    // The key session also occurs in the density menu, but the two settings are separate: here it
    // goes to setPerformanceStyle().
    column->addWidget(automaticSettingRow(
        l10n::tr(u"整个合奏的风格偏向"),
        settingsMenu<QString>(
            QStringLiteral("global-performance-style-selector"),
            {{QStringLiteral("plain"), l10n::tr(u"朴素")},
             {QStringLiteral("natural"), l10n::tr(u"自然")},
             {QStringLiteral("session"), l10n::tr(u"现场合奏")}},
            performanceStyleDraft_,
            [this](const QString& style) {
                performanceStyleDraft_ = style;
                scheduleRebuild();
                state_.settings().setPerformanceStyle(style);
            },
            trailingMenuOptions()),
        l10n::tr(u"演奏风格")));
    column->addWidget(thinDivider());
    column->addWidget(automaticSettingRow(
        {},
        settingsMenu<HornpipeSwing>(
            QStringLiteral("global-hornpipe-swing-selector"),
            {{HornpipeSwing::straight, l10n::tr(u"平直 1:1")},
             {HornpipeSwing::twoThirds, l10n::tr(u"中等 2/3")},
             {HornpipeSwing::threeQuarters, l10n::tr(u"强附点感 3/4")}},
            swingDraft_,
            [this](const HornpipeSwing& swing) {
                swingDraft_ = swing;
                scheduleRebuild();
                state_.settings().setHornpipeSwing(swing);
            },
            trailingMenuOptions()),
        l10n::tr(u"Hornpipe Swing")));
    // Takes up the height left over, so the rows stay together at the top.
    column->addStretch(1);
}

}  // namespace reelvane::settings
