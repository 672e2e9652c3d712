#include "core/theme/transposed_tune_style.h"

#include <algorithm>

namespace reelvane::theme {
namespace {

bool isWordNeighbour(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'#' || c == u'\u266F' || c == u'\u266D';
}

bool isNoteLetter(QChar c) {
    const char16_t upper = c.toUpper().unicode();
    return upper >= u'A' && upper <= u'G';
}

bool isSign(QChar c) { return c == u'#' || c == u'b' || c == u'\u266F' || c == u'\u266D'; }

/// Length of the coloured head of a matched key: its note letter and optional sign.
qsizetype noteHeadLength(QStringView key) {
    if (key.isEmpty() || !isNoteLetter(key[0])) return 0;
    return key.size() > 1 && isSign(key[1]) ? 2 : 1;
}

}  // namespace

QString plainText(const StyledText& text) {
    QString joined;
    for (const StyledRun& run : text) joined += run.text;
    return joined;
}

StyledText TransposedTuneStyle::metadataSpan(Brightness brightness, const QStringList& keys,
                                             const QString& text) {
    QStringList ordered;
    for (const QString& key : keys) {
        if (!key.isEmpty()) ordered.append(key);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QRgb color = brightness == Brightness::dark ? darkKeyColor : lightKeyColor;

    StyledText runs;
    qsizetype plainStart = 0;
    qsizetype index = 0;
    while (index < text.size()) {
        qsizetype matched = 0;
        qsizetype head = 0;
        const bool boundaryBefore =
            index == 0 || (!isWordNeighbour(text[index - 1]) && text[index - 1] != u'=');
        if (boundaryBefore) {
            for (const QString& key : ordered) {
                const qsizetype end = index + key.size();
                if (end > text.size() || QStringView(text).mid(index, key.size()) != key) continue;
                if (end < text.size() && isWordNeighbour(text[end])) continue;
                matched = key.size();
                head = noteHeadLength(key);
                break;
            }
        }
        if (matched == 0) {
            ++index;
            continue;
        }
        if (head > 0) {
            if (index > plainStart) runs.push_back({text.mid(plainStart, index - plainStart), {}});
            runs.push_back({text.mid(index, head), color});
            plainStart = index + head;
        }
        index += matched;
    }
    if (runs.empty()) return {{text, std::nullopt}};
    if (plainStart < text.size()) runs.push_back({text.mid(plainStart), {}});
    return runs;
}

}  // namespace reelvane::theme
