// The display language choice, kept here so the state needs nothing of the ui layer.
#pragma once

#include <QString>

#include <optional>

namespace reelvane::state {

/// The user's language choice; `system` follows the operating system.
enum class AppLanguage { system, english, simplifiedChinese, traditionalChinese, japanese, korean };

/// The stored name ("system", "english", …).
QString name(AppLanguage language);
/// The language whose name equals `stored`; `system` for an unknown name or none.
AppLanguage appLanguageFromStorage(const std::optional<QString>& stored);
/// The locale name ("en", "zh-CN", "zh-TW", "ja", "ko"); none for `system`.
std::optional<QString> locale(AppLanguage language);

}  // namespace reelvane::state
