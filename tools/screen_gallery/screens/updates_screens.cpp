// The release notes after an upgrade, the offer of a newer release and the information page's
// check-for-updates entry with an offer and without one.
#include <QVBoxLayout>

#include "core/widgets/settings/settings_typography.h"
#include "features/updates/presentation/check_for_updates_tile.h"
#include "features/updates/presentation/download_offer_dialog.h"
#include "features/updates/presentation/upgrade_notes_dialog.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

// Shared by the offer dialog and the settings entry that shows an offer, so both screens describe
// the same release.
const updates::UpdateOffer kOffer{QUrl(QStringLiteral("https://www.reelvane.example/download")),
                                  updates::AppRelease(1, 0, 5, 300)};

/// The entry on a settings page, after a check that found `offer` (or none).
void tile(QWidget* window, std::optional<updates::UpdateOffer> offer) {
    // `page` is parented to the window and `entry` to `page`, so Qt's parent ownership frees them
    // with the window.
    auto* page = widgets::settingsListTypography(new QWidget(window));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 8, 20, 20);
    updates::CheckForUpdatesActions actions;
    // The future is already finished, so no request is made. `offer` is captured by value because
    // the tile keeps the action after this function has returned.
    actions.check = [offer] { return QtFuture::makeReadyFuture(offer); };
    actions.acknowledge = [](const updates::AppRelease&) { return QtFuture::makeReadyFuture(); };
    auto* entry = new updates::CheckForUpdatesTile(std::move(actions), page);
    column->addWidget(entry);
    column->addStretch(1);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    // Starts the check directly, in place of a click, once the entry has its place in the page.
    entry->runCheck();
}

}  // namespace

void addUpdatesScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("notes_1_0_3_to_1_0_4"),
         [](GalleryContext&, QWidget* w) {
             updates::showUpgradeNotes(w, updates::AppRelease(1, 0, 3, 220),
                                       updates::AppRelease(1, 0, 4, 270));
         }},
        {{}, QStringLiteral("notes_empty"),
         [](GalleryContext&, QWidget* w) {
             // Only the last number differs, 270 against 271; the three before it are equal,
             // unlike in the entry above.
             updates::showUpgradeNotes(w, updates::AppRelease(1, 0, 4, 270),
                                       updates::AppRelease(1, 0, 4, 271));
         }},
        {{}, QStringLiteral("download_offer"),
         [](GalleryContext&, QWidget* w) {
             // The callback opens nothing and returns false, so no browser starts while the
             // gallery runs.
             updates::showDownloadOffer(w, kOffer, [](const QUrl&) { return false; });
         }},
        {{}, QStringLiteral("tile_offer"), [](GalleryContext&, QWidget* w) { tile(w, kOffer); }},
        {{}, QStringLiteral("tile_latest"),
         [](GalleryContext&, QWidget* w) { tile(w, std::nullopt); }},
    };
    // Copies each entry from the constant table to fill in the feature name shared by all of them.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("updates");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
