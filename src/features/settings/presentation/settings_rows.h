// The pieces every settings page is made of: the bold heading, the thin divider, a row with a
// menu at its end, the on/off menu, and a page that builds its rows again when asked.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/settings/settings_list_tile.h"

class QVBoxLayout;

namespace reelvane::settings {

/// The bold page heading, in the settings heading frame.
QWidget* settingsPageHeading(const QString& text, QWidget* trailing = nullptr);
/// A one-pixel line in the theme's divider colour.
QWidget* thinDivider();
/// A menu at the end of a row: no underline, the value right-aligned in the value style.
widgets::DropdownOptions trailingMenuOptions(int width = 0);

/// A dropdown whose choice of none (a dismissed menu never calls) is ignored.
template <class T>
widgets::AppDropdownButton<T>* settingsMenu(const QString& key,
                                            const std::vector<std::pair<T, QString>>& choices,
                                            std::optional<T> value,
                                            std::function<void(const T&)> chosen,
                                            widgets::DropdownOptions options = {}) {
    std::vector<widgets::MenuEntry<T>> items;
    items.reserve(choices.size());
    for (const auto& [choice, text] : choices) {
        widgets::MenuEntry<T> item;
        item.value = choice;
        item.text = text;
        items.push_back(std::move(item));
    }
    auto* menu = new widgets::AppDropdownButton<T>(
        std::move(items), std::move(value),
        [chosen = std::move(chosen)](std::optional<T> picked) {
            if (picked) chosen(*picked);
        },
        std::move(options));
    menu->setObjectName(key);
    return menu;
}

/// The on/off menu of a switch row: "开" true, "关" false, both looked up.
widgets::AppDropdownButton<bool>* onOffMenu(const QString& key, bool value,
                                            std::function<void(bool)> chosen);

/// A page whose content is made again by `build` on `rebuild()`; the old content goes once the
/// event that asked for it has finished, and the focused control (by object name) keeps focus.
class RebuildingPage : public QWidget {
    Q_OBJECT

public:
    explicit RebuildingPage(QWidget* parent = nullptr);
    /// Builds the content now.
    void rebuild();
    /// Builds it once the current event has been handled; several asks make one build.
    void scheduleRebuild();
    QWidget* content() const { return content_; }

protected:
    /// Fills `column` with the page's rows.
    virtual void build(QVBoxLayout* column) = 0;

private:
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> content_;
    bool scheduled_ = false;
};

}  // namespace reelvane::settings
