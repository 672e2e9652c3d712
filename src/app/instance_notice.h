// The window a start shows when the program that holds its data folder does not answer.
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace reelvane::app {

/// The language of the notice: the program's language as the preferences at `preferencesPath`
/// store it, resolved as the first start resolves it (`systemPreferred` when they name none).
/// Reads the file only; the program that holds it may be writing it.
QLocale instanceNoticeLocale(const QString& preferencesPath,
                             const std::optional<QLocale>& systemPreferred);

/// Installs the texts and the language for a window shown before (or without) the program's
/// start: the text tables from the resource archive and the language `instanceNoticeLocale`
/// finds in the preference file. Reads those two files only; on a failure the texts stay in
/// their source language (with a log line).
void installNoticeTexts();

/// Tells the user, in a window of its own and in the program's language, that ReelVane is
/// already open over the same data but did not answer, so this start ends without opening it.
/// Returns when the window is closed. Reads the resource archive and the preference file only;
/// writes nothing.
void showInstanceNotAnswering();

}  // namespace reelvane::app
