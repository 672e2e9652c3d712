#include "features/library/data/abc/abc_bar_timeline.h"

#include "core/foundation/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

namespace reelvane::library {
namespace {

constexpr double kBarTolerance = 0.002;

bool isEndingDigit(char16_t c) { return c >= u'1' && c <= u'9'; }

// The ending marks "[1" ... "[9" as chunk entries.
constexpr std::array<std::u16string_view, 9> kEndingMarks = {u"[1", u"[2", u"[3", u"[4", u"[5",
                                                             u"[6", u"[7", u"[8", u"[9"};

// The structure token starting at `i`, or an empty view. Tried in this order: "|:", ":|:",
// "::", ":|", "|]", "[|", "||", "|1" ... "|9", "|[1" ... "|[9", "|", "[1" ... "[9", and a digit
// 1 to 9 right after a bar line (as in ":|2"), which is an ending number.
QStringView structureTokenAt(QStringView body, qsizetype i) {
    const auto at = [&](qsizetype k) { return k < body.size() ? body[k].unicode() : u'\0'; };
    const char16_t c = body[i].unicode();
    const char16_t next = at(i + 1);
    switch (c) {
        case u'|':
            if (next == u':' || next == u']' || next == u'|' || isEndingDigit(next)) {
                return body.mid(i, 2);
            }
            if (next == u'[' && isEndingDigit(at(i + 2))) return body.mid(i, 3);
            return body.mid(i, 1);
        case u':':
            if (next == u'|' && at(i + 2) == u':') return body.mid(i, 3);
            if (next == u':' || next == u'|') return body.mid(i, 2);
            return {};
        case u'[':
            if (next == u'|' || isEndingDigit(next)) return body.mid(i, 2);
            return {};
        default:
            if (isEndingDigit(c) && i > 0 && body[i - 1] == u'|') return body.mid(i, 1);
            return {};
    }
}

// The end of a tuplet sign "(p", "(p:q" or "(p:q:r" at `i` (q and r may be empty: "(3::2",
// "(3::"), or `i` when none starts there. Its colons are no repeat signs; a colon before a bar
// line is ("(3:|" ends a repeat).
qsizetype tupletSignEnd(QStringView body, qsizetype i) {
    const auto isDigitAt = [&](qsizetype k) {
        return k < body.size() && body[k] >= u'0' && body[k] <= u'9';
    };
    if (body[i] != u'(' || !isDigitAt(i + 1)) return i;
    qsizetype end = i + 1;
    while (isDigitAt(end)) ++end;
    for (int field = 0; field < 2; ++field) {
        if (end >= body.size() || body[end] != u':') break;
        if (end + 1 < body.size() && body[end + 1] == u'|') break;
        ++end;
        while (isDigitAt(end)) ++end;
    }
    return end;
}

// The chunk entries one structure token stands for.
void appendTokens(QStringView token, std::vector<QStringView>& chunks) {
    const char16_t last = token.back().unicode();
    if (token == u":|:" || token == u"::") {
        chunks.push_back(u":|");
        chunks.push_back(u"|:");
    } else if (isEndingDigit(last) && token.front() == u'|') {
        chunks.push_back(u"|");
        chunks.push_back(kEndingMarks[last - u'1']);
    } else if (isEndingDigit(last)) {
        chunks.push_back(kEndingMarks[last - u'1']);
    } else {
        chunks.push_back(token);
    }
}

// The number of an ending mark "[1" ... "[9", else 0.
int endingNumber(QStringView chunk) {
    return chunk.size() == 2 && chunk[0] == u'[' && isEndingDigit(chunk[1].unicode())
               ? chunk[1].unicode() - u'0'
               : 0;
}

bool isPartBoundary(QStringView chunk) {
    return chunk == u"||" || chunk == u"|]" || chunk == u"[|";
}

bool startsAPart(QStringView chunk) { return chunk.contains(QLatin1String("[P:")); }

// The ending whose mark comes next after chunk `i`, across blank text and plain bar lines;
// 0 when other music or structure comes first.
int endingAfter(const std::vector<QStringView>& chunks, int i) {
    for (int k = i + 1; k < static_cast<int>(chunks.size()); ++k) {
        if (const int number = endingNumber(chunks[k])) return number;
        if (chunks[k] != u"|" && !text::trim(chunks[k]).isEmpty()) return 0;
    }
    return 0;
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
        if (const qsizetype tuplet = tupletSignEnd(body, i); tuplet > i) {
            i = tuplet;
            continue;
        }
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

// End-repeat chunk -> the chunk it jumps back to: the matching start repeat, else the start
// of its part (after the previous end repeat, double or final bar; the beginning before any). An end repeat that closes a later ending (the second, third ...)
// goes back where the first ending's repeat went when a further ending follows it; without
// one it is the last pass and jumps nowhere, so no ending is ever played twice.
std::map<int, int> jumpTable(const std::vector<QStringView>& chunks) {
    std::map<int, int> jumps;
    std::vector<int> starts;
    int partStart = 0;
    int previousEnd = -1;
    int previousEnding = 0;  // the ending that follows the previous end repeat, 0 for none
    for (int i = 0; i < static_cast<int>(chunks.size()); ++i) {
        const QStringView chunk = chunks[i];
        if (chunk == u"|:") {
            starts.push_back(i + 1);
        } else if (isEndRepeat(chunk)) {
            const bool inLaterEnding = previousEnding >= 2 && partStart == previousEnd + 1 &&
                                       (starts.empty() || starts.back() <= previousEnd);
            const int next = endingAfter(chunks, i);
            if (inLaterEnding) {
                const auto first = jumps.find(previousEnd);
                if (next > previousEnding && first != jumps.end()) jumps[i] = first->second;
            } else if (!starts.empty()) {
                jumps[i] = starts.back();
                starts.pop_back();
            } else {
                jumps[i] = partStart;
            }
            partStart = i + 1;
            previousEnd = i;
            previousEnding = next;
        } else if (isPartBoundary(chunk)) {
            partStart = i + 1;
        }
        // A part label ("[P:B]") is a label only: the repeats read as they would without it.
    }
    return jumps;
}

// A section starts at a start repeat, a double or final bar, an inline part field, and at
// the music after an end repeat, but not at a second or later ending.
std::vector<int> sectionNumbers(const std::vector<QStringView>& chunks) {
    std::vector<int> sections;
    sections.reserve(chunks.size());
    int counter = 0;
    bool afterEndRepeat = false;
    for (const QStringView chunk : chunks) {
        if (endingNumber(chunk) >= 2) {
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

// A stretch of chunks [from, to) played straight through, repeats unrolled.
struct ChunkRange {
    int from = 0;
    int to = 0;
};

// The labels of a play order such as "AABB", "A2B2", "(AB)3C" or "A.B.A": upper-case letters
// are parts, a number repeats the part or bracketed group before it, other signs separate.
// The order is cut at 64 parts.
constexpr std::size_t kMaxPlayedParts = 64;

std::vector<char16_t> readPartOrder(QStringView text, qsizetype& i, int depth) {
    std::vector<char16_t> order;
    std::vector<char16_t> last;
    while (i < text.size() && order.size() < kMaxPlayedParts) {
        const char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z') {
            last = {c};
            order.push_back(c);
            ++i;
        } else if (c == u'(' && depth < 8) {
            ++i;
            last = readPartOrder(text, i, depth + 1);
            order.insert(order.end(), last.begin(), last.end());
        } else if (c == u')' && depth > 0) {
            ++i;
            break;
        } else if (c >= u'0' && c <= u'9') {
            int times = 0;
            for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
                times = std::min(times * 10 + (text[i].unicode() - u'0'), 100);
            }
            for (int k = 1; k < times && order.size() < kMaxPlayedParts; ++k) {
                order.insert(order.end(), last.begin(), last.end());
            }
        } else {
            ++i;
        }
    }
    if (order.size() > kMaxPlayedParts) order.resize(kMaxPlayedParts);
    return order;
}

// The label of a part-label field in a chunk ("[P:A]" gives "A"), empty when there is none.
QString partLabelIn(QStringView chunk) {
    const qsizetype at = chunk.indexOf(QLatin1String("[P:"));
    if (at < 0) return {};
    const qsizetype close = chunk.indexOf(u']', at);
    // The trimmed text is a new string: hand it back whole, never a view of it.
    return text::trim(chunk.mid(at + 3, (close < 0 ? chunk.size() : close) - at - 3));
}

// The chunk ranges to play: the whole body, or, with a play order that names labelled parts
// of the body, the music before the first label and then each named part in the order.
std::vector<ChunkRange> playPlan(const std::vector<QStringView>& chunks, QStringView partOrder) {
    const int count = static_cast<int>(chunks.size());
    const std::vector<ChunkRange> asWritten{{0, count}};
    if (text::trim(partOrder).isEmpty()) return asWritten;
    std::vector<int> partStarts;
    for (int i = 0; i < count; ++i) {
        if (startsAPart(chunks[i])) partStarts.push_back(i);
    }
    if (partStarts.empty()) return asWritten;

    qsizetype at = 0;
    std::vector<ChunkRange> plan;
    if (partStarts.front() > 0) plan.push_back({0, partStarts.front()});
    bool named = false;
    for (const char16_t label : readPartOrder(partOrder, at, 0)) {
        for (std::size_t p = 0; p < partStarts.size(); ++p) {
            const QString found = partLabelIn(chunks[partStarts[p]]);
            if (found.size() != 1 || found[0] != label) continue;
            plan.push_back({partStarts[p], p + 1 < partStarts.size() ? partStarts[p + 1] : count});
            named = true;
            break;
        }
    }
    return named ? plan : asWritten;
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

std::vector<AbcBarTimeline::PartReturn> AbcBarTimeline::returnsToPartStarts(const QString& body) {
    const std::vector<QStringView> chunks = cutIntoChunks(body);
    const int count = static_cast<int>(chunks.size());
    std::vector<PartReturn> found;
    for (const auto& [endRepeat, target] : jumpTable(chunks)) {
        if (target + 1 >= count || chunks[target + 1] != u"|") continue;
        if (text::trim(chunks[target]).isEmpty() ||
            structureTokenAt(chunks[target], 0).size() == chunks[target].size())
            continue;
        found.push_back({endRepeat, endRepeat - 1, target});
    }
    return found;
}

QString AbcBarTimeline::expandRepeats(const QString& body, const RepeatJumpCallback& onRepeatJump,
                                      QStringView partOrder, const std::set<int>& returnsPastPickup) {
    const std::vector<QStringView> chunks = cutIntoChunks(body);
    const std::map<int, int> jumps = jumpTable(chunks);
    const std::vector<int> sections = sectionNumbers(chunks);
    const int count = static_cast<int>(chunks.size());
    const std::vector<ChunkRange> plan = playPlan(chunks, partOrder);
    std::set<int> taken;

    QString out;
    out.reserve(body.size() * 2);
    long steps = 0;
    const long stepLimit = 16L * count * static_cast<long>(plan.size());
    for (const ChunkRange& range : plan) {
        // A part played again plays its repeats again.
        taken.clear();
        int cursor = range.from;
        for (; cursor >= range.from && cursor < range.to && steps < stepLimit; ++steps) {
            const QStringView chunk = chunks[cursor];
            if (endingNumber(chunk)) {
                // An ending is skipped once the repeat that closes it has been played.
                const auto closing =
                    std::find_if(jumps.upper_bound(cursor), jumps.end(),
                                 [cursor](const auto& jump) { return jump.second <= cursor; });
                cursor = closing != jumps.end() && taken.count(closing->first) ? closing->first + 1
                                                                               : cursor + 1;
            } else if (isEndRepeat(chunk)) {
                out.append(u'|');
                const auto jump = jumps.find(cursor);
                if (jump == jumps.end() || taken.count(cursor)) {
                    ++cursor;
                    continue;
                }
                // Played in a part order, a part repeats within itself.
                int target = std::max(jump->second, range.from);
                // After a full bar the part's pickup is not played again: the return goes on
                // from its first bar line.
                if (returnsPastPickup.count(cursor) && target + 2 < count && chunks[target + 1] == u"|")
                    target += 2;
                taken.insert(cursor);
                if (onRepeatJump) {
                    onRepeatJump(cursor - 1, target, cursor >= 2 && chunks[cursor - 2] == u"[1");
                }
                // Repeats nested inside this one play again on the next pass; the repeats of
                // the earlier endings of the same start stay played.
                for (auto it = taken.lower_bound(target); it != taken.end() && *it < cursor;) {
                    it = jumps.at(*it) == target ? std::next(it) : taken.erase(it);
                }
                cursor = target;
            } else if (chunk == u"|:") {
                out.append(u'|');
                ++cursor;
            } else if (chunk.isEmpty()) {
                ++cursor;
            } else {
                if (!chunk.startsWith(u'|'))
                    appendWrittenPositionMarker(out, cursor, sections[cursor]);
                out.append(chunk);
                ++cursor;
            }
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
        // A written bar whose next line of the grid would fall off the sixty-fourths from its
        // start (a tuplet before it left the tune off the grid) starts the grid afresh: that
        // line would cut a note into a value no note shows.
        const double toLine = origin + barLength - a;
        if (toLine > kBarTolerance && std::abs(toLine * 16.0 - std::round(toLine * 16.0)) > 0.01) origin = a;
        // A written bar that a line of the grid would cut keeps its own lines: a short bar
        // before a whole one is its pickup (after a short closing bar, say), and a bar written
        // a little longer than the meter is one bar. Their notes would otherwise be held over a
        // line the tune never wrote, into a sliver of a bar.
        const double written = b - a;
        if (origin + barLength < b - kBarTolerance &&
            std::abs(inBars - std::round(inBars)) > kBarTolerance) {
            const bool beforeWhole =
                i + 2 < values.size() &&
                std::abs((values[i + 2] - values[i + 1]) - barLength) <= kBarTolerance;
            const bool pickup = written < barLength && beforeWhole;
            const bool longer = std::abs(origin - a) <= kBarTolerance &&
                                written > barLength && written < 1.5 * barLength;
            if (pickup || longer) {
                bars.push_back({a, b, pickup ? b - barLength : a, number++});
                origin = b;
                continue;
            }
        }
        // A bar written a little short (a sixty-fourth, say) that starts on a line of the grid,
        // before another bar (not a pickup, which would complete it or lead into the next
        // part), is one bar, and the grid goes on from its closing line. Otherwise every later
        // bar would be cut a sliver before its own line.
        const double next = i + 2 < values.size() ? values[i + 2] - b : 0.0;
        const bool shortOnLine = std::abs(origin - a) <= kBarTolerance &&
                                 written < barLength - kBarTolerance && written >= 0.5 * barLength &&
                                 next >= 0.5 * barLength &&
                                 std::abs(written + next - barLength) > kBarTolerance;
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
        if (shortOnLine) origin = b;
    }
    return bars;
}

}  // namespace reelvane::library
