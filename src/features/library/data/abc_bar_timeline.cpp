#include "features/library/data/abc_bar_timeline.h"

#include "core/foundation/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace reelvane::library {
namespace {

constexpr double kBarTolerance = 0.002;

// Structure tokens, tried in this order at each position. A "1" or "2" right after a bar
// line (as in ":|2") is an ending number.
const QRegularExpression& structureTokens() {
    static const QRegularExpression pattern(QStringLiteral(
        "\\|:|:\\|:|::|:\\||\\|\\]|\\[\\||\\|\\||\\|\\[?1|\\|\\[?2|\\||\\[1|\\[2|(?<=\\|)[12]"));
    return pattern;
}

// The chunk entries one structure token stands for.
void appendTokens(QStringView token, std::vector<QString>& chunks) {
    auto add = [&chunks](const char* entry) { chunks.emplace_back(QLatin1String(entry)); };
    if (token == u":|:" || token == u"::") {
        add(":|");
        add("|:");
    } else if (token == u"|1" || token == u"|[1") {
        add("|");
        add("[1");
    } else if (token == u"|2" || token == u"|[2") {
        add("|");
        add("[2");
    } else if (token == u"1") {
        add("[1");
    } else if (token == u"2") {
        add("[2");
    } else {
        chunks.push_back(token.toString());
    }
}

// Text chunks alternate with structure tokens; empty text chunks are kept.
std::vector<QString> cutIntoChunks(const QString& body) {
    std::vector<QString> chunks;
    qsizetype last = 0;
    auto it = structureTokens().globalMatch(body);
    while (it.hasNext()) {
        const auto match = it.next();
        chunks.push_back(body.mid(last, match.capturedStart() - last));
        appendTokens(match.capturedView(), chunks);
        last = match.capturedEnd();
    }
    chunks.push_back(body.mid(last));
    return chunks;
}

bool isEndRepeat(const QString& chunk) { return chunk == u":|"; }

// End-repeat chunk -> the chunk it jumps back to: the matching start repeat, else just after
// the previous end repeat (the beginning before the first).
std::map<int, int> jumpTable(const std::vector<QString>& chunks) {
    std::map<int, int> jumps;
    std::vector<int> starts;
    int afterPrevious = 0;
    for (int i = 0; i < static_cast<int>(chunks.size()); ++i) {
        if (chunks[i] == u"|:") {
            starts.push_back(i + 1);
        } else if (isEndRepeat(chunks[i])) {
            if (!starts.empty()) {
                jumps[i] = starts.back();
                starts.pop_back();
            } else {
                jumps[i] = afterPrevious;
            }
            afterPrevious = i + 1;
        }
    }
    return jumps;
}

// A section starts at a start repeat, a double or final bar, an inline part field, and at
// the music after an end repeat, but not at a second ending.
std::vector<int> sectionNumbers(const std::vector<QString>& chunks) {
    std::vector<int> sections;
    sections.reserve(chunks.size());
    int counter = 0;
    bool afterEndRepeat = false;
    for (const QString& chunk : chunks) {
        if (chunk == u"[2") {
            afterEndRepeat = false;
        } else if (chunk == u"|:" || chunk == u"||" || chunk == u"|]" ||
                   chunk.contains(QLatin1String("[P:"))) {
            afterEndRepeat = false;
            ++counter;
        } else if (afterEndRepeat && !text::trim(chunk).isEmpty() && chunk != u"|" &&
                   !isEndRepeat(chunk)) {
            afterEndRepeat = false;
            ++counter;
        }
        sections.push_back(counter);
        if (isEndRepeat(chunk)) afterEndRepeat = true;
    }
    return sections;
}

}  // namespace

QString writtenPositionMarker(int chunk, int section) {
    // Built by concatenation: one marker per chunk played, and arg() substitution is slow.
    QString marker;
    marker.reserve(16);
    marker.append(u"[RV:").append(QString::number(chunk)).append(u':');
    marker.append(QString::number(section)).append(u']');
    return marker;
}

QString AbcBarTimeline::expandRepeats(const QString& body,
                                      const RepeatJumpCallback& onRepeatJump) {
    const std::vector<QString> chunks = cutIntoChunks(body);
    const std::map<int, int> jumps = jumpTable(chunks);
    const std::vector<int> sections = sectionNumbers(chunks);
    const int count = static_cast<int>(chunks.size());
    std::set<int> taken;

    QString out;
    out.reserve(body.size() * 2);
    int cursor = 0;
    for (long steps = 0; cursor < count && steps < 16L * count; ++steps) {
        const QString& chunk = chunks[cursor];
        if (chunk == u"[1") {
            // The first ending is skipped once the repeat that closes it has been played.
            const auto closing = std::find_if(
                jumps.upper_bound(cursor), jumps.end(),
                [cursor](const auto& jump) { return jump.second <= cursor; });
            cursor = closing != jumps.end() && taken.count(closing->first) ? closing->first + 1
                                                                          : cursor + 1;
        } else if (isEndRepeat(chunk)) {
            out.append(u'|');
            if (taken.count(cursor)) {
                ++cursor;
                continue;
            }
            const int target = jumps.at(cursor);
            taken.insert(cursor);
            if (onRepeatJump) {
                onRepeatJump(cursor - 1, target, cursor >= 2 && chunks[cursor - 2] == u"[1");
            }
            // Repeats nested inside this one play again on the next pass.
            taken.erase(taken.lower_bound(target), taken.lower_bound(cursor));
            cursor = target;
        } else if (chunk == u"|:") {
            out.append(u'|');
            ++cursor;
        } else if (chunk == u"[2" || chunk.isEmpty()) {
            ++cursor;
        } else {
            if (!chunk.startsWith(u'|')) out.append(writtenPositionMarker(cursor, sections[cursor]));
            out.append(chunk);
            ++cursor;
        }
    }
    return out;
}

std::vector<AbcBar> AbcBarTimeline::build(std::vector<double> boundaries, double barLength) {
    std::sort(boundaries.begin(), boundaries.end());
    std::vector<double> values;
    for (const double value : boundaries) {
        if (values.empty() || value > values.back() + kBarTolerance) values.push_back(value);
    }
    // A bar length that cannot advance the grid would never end the walk below.
    if (values.size() < 2 || !(barLength > kBarTolerance) || !std::isfinite(barLength)) return {};

    double origin = 0;
    if (values.size() >= 3 && values[1] - values[0] < barLength - kBarTolerance &&
        std::abs((values[2] - values[1]) - barLength) <= kBarTolerance) {
        origin = values[1] - barLength;
    }
    int number = origin < -0.001 ? -1 : 0;

    std::vector<AbcBar> bars;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const double a = values[i];
        const double b = values[i + 1];
        const double inBars = (b - a) / barLength;
        if (std::abs(inBars - std::round(inBars)) <= kBarTolerance &&
            std::abs(origin - a) > kBarTolerance) {
            origin = a;
        }
        while (origin + barLength <= a + kBarTolerance) origin += barLength;
        double p = a;
        while (p < b - kBarTolerance) {
            const double end = std::min(origin + barLength, b);
            if (end <= p + kBarTolerance) {
                origin = p;
                continue;
            }
            // A bar line inside a bar of the grid does not split it.
            if (!bars.empty() && std::abs(bars.back().origin - origin) <= kBarTolerance) {
                bars.back().end = end;
            } else {
                bars.push_back({p, end, origin, number++});
            }
            p = end;
            if (end < b - kBarTolerance) origin += barLength;
        }
    }
    return bars;
}

}  // namespace reelvane::library
