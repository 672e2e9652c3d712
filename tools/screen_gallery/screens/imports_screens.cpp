// The imports feature's screens: the personal backup page, its merge dialog and the share file
// import preview.
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "core/data/personal_backup.h"
#include "core/state/app_state.h"
#include "core/widgets/dialogs/file_chooser.h"
#include "features/imports/presentation/import_preview_sheet.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/import_plans.h"

namespace reelvane::gallery {
namespace {

/// Never asked: no screen here clicks a row.
widgets::QtFileChooser& chooser() {
    static widgets::QtFileChooser value;
    return value;
}

imports::PersonalBackupPage* backupPage(GalleryContext& context, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new imports::PersonalBackupPage(context.state(), chooser(), window);
    layout->addWidget(page);
    return page;
}

/// A backup that adds some of everything and carries settings.
data::PersonalBackupPreview mergePreview() {
    data::PersonalBackupPreview preview{data::PersonalBackup(nlohmann::ordered_json::object())};
    preview.setCounts = {2, 3};
    preview.listCounts = {1, 0};
    preview.scoreCounts = {0, 2};
    preview.newFavorites = 5;
    preview.newProfiles = 1;
    preview.missingCatalogReferences = 2;
    preview.hasChanges = true;
    preview.hasSettings = true;
    return preview;
}

}  // namespace

void addImportsScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("backup"), [](GalleryContext& c, QWidget* w) { backupPage(c, w); }},
        {{}, QStringLiteral("backup_merge"), [](GalleryContext& c, QWidget* w) {
             imports::PersonalBackupPage::showMergeDialog(backupPage(c, w), mergePreview());
         }},
        {{}, QStringLiteral("share_preview"), [](GalleryContext&, QWidget* w) {
             auto* layout = new QVBoxLayout(w);
             layout->addStretch(1);
             imports::showReelVaneImportPreview(
                 w, testing::listPlan(QStringLiteral("Friday Session at the Crane Bar"), 3, 12,
                                      testing::PlanCounts{.existing = 6, .reused = 2, .fresh = 2,
                                                          .missing = 4}));
         }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("imports");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
