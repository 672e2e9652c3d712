// The settings sheet: its own theme, following the appearance and language chosen in it, over
// the list of settings rows and the rows that open the settings pages.
#pragma once

#include <QFuture>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/theme/app_icons.h"
#include "core/widgets/routes/route_handle.h"
#include "features/settings/presentation/settings_destinations.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class SheetCloseButton;
}

namespace reelvane::settings {

using thesession_import::TheSessionImportDestination;

/// The locale the sheet's texts are in: the text lookup's, which the application resolves from
/// the language setting before anything rebuilds.
QLocale settingsLocale();

/// The name shown under the instrumentation row: the linked profile's, else "丰富" for the
/// factory rich ensemble, else "默认".
QString accompanimentProfileName(state::AppState& state);
/// "name · ID: id" when both are known, else the import hint.
QString theSessionSummary(state::AppState& state);

/// The list of settings: header "设置" and fifteen rows. Rebuilt on every state change.
class SettingsPage : public RebuildingPage {
    Q_OBJECT

public:
    SettingsPage(state::AppState& state, widgets::RouteHandle<TheSessionImportDestination> handle,
                 SettingsDestinations destinations, QWidget* parent = nullptr);

    /// Opens the instruments page on the defaults and stores what it returns when it differs.
    QFuture<void> editDefaultAccompaniment();
    /// Opens the member import; a destination closes the sheet with it.
    void importTheSession();

protected:
    void build(QVBoxLayout* column) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// A row that opens something, with its leading glyph and closing chevron.
    QWidget* opensRow(const QString& key, theme::AppIcon icon, const QString& title,
                      const QString& subtitle, std::function<void()> open);
    QWidget* menuRow(const QString& key, theme::AppIcon icon, const QString& title,
                     QWidget* menu);
    /// Opens `page` as a settings sub-page over the sheet.
    void openPage(const std::function<QWidget*()>& page);

    state::AppState& state_;
    widgets::RouteHandle<TheSessionImportDestination> handle_;
    SettingsDestinations destinations_;
    bool landscape_ = false;
};

/// The sheet's root: the theme of the state's appearance in the texts' language, applied again
/// on every change, on the sheet colour with rounded top corners.
class LiveSettingsTheme : public QWidget {
    Q_OBJECT

public:
    LiveSettingsTheme(state::AppState& state,
                      widgets::RouteHandle<TheSessionImportDestination> handle,
                      SettingsDestinations destinations = {}, QWidget* parent = nullptr);

    /// Answers whether the desktop is dark, for the `system` appearance; unset: the
    /// application palette's window colour decides.
    static void setPlatformDark(std::function<bool()> platformDark);

    bool dark() const { return dark_; }
    SettingsPage* page() const { return page_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();

    state::AppState& state_;
    QWidget* handle_ = nullptr;
    SettingsPage* page_ = nullptr;
    bool dark_ = false;
};

/// The home shell's settings entry: the sheet's content for `handle`.
QWidget* makeSettingsSheet(state::AppState& state,
                           widgets::RouteHandle<TheSessionImportDestination> handle,
                           SettingsDestinations destinations);

}  // namespace reelvane::settings
