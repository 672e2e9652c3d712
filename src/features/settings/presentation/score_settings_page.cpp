/*
 * Builds a settings page straight from the current state: a menu for the score type and four
 * on/off rows. The constructor makes the rows once and then schedules a rebuild on each change
 * signal, so the page keeps no draft of its own. A choice goes to setScorePreferences, and the
 * rows show what the state holds at the next build.
 */
#include "features/settings/presentation/score_settings_page.h"

#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"

namespace reelvane::settings {

namespace {
using state::ScorePreferences;
}

ScoreSettingsPage::ScoreSettingsPage(state::AppState& state, QWidget* parent)
    : RebuildingPage(parent), state_(state) {
    setObjectName(QStringLiteral("score-settings-page"));
    // Scheduled and not immediate, because one of this page's own menus may have caused the change
    // and a rebuild replaces that menu.
    connect(&state_, &state::AppState::changed, this, &ScoreSettingsPage::scheduleRebuild);
    // Called here and not in the base constructor, where build is still pure virtual.
    rebuild();
}

QWidget* ScoreSettingsPage::toggle(const QString& title, const QString& key, bool value,
                                   std::function<void(bool)> onChanged, const QString& subtitle) {
    auto* menu = onOffMenu(key, value, std::move(onChanged));
    // Callers pass source strings; both are looked up here, and an empty subtitle skips the
    // lookup.
    return new widgets::SettingsListTile(l10n::tr(title),
                                         subtitle.isEmpty() ? QString() : l10n::tr(subtitle),
                                         nullptr, menu);
}

void ScoreSettingsPage::build(QVBoxLayout* column) {
    // The menu callbacks outlive this call. Capturing this local by reference stays valid because
    // it names the AppState itself, which must outlive the page.
    state::AppState& state = state_;
    const state::SettingsState& settings = state.settings();
    column->addWidget(settingsPageHeading(l10n::tr(u"谱面设置")));

    auto* mode = settingsMenu<QString>(
        QStringLiteral("score-settings-mode"),
        {{QStringLiteral("staff"), l10n::tr(u"五线谱")},
         {QStringLiteral("numbered"), l10n::tr(u"简谱")},
         {QStringLiteral("abc"), l10n::tr(u"ABC 谱")}},
        settings.scoreMode,
        [&state](const QString& type) {
            // Names only the member that changed; the others stay at the defaults of
            // ScorePreferences.
            state.settings().setScorePreferences(ScorePreferences{.mode = type});
        },
        trailingMenuOptions());
    column->addWidget(new widgets::SettingsListTile(l10n::tr(u"谱面类型"), {}, nullptr, mode));
    column->addWidget(thinDivider());
    column->addWidget(toggle(QStringLiteral("自动翻页"), QStringLiteral("score-settings-follow"),
                             settings.scoreFollow, [&state](bool on) {
                                 state.settings().setScorePreferences({.follow = on});
                             }));
    column->addWidget(thinDivider());
    column->addWidget(toggle(QStringLiteral("自动播放试听"),
                             QStringLiteral("score-settings-preview-autoplay"),
                             settings.autoplayPreview, [&state](bool on) {
                                 state.settings().setScorePreferences({.autoplayPreview = on});
                             }));
    column->addWidget(thinDivider());
    column->addWidget(toggle(QStringLiteral("重音提示"), QStringLiteral("score-settings-accents"),
                             settings.scoreAccents, [&state](bool on) {
                                 state.settings().setScorePreferences({.accents = on});
                             }));
    column->addWidget(thinDivider());
    // The value shown here is read from playback, while the choice is written to the score
    // preferences like the others.
    column->addWidget(toggle(QStringLiteral("自动修复曲谱"),
                             QStringLiteral("score-settings-auto-repair"),
                             state.playback().autoRepair(),
                             [&state](bool on) {
                                 state.settings().setScorePreferences({.autoRepair = on});
                             },
                             QStringLiteral("下次播放生效")));
    column->addStretch(1);
}

}  // namespace reelvane::settings
