#include "core/widgets/settings/settings_typography.h"

namespace reelvane::widgets {

QWidget* settingsListTypography(QWidget* page) { return page; }

}  // namespace reelvane::widgets
