// Two fixed corrections of known catalogue transcriptions.
#include "features/library/data/abc/bundled_transcription_fixes.h"

#include "core/foundation/text.h"

#include <QRegularExpression>

namespace reelvane::library::detail {

QString correctBundledTranscription(const QString& assetPath, const QString& abc) {
    if (assetPath == u"library-db/7121/16828.abc") {
        // A held note written one beat short before a bar line or repeat sign.
        static const QRegularExpression shortHeldNote =
            text::ecmaRegExp(u"\\bdc\\s+d3\\s+g(?=\\s*[:|])");
        QString corrected = abc;
        return corrected.replace(shortHeldNote, QStringLiteral("dc d5 g"));
    }
    if (assetPath == u"library-db/5298/12460.abc") {
        // Two notes written at the unit length where the bar has room for half of each.
        QString corrected = abc;
        return corrected.replace(QStringLiteral("cB (3BcB A|"), QStringLiteral("c/B/ (3BcB A|"));
    }
    return abc;
}

}  // namespace reelvane::library::detail
