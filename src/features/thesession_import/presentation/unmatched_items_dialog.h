// The list of what a member import could not match to the library.
#pragma once

#include <QFuture>
#include <QStringList>

#include <vector>

#include "features/thesession_import/domain/thesession_member_data.h"

class QWidget;

namespace reelvane::thesession_import {

/// A line of the dialog and the span of it drawn bold: the bookmark's or the set's name.
struct UnmatchedLine {
    QString text;
    qsizetype boldStart = 0;
    qsizetype boldLength = 0;
};

/// The lines below, each with its name's span.
std::vector<UnmatchedLine> unmatchedItemLines(const TheSessionImportResult& result);

/// One line per unmatched bookmark ("name · 曲库中没有这个版本", "未知曲目" for no name), then
/// one per unmatched set ("name · 组曲无法用曲库重建", "未命名组曲" for no name); never the
/// site's ids.
QStringList unmatchedLines(const TheSessionImportResult& result);

/// The dialog "未匹配项目" over `context`: the lines as a full-width list with thin dividers, as
/// plain text with the names in bold, and a filled "确定". Completes when it closes. Throws StateError when no route
/// stack encloses `context`.
QFuture<void> showUnmatchedItems(QWidget* context, const TheSessionImportResult& result);

}  // namespace reelvane::thesession_import
