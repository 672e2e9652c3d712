// The list of what a member import could not match to the library.
#pragma once

#include <QFuture>
#include <QStringList>

#include "features/thesession_import/domain/thesession_member_data.h"

class QWidget;

namespace reelvane::thesession_import {

/// One line per unmatched bookmark ("name · tune/setting", "未知曲目" for no name), then one
/// per unmatched set ("组曲 · name", its id for no name).
QStringList unmatchedLines(const TheSessionImportResult& result);

/// The dialog "未匹配项目" over `context`: the lines as a full-width list with thin dividers, as
/// plain text, and a filled "确定". Completes when it closes. Throws StateError when no route
/// stack encloses `context`.
QFuture<void> showUnmatchedItems(QWidget* context, const TheSessionImportResult& result);

}  // namespace reelvane::thesession_import
