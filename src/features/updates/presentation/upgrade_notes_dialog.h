// The dialog that tells the user once what changed since the release they last opened.
#pragma once

#include <QFuture>

#include "features/updates/domain/app_release.h"

class QWidget;

namespace reelvane::updates {

/// The dialog "本次更新" over `context`: the line "from → to", then the notes of the releases
/// after `from` up to `to` (headings in bold over dividers, numbered items beside their
/// numbers), or "应用已升级到新版本。" when there are none, in a scroll area
/// ("upgrade-notes-scroll") whose bar shows for as long as the notes run past it; one filled
/// "确定" (Return and Escape close it too). Completes when it closes. Throws StateError when no route stack
/// encloses `context`.
QFuture<void> showUpgradeNotes(QWidget* context, const AppRelease& from, const AppRelease& to);

}  // namespace reelvane::updates
