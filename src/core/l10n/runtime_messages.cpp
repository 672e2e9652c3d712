/*
 * Cleans a raw message, then looks for its translation from the most exact source to the loosest:
 * whole row, template, leading phrase. A hit without text in the wanted language does not end the
 * search, and when nothing fits the cleaned message itself is returned.
 */
#include "core/l10n/runtime_messages.h"

#include <QRegularExpressionMatch>

#include "core/l10n/text_tables.h"

namespace reelvane::l10n {
namespace {

/// The length of the kind label at the start of `message`, with its colon and blanks; 0 when
/// the message does not start with one.
qsizetype kindLabelLength(const QString& message) {
    static constexpr QStringView kLabels[] = {u"FormatException", u"Bad state", u"StateError"};
    for (QStringView label : kLabels) {
        if (!message.startsWith(label) || message.size() <= label.size() ||
            message.at(label.size()) != u':') {
            continue;
        }
        // For "Bad state:  x" the label has 9 characters, so `end` starts at 10, passes two blanks
        // and gives 12.
        qsizetype end = label.size() + 1;
        while (end < message.size() && message.at(end).isSpace()) ++end;
        return end;
    }
    return 0;
}

}  // namespace

QString cleanRuntimeMessage(QString message) {
    // Must precede the label test, which knows only the ASCII colon.
    message.replace(u'：', u':');
    const qsizetype label = kindLabelLength(message);
    if (label > 0) message.remove(0, label);
    return message;
}

QString runtimeMessage(const TextTables& tables, TextLanguage language, const QString& message) {
    QString cleaned = cleanRuntimeMessage(message);
    // Returns early because templates hold no Simplified form.
    if (language == TextLanguage::simplifiedChinese) return cleaned;
    if (const TextRow* row = tables.runtimeRow(cleaned)) {
        if (const QString* text = row->in(language)) return *text;
    }
    for (const RuntimeTemplate& form : tables.runtimeTemplates()) {
        if (!form.hasForm(language)) continue;
        const QRegularExpressionMatch match = form.pattern().match(cleaned);
        if (match.hasMatch()) return form.apply(match, language);
    }
    for (const RuntimePrefix& prefix : tables.runtimePrefixes()) {
        // File order decides, so a longer phrase must stand before a shorter one that begins it.
        if (!cleaned.startsWith(prefix.phrase)) continue;
        const QString* phrase = prefix.row.in(language);
        if (phrase == nullptr) continue;
        return *phrase + cleaned.mid(prefix.phrase.size());
    }
    return cleaned;
}

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace reelvane::l10n
