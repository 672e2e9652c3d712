/*
 * Builds the information page as one column of rows and gathers what the feedback page is handed.
 * The constructor fills the version row with a placeholder and starts a coroutine that replaces it
 * when the package information arrives. The update-check row exists only when its opener is set,
 * while the feedback and package openers have built-in fallbacks. Playback and settings are read
 * at the moment feedback is opened, so the inputs match what is playing then.
 */
#include "features/settings/presentation/information_page.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/playback/playback_status.h"
#include "core/state/app_state.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "features/feedback/presentation/feedback_page.h"
#include "features/feedback/presentation/feedback_strings.h"
#include "features/home/presentation/app_version_text.h"
#include "features/settings/presentation/copyright_licenses_page.h"
#include "features/settings/presentation/page_parts.h"
#include "features/settings/presentation/reset_settings_tile.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::settings {

// Playback and the linked profile are looked up independently, so either half of the result can be
// empty while the other is filled.
FeedbackInputs feedbackInputs(state::AppState& state) {
    FeedbackInputs inputs;
    state::PlaybackPort& playback = state.playback();
    // The status is read once, so the tune and the tempo are both decided by the same answer.
    const playback::PlaybackStatus status = playback.status();
    std::optional<library::Tune> tune;
    std::optional<std::int64_t> bpm;
    // Any other status leaves `tune` and `bpm` empty, even if the playback port still has a tune
    // to return.
    if (status == playback::PlaybackStatus::playing || status == playback::PlaybackStatus::paused) {
        tune = playback.currentTune();
        if (const auto snapshot = playback.tempoSnapshot()) bpm = snapshot->displayBpm();
    }
    std::optional<QString> profileName;
    const std::optional<QString>& profileId = state.settings().defaults.profileId();
    if (profileId) {
        // The first profile whose id matches wins. A linked id that matches none leaves the name
        // empty, as if no profile were linked.
        for (const auto& profile : state.settings().accompanimentProfiles) {
            if (profile.id() == *profileId) {
                profileName = profile.name();
                break;
            }
        }
    }
    if (tune) {
        std::optional<QString> settingId;
        // The reference number is passed as a setting id only when the tune also has a source tune
        // id; an empty number counts as none.
        if (tune->sourceTuneId() && !tune->referenceNumber().isEmpty()) {
            settingId = tune->referenceNumber();
        }
        std::optional<std::int64_t> bar;
        if (const std::optional<int> scoreBar = playback.currentScoreBar()) bar = *scoreBar;
        inputs.context =
            feedback::FeedbackContext(tune->title(), tune->sourceTuneId(), settingId, bar);
    }
    // One value is enough: a tune paused at 112 BPM with no linked profile gives {112, empty}.
    // With neither, `settings` stays empty.
    if (bpm || profileName) inputs.settings = feedback::MusicalSettings{bpm, profileName};
    return inputs;
}

namespace {

/// The version row's subtitle once the package information is known. The future may be shared
/// with other readers, so it is watched, never given a continuation.
concurrency::UiTask<void> showVersion(QPointer<widgets::SettingsListTile> row,
                                      QFuture<platform::PackageInfo> info, bool japanese) {
    std::optional<platform::PackageInfo> known;
    try {
        // A failed future rethrows here, and the catch below turns that into "not known".
        known = co_await info;
    } catch (const std::exception&) {
        known.reset();
    }
    // The page may be closed while the future is pending, so the row is checked after the wait.
    // Without a result the placeholder stays.
    if (row && known) row->subtitleLabel()->setText(home::AppVersionText::fullLine(known, japanese));
}

}  // namespace

InformationPage::InformationPage(state::AppState& state, InformationOpeners openers,
                                 QWidget* parent)
    : QWidget(parent), state_(state), openers_(std::move(openers)) {
    setObjectName(QStringLiteral("information-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 12);
    outer->setSpacing(8);
    outer->addWidget(settingsPageHeading(l10n::tr(u"信息与反馈")));

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Read once and used for both the placeholder and the final version line, so the two agree in
    // language.
    const bool japanese =
        l10n::AppLocalizations::current().language() == l10n::TextLanguage::japanese;
    // An empty version makes the placeholder text, so the row has a subtitle before the future
    // finishes.
    version_ = new widgets::SettingsListTile(
        l10n::tr(u"版本信息"), home::AppVersionText::fullLine(std::nullopt, japanese),
        detail::rowGlyph(theme::AppIcon::info));
    version_->setObjectName(QStringLiteral("app-version-info"));
    rows->addWidget(version_);
    QFuture<platform::PackageInfo> info =
        openers_.packageInfo ? openers_.packageInfo() : platform::PackageInfo::fromPlatform();
    showVersion(version_, info, japanese);

    // The divider is added together with the row, so an unset opener doesn't leave two dividers in
    // a row.
    if (openers_.checkForUpdatesTile) {
        rows->addWidget(thinDivider());
        rows->addWidget(openers_.checkForUpdatesTile(state_));
    }

    rows->addWidget(thinDivider());
    auto* licenses = new widgets::SettingsListTile(
        l10n::tr(u"版权与第三方许可"), l10n::tr(u"曲库来源、音色采样授权与用户内容说明"),
        detail::rowGlyph(theme::AppIcon::legal), detail::rowChevron(), [this] { openLicenses(); });
    licenses->setObjectName(QStringLiteral("tune-source-notice"));
    rows->addWidget(licenses);

    rows->addWidget(thinDivider());
    rows->addWidget(new WebsiteInfoTile(openers_.launcher));

    rows->addWidget(thinDivider());
    auto* feedbackRow = new widgets::SettingsListTile(
        feedback::feedbackText(l10n::AppLocalizations::current().locale(),
                               feedback::FeedbackText::send),
        {}, detail::rowGlyph(theme::AppIcon::mail), detail::rowChevron(),
        [this] { openFeedback(); });
    feedbackRow->setObjectName(QStringLiteral("send-feedback-setting"));
    rows->addWidget(feedbackRow);

    rows->addWidget(thinDivider());
    rows->addWidget(new ResetSettingsTile(state_));
    // Spare height goes below the last row instead of spreading the rows apart.
    rows->addStretch(1);

    outer->addWidget(detail::pageScrollArea(content, QStringLiteral("information-scroll")), 1);
}

// Reads the label itself, so it returns the placeholder until the version has arrived.
QString InformationPage::versionText() const { return version_->subtitleLabel()->text(); }

void InformationPage::openFeedback() {
    // Gathered on each call, so a page left open reports the tune and bar of now, not those of
    // when it was opened.
    const FeedbackInputs inputs = feedbackInputs(state_);
    if (openers_.feedback) {
        openers_.feedback(this, state_, inputs);
        return;
    }
    feedback::openFeedbackPage(this, state_, inputs.context, inputs.settings);
}

void InformationPage::openLicenses() {
    // The builder captures the application state through this local reference and so doesn't
    // depend on the page object.
    state::AppState& state = state_;
    widgets::showSettingsSheet<bool>(
        this, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                  [&state](const widgets::RouteHandle<bool>&) -> QWidget* {
                      return new CopyrightLicensesPage(state.assets());
                  }));
}

// The builder borrows the arguments and moves `openers` into the page, so it has to run before
// this function returns and can make only one complete page.
void openInformationPage(QWidget* context, state::AppState& state, InformationOpeners openers) {
    widgets::showSettingsSheet<bool>(
        context, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                     [&](const widgets::RouteHandle<bool>&) -> QWidget* {
                         return new InformationPage(state, std::move(openers));
                     }));
}

}  // namespace reelvane::settings
