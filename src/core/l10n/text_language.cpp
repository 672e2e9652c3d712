/*
 * Sorts a locale by its language and, for Chinese alone, by territory or script. The Simplified
 * answer does not reveal whether the locale is Chinese or merely unclaimed; callers that care must
 * check the locale's language again.
 */
#include "core/l10n/text_language.h"

namespace reelvane::l10n {

TextLanguage textLanguage(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::English:
            return TextLanguage::english;
        case QLocale::Japanese:
            return TextLanguage::japanese;
        case QLocale::Korean:
            return TextLanguage::korean;
        case QLocale::Chinese: {
            const QLocale::Territory territory = locale.territory();
            // Either test is enough: Simplified script in Hong Kong still reads Traditional.
            const bool traditional = territory == QLocale::Taiwan ||
                                     territory == QLocale::HongKong ||
                                     locale.script() == QLocale::TraditionalChineseScript;
            return traditional ? TextLanguage::traditionalChinese : TextLanguage::simplifiedChinese;
        }
        default:
            return TextLanguage::simplifiedChinese;
    }
}

}  // namespace reelvane::l10n
