// Runtime messages (errors, warnings and notices raised below the screens as Simplified-Chinese
// texts, often with a detail appended) turned into the user's language.
#pragma once

#include <QString>

#include <exception>

#include "core/l10n/text_language.h"

namespace reelvane::l10n {

class TextTables;

/// The message with every full-width colon made ASCII and one leading kind label
/// ("FormatException", "Bad state" or "StateError", its colon and the blanks after it) removed.
QString cleanRuntimeMessage(QString message);

/// The message in `language`: Simplified Chinese gets the cleaned message; the other four the
/// first of: the exact row of their language, the first template whose pattern matches the
/// whole cleaned message, the first leading phrase the message starts with (followed by the
/// rest unchanged), else the cleaned message. No language falls back to another here.
QString runtimeMessage(const TextTables& tables, TextLanguage language, const QString& message);

/// The display text of an error: its `what()` read as UTF-8.
QString errorText(const std::exception& error);

}  // namespace reelvane::l10n
