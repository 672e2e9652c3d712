#include "features/library/data/abc/abc_bar_timeline.h"

#include "core/foundation/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace reelvane::library {
namespace {

constexpr double kBarTolerance = 0.002;

// The structure token starting at `i`, or an empty view. Tried in this order: "|:", ":|:",
// "::", ":|", "|]", "[|", "||", "|1", "|[1", "|2", "|[2", "|", "[1", "[2", and a "1" or "2"
// right after a bar line (as in ":|2"), which is an ending number.
QStringView structureTokenAt(QStringView body, qsizetype i) {
    const auto at = [&](qsizetype k) { return k < body.size() ? body[k].unicode() : u'\0'; };
    const char16_t c = body[i].unicode();
    const char16_t next = at(i + 1);
    switch (c) {
        case u'|':
            if (next == u':' || next == u']' || next == u'|' || next == u'1' || next == u'2') {
                return body.mid(i, 2);
            }
            if (next == u'[' && (at(i + 2) == u'1' || at(i + 2) == u'2')) return body.mid(i, 3);
            return body.mid(i, 1);
        case u':':
            if (next == u'|' && at(i + 2) == u':') return body.mid(i, 3);
            if (next == u':' || next == u'|') return body.mid(i, 2);
            return {};
        case u'[':
            if (next == u'|' || next == u'1' || next == u'2') return body.mid(i, 2);
            return {};
        case u'1':
        case u'2':
            if (i > 0 && body[i - 1] == u'|') return body.mid(i, 1);
            return {};
        default:
            return {};
    }
}

// The chunk entries one structure token stands for.
void appendTokens(QStringView token, std::vector<QStringView>& chunks) {
    if (token == u":|:" || token == u"::") {
        chunks.push_back(u":|");
        chunks.push_back(u"|:");
    } else if (token == u"|1" || token == u"|[1") {
        chunks.push_back(u"|");
        chunks.push_back(u"[1");
    } else if (token == u"|2" || token == u"|[2") {
        chunks.push_back(u"|");
        chunks.push_back(u"[2");
    } else if (token == u"1") {
        chunks.push_back(u"[1");
    } else if (token == u"2") {
        chunks.push_back(u"[2");
    } else {
        chunks.push_back(token);
    }
}

// Text chunks alternate with structure tokens; empty text chunks are kept. The chunks view
// `body` or static text. A body that is not valid UTF-16 (a lone surrogate) stays one chunk,
// as the pattern matching of body preparation finds nothing in it either.
std::vector<QStringView> cutIntoChunks(QStringView body) {
    if (!body.isValidUtf16()) return {body};
    std::vector<QStringView> chunks;
    qsizetype last = 0;
    qsizetype i = 0;
    while (i < body.size()) {
        const QStringView token = structureTokenAt(body, i);
        if (token.isEmpty()) {
            ++i;
            continue;
        }
        chunks.push_back(body.mid(last, i - last));
        appendTokens(token, chunks);
        i += token.size();
        last = i;
    }
    chunks.push_back(body.mid(last));
    return chunks;
}

bool isEndRepeat(QStringView chunk) { return chunk == u":|"; }

// End-repeat chunk -> the chunk it jumps back to: the matching start repeat, else just after
// the previous end repeat (the beginning before the first).
std::map<int, int> jumpTable(const std::vector<QStringView>& chunks) {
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
std::vector<int> sectionNumbers(const std::vector<QStringView>& chunks) {
    std::vector<int> sections;
    sections.reserve(chunks.size());
    int counter = 0;
    bool afterEndRepeat = false;
    for (const QStringView chunk : chunks) {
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

namespace {

void appendNumber(QString& out, int value) {
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (const char* d = digits; d != end; ++d) out.append(QChar(static_cast<char16_t>(*d)));
}

// Written in place: one marker per chunk played.
void appendWrittenPositionMarker(QString& out, int chunk, int section) {
    out.append(u"[RV:");
    appendNumber(out, chunk);
    out.append(u':');
    appendNumber(out, section);
    out.append(u']');
}

}  // namespace

QString writtenPositionMarker(int chunk, int section) {
    QString marker;
    marker.reserve(16);
    appendWrittenPositionMarker(marker, chunk, section);
    return marker;
}

QString AbcBarTimeline::expandRepeats(const QString& body,
                                      const RepeatJumpCallback& onRepeatJump) {
    const std::vector<QStringView> chunks = cutIntoChunks(body);
    const std::map<int, int> jumps = jumpTable(chunks);
    const std::vector<int> sections = sectionNumbers(chunks);
    const int count = static_cast<int>(chunks.size());
    std::set<int> taken;

    QString out;
    out.reserve(body.size() * 2);
    int cursor = 0;
    for (long steps = 0; cursor < count && steps < 16L * count; ++steps) {
        const QStringView chunk = chunks[cursor];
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
            if (!chunk.startsWith(u'|')) appendWrittenPositionMarker(out, cursor, sections[cursor]);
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
