// The type of the settings pages and sheets: a row's title, description and value, and the
// list-row typography of a settings list.
#pragma once

#include "core/theme/text_style.h"

class QWidget;

namespace reelvane::widgets {

/// Title medium at 16, weight 700.
theme::TextStyle settingsItemStyle(const QWidget* context);
/// Body small at 12, weight 400, in the on-surface-variant colour.
theme::TextStyle settingsDescriptionStyle(const QWidget* context);
/// Title medium at 15, weight 500, in the on-surface colour.
theme::TextStyle settingsValueStyle(const QWidget* context);

/// Gives `page` the settings list typography and returns it: every `SettingsListTile` inside
/// takes the item style for its title and the description style for its subtitle, has no
/// content padding, centres its title and keeps at least 8 above and below.
QWidget* settingsListTypography(QWidget* page);
/// Whether `widget` is inside a subtree given the settings list typography.
bool hasSettingsListTypography(const QWidget* widget);

}  // namespace reelvane::widgets
