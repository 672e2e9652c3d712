// One entry of a dropdown's or a popup button's menu.
#pragma once

#include "core/theme/app_icons.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace reelvane::widgets {

/// A value of T or none: the menus work on these, so that an entry whose value is none can be
/// chosen and told apart from a menu that was dismissed.
template <class T>
struct MenuValue {
    std::optional<T> value;
    bool operator==(const MenuValue&) const = default;
};

template <class T>
struct MenuEntry {
    std::optional<T> value;
    QString text;
    std::optional<theme::AppIcon> icon;
    bool enabled = true;
    /// None: the menu's own entry height.
    std::optional<int> height;
    QString objectName;
    /// Alignment of the entry in the non-compact dropdown menu.
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    /// The caller's own entry content in place of icon and text (measured by its size hint).
    std::function<QWidget*()> widget;
    /// A line between groups of a popup menu; never chosen.
    bool divider = false;

    static MenuEntry separator() {
        MenuEntry entry;
        entry.divider = true;
        entry.enabled = false;
        return entry;
    }
};

}  // namespace reelvane::widgets
