// The shell's shared widgets, from the specimens the widget tests use.
#include <QVBoxLayout>
#include <QWidget>

#include "core/l10n/app_localizations.h"
#include "core/widgets/notices/notice_host.h"
#include "screens.h"
#include "support/shell_specimens.h"

namespace reelvane::gallery {
namespace {

namespace specimens = reelvane::testing::shell_specimens;

/// Fills `window` with `page` over the whole window.
void place(QWidget* window, QWidget* page) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page, 1);
}

/// The page every sheet and notice specimen opens over; its lines start `top` px down, below a
/// control that a specimen places at the page's top.
void metadataPage(QWidget* window, int top = 0) {
    auto* page = new QWidget(window);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, top, 0, 0);
    column->addWidget(specimens::metadataLines(page));
    column->addStretch(1);
    place(window, page);
}

/// The sheet option set named `name`, in the installed theme.
widgets::SheetOptions sheetOptions(const char* name) {
    for (const specimens::SheetSpecimen& specimen : specimens::sheetOptionSets())
        if (qstrcmp(specimen.name, name) == 0) return specimen.options;
    return {};
}

void openSheet(QWidget* window, const char* name, int rows) {
    metadataPage(window);
    specimens::openSheet(window, sheetOptions(name), rows);
}

void showNotice(QWidget* window, bool withAction) {
    metadataPage(window);
    std::optional<widgets::NoticeAction> action;
    if (withAction) action = widgets::NoticeAction{l10n::tr(u"重设头部"), [] {}};
    widgets::NoticeHost::of(window)->show(specimens::noticeSpecimen(std::move(action)));
}

/// Two failures that stay until dismissed, listed at the foot, and a confirmation above them.
void showFailures(QWidget* window) {
    metadataPage(window);
    widgets::NoticeHost* host = widgets::NoticeHost::of(window);
    host->show(widgets::failureNotice(
        l10n::tr(u"无法保存备份：所选位置已满或不可写入。请腾出空间或换一个位置后重试。"),
        QStringLiteral("backup")));
    host->show(widgets::failureNotice(
        l10n::tr(u"导出失败") + QStringLiteral(": ") + l10n::tr(u"可用磁盘空间不足，无法准备音频。"),
        QStringLiteral("export")));
    host->show(specimens::noticeSpecimen());
}

/// `content` at the top of a page with the usual margins.
void topOfPage(QWidget* window, QWidget* content) {
    auto* page = new QWidget(window);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(content);
    column->addStretch(1);
    place(window, page);
}

void dragInProgress(QWidget* window) {
    auto* page = new QWidget(window);
    place(window, page);
    // The lifted row grows and casts its shadow past the list: room for it on every side.
    constexpr int kRoom = 32;
    QWidget* list = specimens::dragInProgress(nullptr, page, window->width() - 2 * kRoom);
    list->move(kRoom, kRoom);
}

}  // namespace

// One line per specimen: its name and how it fills the window.
void addWidgetScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("metadata_lines"), [](GalleryContext&, QWidget* w) { metadataPage(w); }},
        {{}, QStringLiteral("sheet_standard"), [](GalleryContext&, QWidget* w) { openSheet(w, "standard", 6); }},
        {{}, QStringLiteral("sheet_fixed"), [](GalleryContext&, QWidget* w) { openSheet(w, "fixed", 3); }},
        {{}, QStringLiteral("sheet_tinted"), [](GalleryContext&, QWidget* w) { openSheet(w, "tinted", 6); }},
        {{}, QStringLiteral("sheet_tall"), [](GalleryContext&, QWidget* w) { openSheet(w, "standard", 40); }},
        {{}, QStringLiteral("notice"), [](GalleryContext&, QWidget* w) { showNotice(w, false); }},
        {{}, QStringLiteral("notice_action"), [](GalleryContext&, QWidget* w) { showNotice(w, true); }},
        {{}, QStringLiteral("notice_failures"), [](GalleryContext&, QWidget* w) { showFailures(w); }},
        {{}, QStringLiteral("tune_rows"), [](GalleryContext&, QWidget* w) { topOfPage(w, specimens::tuneRows()); }},
        {{}, QStringLiteral("reorder_drag"), [](GalleryContext&, QWidget* w) { dragInProgress(w); }},
        {{}, QStringLiteral("settings_rows"), [](GalleryContext&, QWidget* w) { topOfPage(w, specimens::settingsRows()); }},
        {{}, QStringLiteral("tempo_controls"), [](GalleryContext&, QWidget* w) { topOfPage(w, specimens::tempoControls(nullptr)); }},
        {{}, QStringLiteral("tempo_sheet"), [](GalleryContext&, QWidget* w) { metadataPage(w, 80); specimens::tempoSheet(w, nullptr); }},
        {{}, QStringLiteral("option_sheet"), [](GalleryContext&, QWidget* w) { metadataPage(w); specimens::openOptionSheet(w); }},
        {{}, QStringLiteral("editor_sheet"), [](GalleryContext&, QWidget* w) { metadataPage(w); specimens::openEditorSheet(w); }},
        {{}, QStringLiteral("settings_sheet"), [](GalleryContext&, QWidget* w) { metadataPage(w); specimens::openSettingsSheet(w); }},
        {{}, QStringLiteral("confirm_dialog"), [](GalleryContext&, QWidget* w) { metadataPage(w); specimens::openConfirmation(w); }},
        {{}, QStringLiteral("name_dialog"), [](GalleryContext&, QWidget* w) { metadataPage(w); specimens::openNameEntry(w); }},
        {{}, QStringLiteral("dropdown_open"), [](GalleryContext&, QWidget* w) { metadataPage(w, 184); specimens::openDropdown(w); }},
        {{}, QStringLiteral("row_menu_open"), [](GalleryContext&, QWidget* w) { metadataPage(w); specimens::openRowMenu(w); }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("widgets");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
