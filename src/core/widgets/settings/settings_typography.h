// The type of the settings sub-pages' lists.
#pragma once

class QWidget;

namespace reelvane::widgets {

/// Gives `page` the settings list typography and returns it. The settings pages' own text sizes
/// are what the lists show today: the page comes back as it is.
QWidget* settingsListTypography(QWidget* page);

}  // namespace reelvane::widgets
