// The tune information button of the preview and versions sheets, and the preview action style
// those sheets' buttons share.
#pragma once

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace reelvane::widgets {

/// Filled, at least 72 wide and 36 high (32 when compact; its target then shrinks to its
/// size), 12 of horizontal padding and none vertical.
void setPreviewActionStyle(QPushButton* button, bool compact = false);

/// A filled button labelled with the version-info text when `versionInfo`, else "曲目信息",
/// named `identifier`, in the preview action style.
QPushButton* tuneInfoButton(const QString& identifier, std::function<void()> onPressed,
                            bool compact = false, bool versionInfo = false,
                            QWidget* parent = nullptr);

}  // namespace reelvane::widgets
