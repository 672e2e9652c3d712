/*
 * Turns the display language choice into the name it is stored under and into a locale code, and
 * turns stored text back into a choice. One table serves both directions, so a name written by
 * `name` reads back as the same choice.
 */
#include "core/state/app_language.h"

#include <array>

namespace reelvane::state {
namespace {

struct LanguageRow {
    AppLanguage language;
    const char* name;
    const char* locale;
};

constexpr std::array<LanguageRow, 6> kLanguages{{
    {AppLanguage::system, "system", nullptr},
    {AppLanguage::english, "english", "en"},
    {AppLanguage::simplifiedChinese, "simplifiedChinese", "zh-CN"},
    {AppLanguage::traditionalChinese, "traditionalChinese", "zh-TW"},
    {AppLanguage::japanese, "japanese", "ja"},
    {AppLanguage::korean, "korean", "ko"},
}};

// The enumerator's value is the index, so the rows must stand in the enum's order: `japanese` is 4
// and takes the fifth row.
const LanguageRow& rowOf(AppLanguage language) {
    return kLanguages[static_cast<std::size_t>(language)];
}

}  // namespace

QString name(AppLanguage language) { return QString::fromLatin1(rowOf(language).name); }

AppLanguage appLanguageFromStorage(const std::optional<QString>& stored) {
    if (!stored) return AppLanguage::system;
    for (const LanguageRow& row : kLanguages) {
        // The comparison is exact, case included: "English" matches no row and ends as `system`.
        if (*stored == QLatin1String(row.name)) return row.language;
    }
    return AppLanguage::system;
}

std::optional<QString> locale(AppLanguage language) {
    const char* code = rowOf(language).locale;
    if (code == nullptr) return std::nullopt;
    return QString::fromLatin1(code);
}

}  // namespace reelvane::state
