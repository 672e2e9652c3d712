/*
 * Collects warnings without repeating them, orders them by seriousness and picks the one status
 * line to show. A serial that grows with each `warn` call decides what is pending: dismissing
 * remembers the current serial, and a warning raised later passes it again. Seriousness and file
 * names are read out of the warning text itself, so rewording a warning can change its place in
 * the order or hide its file.
 */
#include "core/state/state_health.h"

#include <algorithm>
#include <array>

namespace reelvane::state {

namespace {

const QString& oneSkipped() {
    static const QString prefix = QStringLiteral("跳过一");
    return prefix;
}

/// A skipped-record warning raised `count` times: "跳过一条损坏的组曲:…" as
/// "跳过 6 条损坏的组曲:…".
QString countedWarning(const QString& text, int count) {
    if (count == 1) return text;
    // The number is filled in before the text is appended, so a "%1" inside the warning stays
    // untouched.
    return QStringLiteral("跳过 %1 ").arg(count) + text.mid(oneSkipped().size());
}

}  // namespace

void StateHealth::warn(const QString& text) {
    const auto held = std::find_if(raised_.begin(), raised_.end(),
                                   [&text](const Raised& raised) { return raised.text == text; });
    if (held == raised_.end()) {
        // `raised_` and `warnings_` grow together and share their indexes. `raised_` keeps the
        // text as raised, for finding it again, while `warnings_` holds the counted wording.
        raised_.push_back({text, 1, reading_, 1, ++serial_});
        warnings_.append(text);
        return;
    }
    held->raisedAt = ++serial_;
    if (!text.startsWith(oneSkipped())) return;
    if (held->reading != reading_) {
        held->reading = reading_;
        held->countInReading = 0;
    }
    // The highest count of one reading wins. Three raises in the first reading give 3; in the next
    // reading the count restarts, so three more leave it at 3 and a fourth makes it 4.
    held->count = std::max(held->count, ++held->countInReading);
    warnings_[held - raised_.begin()] = countedWarning(text, held->count);
}

QStringList StateHealth::pendingWarnings() const {
    QStringList pending;
    for (std::size_t i = 0; i < raised_.size(); ++i) {
        // With a dismissal at serial 5, a warning last raised at 5 stays hidden and one raised
        // again at 6 returns.
        if (raised_[i].raisedAt > dismissedUpTo_) pending.append(warnings_[static_cast<int>(i)]);
    }
    return pending;
}

std::optional<QString> sideFileNamedIn(const QString& warning, const QString& folder) {
    // The program names its side files itself: no spaces, no punctuation of a sentence.
    const auto endOfName = [&warning](qsizetype from) {
        qsizetype end = from;
        while (end < warning.size()) {
            const QChar c = warning[end];
            // The bound 0x3000 ends the name at Chinese characters and full-width punctuation,
            // which may follow it without a space.
            if (c.isSpace() || c.unicode() >= 0x3000 || c == u'"' || c == u'\'' ||
                c == u',' || c == u';' || c == u')') {
                break;
            }
            ++end;
        }
        // A sentence's full stop after the name.
        while (end > from && (warning[end - 1] == u'.' || warning[end - 1] == u':')) --end;
        return end;
    };
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!folder.isEmpty()) {
        if (const qsizetype at = warning.indexOf(prefix); at >= 0) {
            const qsizetype end = endOfName(at + prefix.size());
            // The folder alone does not count: at least one character of a name must follow its
            // slash.
            if (end > at + prefix.size()) return warning.mid(at, end - at);
        }
    }
    for (qsizetype at = warning.indexOf(u'/'); at >= 0; at = warning.indexOf(u'/', at + 1)) {
        // A slash begins a path at the start of the text or after a space, a Chinese character, a
        // colon or a double quote. This passes over the inner slash of "a/b".
        if (at > 0 && !(warning[at - 1].isSpace() || warning[at - 1].unicode() >= 0x3000 ||
                        warning[at - 1] == u':' || warning[at - 1] == u'"')) {
            continue;
        }
        const qsizetype end = endOfName(at);
        const QString path = warning.mid(at, end - at);
        // A second slash is required: "/tmp/x.json" is returned, while "/x" and "/tmp/" are not.
        if (path.size() > 1 && !path.endsWith(u'/') && path.indexOf(u'/', 1) > 0) return path;
    }
    return std::nullopt;
}

int warningSeverity(const QString& warning) {
    // The program's own warnings are raised in Simplified Chinese; these words mark the ones
    // about the user's stored data.
    if (warning.contains(u"暂时无法另存")) return 2;
    static const std::array<QStringView, 5> damaged{u"原始记录", u"原文件", u"原内容",
                                                    u"损坏", u"原样保留"};
    for (QStringView word : damaged) {
        if (warning.contains(word)) return 1;
    }
    return 0;
}

QStringList bySeverity(const QStringList& warnings) {
    QStringList ordered;
    // One pass for each severity keeps equally serious warnings in their given order, which a
    // plain sort would not promise.
    for (int severity = 2; severity >= 0; --severity) {
        for (const QString& warning : warnings) {
            if (warningSeverity(warning) == severity) ordered.append(warning);
        }
    }
    return ordered;
}

StatusLine chooseStatusLine(const std::optional<QString>& playbackError,
                            const std::optional<QString>& playbackNotice,
                            const StateHealth& health, const StatusLineSeen& seen) {
    using Kind = StatusLine::Kind;
    // Taken once for all lines, so the retry is also offered beside a playback error or notice
    // that hides the failed-write text.
    const bool saveFailed = health.saveError.has_value();
    auto line = [&](std::optional<QString> text, Kind kind, int pending = 0) {
        return StatusLine{std::move(text), saveFailed, kind, pending};
    };
    // The dismissal is matched by text, so a different error shows at once.
    if (playbackError && !playbackError->isEmpty() && playbackError != seen.dismissedError)
        return line(playbackError, Kind::playbackError);
    if (playbackNotice && !playbackNotice->isEmpty() && playbackNotice != seen.expiredNotice)
        return line(playbackNotice, Kind::playbackNotice);
    if (saveFailed) return line(QString::fromUtf16(saveFailedText), Kind::saveFailed);
    const QStringList pending = health.pendingWarnings();
    if (!pending.isEmpty()) {
        // The most serious first: a score not found raised after damaged data was kept aside
        // does not hide it. Of equally serious ones, the newest.
        qsizetype chosen = pending.size() - 1;
        for (qsizetype i = pending.size() - 1; i >= 0; --i) {
            // The strict comparison keeps the newest among equals: severities 1, 0, 1, 0 start at
            // index 3, move to 2 and stay there, as index 0 is no higher.
            if (warningSeverity(pending[i]) > warningSeverity(pending[chosen])) chosen = i;
        }
        return line(pending[chosen], Kind::warning, static_cast<int>(pending.size()));
    }
    return line(std::nullopt, Kind::none);
}

}  // namespace reelvane::state
