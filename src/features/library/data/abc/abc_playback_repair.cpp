/*
 * Mends the timing of an ABC tune body by setting its text against the events of a playback
 * structure. The repairs read the structure into events, group neighbouring events into bars, pick
 * out lengths that are wrong while other bars or a repeat show the right ones, and collect edits
 * that are spliced in together. Event offsets index the body the structure describes, so once a
 * repair has changed the text, the next one needs a structure that matches the new text. Rewritten
 * or inserted notes carry an [RVR] mark, and a tag is added only when there is an edit to go with
 * it. With too little evidence the body comes back as it was. The two normalizing passes need the
 * text alone.
 */
#include "features/library/data/abc/abc_playback_repair.h"

#include "core/foundation/rounding.h"
#include "core/foundation/text.h"
#include "features/library/data/playback_map.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace reelvane::library {

void AbcRepairTags::add(const QString& tag) {
    // A tag added twice is kept once, and the tags stay in the order of their first adding.
    if (!contains(tag)) tags_.push_back(tag);
}

bool AbcRepairTags::contains(const QString& tag) const {
    return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

namespace {

using Json = nlohmann::ordered_json;

// A match must begin exactly at the given offset; by default the search would run on and find a
// later note.
constexpr auto kAnchored = QRegularExpression::AnchorAtOffsetMatchOption;

// The pitch part of a note or rest token: optional accidental, letter, octave marks.
const QRegularExpression& atomPattern() {
    // The pattern stops before any length, so on "^c'3/2" it captures "^c'" and resize can put a
    // new length after it.
    static const QRegularExpression p = text::ecmaRegExp(u"(\\^{1,2}|_{1,2}|=)?[a-gA-GzZxX][,']*");
    return p;
}

// One note inside a chord: its pitch and its length text.
const QRegularExpression& chordNotePattern() {
    // Group 1 holds the accidental, letter and octave marks; group 2 holds the length and is empty
    // for a note of one unit.
    static const QRegularExpression p =
        text::ecmaRegExp(u"((?:\\^{1,2}|_{1,2}|=)?[a-gA-G][,']*)([0-9/]*)");
    return p;
}

// A chord of two or more notes with an optional length after the bracket.
const QRegularExpression& chordPattern() {
    // A rest or a tie inside the brackets makes the match fail, and so does a single bracketed
    // note.
    static const QRegularExpression p = text::ecmaRegExp(
        u"\\[\\s*(?:(?:\\^{1,2}|_{1,2}|=)?[a-gA-G][,']*[0-9/]*\\s*){2,}\\][0-9/]*");
    return p;
}

bool startsWith(QStringView text, qsizetype at, QStringView prefix) {
    // The size test comes first because sliced needs a range that lies inside the text.
    return text.size() - at >= prefix.size() && text.sliced(at, prefix.size()) == prefix;
}

bool isNoteLetter(char16_t c) { return (c >= u'a' && c <= u'g') || (c >= u'A' && c <= u'G'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Length of a simple note or rest with its length at `at` (accidental, letter, octave marks,
// digits, slashes and digits), or 0.
qsizetype plainNoteLength(QStringView s, qsizetype at) {
    // Works as a hand-written scanner: for "^c'3/2-" it returns 6, leaving the tie uncounted. A
    // bare accidental with no letter after it gives 0.
    qsizetype i = at;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'^' || s[i] == u'_')) {
        const QChar sign = s[i];
        ++i;
        // A sign may be doubled only by itself, so "^^c" is a note and "^_c" is not.
        if (i < n && s[i] == sign) ++i;
    } else if (i < n && s[i] == u'=') {
        ++i;
    }
    if (i >= n) return 0;
    const char16_t letter = s[i].unicode();
    if (!isNoteLetter(letter) && letter != u'z' && letter != u'Z' && letter != u'x' &&
        letter != u'X') {
        return 0;
    }
    ++i;
    while (i < n && (s[i] == u',' || s[i] == u'\'')) ++i;
    while (i < n && isDigit(s[i].unicode())) ++i;
    if (i < n && s[i] == u'/') {
        while (i < n && s[i] == u'/') ++i;
        while (i < n && isDigit(s[i].unicode())) ++i;
    }
    return i - at;
}

// Length of a "[RV:<digits>:<digits>]" marker at `at`, or 0.
qsizetype positionMarkerLength(QStringView s, qsizetype at) {
    // Reads two runs of digits, the first closed by a colon and the second by a bracket.
    // "[RV:1:24]" gives 9.
    if (!startsWith(s, at, u"[RV:")) return 0;
    qsizetype i = at + 4;
    const qsizetype n = s.size();
    for (int field = 0; field < 2; ++field) {
        const qsizetype digits = i;
        while (i < n && isDigit(s[i].unicode())) ++i;
        // An empty field, or text that ends inside the marker, means there is no marker.
        if (i == digits || i >= n) return 0;
        if (s[i] != (field == 0 ? u':' : u']')) return 0;
        ++i;
    }
    return i - at;
}

bool endsInBrokenRhythm(const QString& abcText) {
    // A closing < or > shares time between this note and the next, so neither sounds for its
    // written length and neither can be resized alone.
    return abcText.endsWith(u'<') || abcText.endsWith(u'>');
}

bool hasTuplet(QStringView text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        // The digit tells a tuplet such as "(3" from a slur such as "(c".
        if (text[i] == u'(' && text[i + 1] >= u'2' && text[i + 1] <= u'9') return true;
    }
    return false;
}

bool hasAccidentalSign(QStringView text) {
    return text.contains(u'^') || text.contains(u'_') || text.contains(u'=');
}

// Reads digits up to the first other character: "12ab" gives 12, and text that starts with no
// digit gives 0.
int leadingInteger(const std::string& text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Stands for a member name after one hash lookup, so that readMember can switch on it.
enum class Member {
    start,
    duration,
    isRest,
    isTie,
    abcText,
    pitches,
    key,
    writtenId,
    section,
    partIndex,
    tokenAt,
    tokenEnd,
    writtenBar
};

// The event members the repairs read, looked up by name once per member of every event.
const std::unordered_map<std::string_view, Member>& memberTable() {
    // The keys are views, so the EventKey names have to live as long as this table.
    static const std::unordered_map<std::string_view, Member> table{
        {EventKey::startQuarter, Member::start},
        {EventKey::durationQuarter, Member::duration},
        {EventKey::isRest, Member::isRest},
        {EventKey::isTie, Member::isTie},
        {EventKey::abcText, Member::abcText},
        {EventKey::midiPitches, Member::pitches},
        {EventKey::key, Member::key},
        {EventKey::writtenId, Member::writtenId},
        {EventKey::writtenSection, Member::section},
        {EventKey::partIndex, Member::partIndex},
        {EventKey::tokenAt, Member::tokenAt},
        {EventKey::tokenEnd, Member::tokenEnd},
        {EventKey::writtenBar, Member::writtenBar}};
    return table;
}

QString textOf(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>())
                             : QString();
}

std::int64_t integerOf(const Json& value) {
    // A number stored as floating point, even a whole one, counts as no integer and gives 0.
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// Fills one field of the event from one member. Unknown names are passed over, and a value of the
// wrong type becomes zero, false or empty text instead of making the JSON library throw.
void readMember(detail::playback_repair::Event& e, const std::string& key, const Json& value) {
    const auto found = memberTable().find(key);
    if (found == memberTable().end()) return;
    switch (found->second) {
        case Member::start:
            e.start = value.is_number() ? value.get<double>() : 0;
            break;
        case Member::duration:
            e.duration = value.is_number() ? value.get<double>() : 0;
            break;
        case Member::isRest:
            e.isRest = value.is_boolean() && value.get<bool>();
            break;
        case Member::isTie:
            e.isTie = value.is_boolean() && value.get<bool>();
            break;
        case Member::abcText:
            e.abcText = textOf(value);
            break;
        case Member::pitches:
            // The library iterates a null as nothing and a lone number as one element, so both are
            // accepted here besides an array.
            for (const Json& pitch : value) {
                if (pitch.is_number_integer()) e.midiPitches.push_back(pitch.get<int>());
            }
            break;
        case Member::key:
            e.key = textOf(value);
            break;
        case Member::writtenId:
            // Only the digits at the head of the id are kept. Without a string the chunk stays as
            // it was.
            if (value.is_string()) e.chunk = leadingInteger(value.get_ref<const std::string&>());
            break;
        case Member::section:
            e.section = integerOf(value);
            break;
        case Member::partIndex:
            e.partIndex = integerOf(value);
            break;
        case Member::tokenAt:
            e.tokenAt = integerOf(value);
            break;
        case Member::tokenEnd:
            e.tokenEnd = integerOf(value);
            break;
        case Member::writtenBar:
            e.writtenBar = integerOf(value);
            break;
    }
}

}  // namespace

namespace detail::playback_repair {

std::vector<Event> events(const Json& structure) {
    const Json& list = PlaybackMap::events(structure);
    std::vector<Event> out;
    out.reserve(list.size());
    for (const Json& record : list) {
        // Skipped records leave no hole, so an index into the result may differ from the index in
        // the structure's list.
        if (!record.is_object()) continue;
        Event e;
        // One pass over the members: a keyed lookup in an ordered object is a linear search.
        for (const auto& [key, value] : record.get_ref<const Json::object_t&>()) {
            readMember(e, key, value);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Starts a new bar whenever writtenBar changes from one event to the next; events numbered 0, 0,
// 1, 0 give three bars. A bar is created only together with an event, which is why other code
// calls front() and back() on its events without an emptiness test.
std::vector<Bar> writtenBars(const std::vector<Event>& events) {
    std::vector<Bar> bars;
    for (const Event& e : events) {
        if (bars.empty() || bars.back().writtenBar != e.writtenBar) {
            bars.push_back(Bar{e.writtenBar, {}});
        }
        bars.back().events.push_back(e);
    }
    return bars;
}

std::vector<Bar> writtenBars(const Json& structure) { return writtenBars(events(structure)); }

// Lengths are sums of floating-point quarters, so they are compared with a tolerance, and a
// difference of exactly kTolerance still counts as near.
bool near(double target, double value) { return std::abs(value - target) <= kTolerance; }

double duration(const Event& event) { return event.duration; }

// Writes a length as an ABC suffix by trying denominators from 1 to 64, smallest first, so the
// fraction comes out in lowest terms. With a unit of 0.5, 0.75 quarters fails as a whole number
// and gives "3/2". An empty string is a valid answer, one unit, so callers must test for nullopt
// and not for emptiness.
std::optional<QString> length(double quarters, double unitQuarters) {
    for (int i = 1; i <= 64; ++i) {
        const double c = roundHalfAwayFromZero(quarters / unitQuarters * i);
        // A count that rounds to zero or below is no length; for a negative or zero input every
        // denominator is passed over and the result is nullopt.
        if (!(c > 0)) continue;
        if (std::abs(c * unitQuarters / i - quarters) > kTolerance) continue;
        const QString count = QString::number(static_cast<qint64>(c));
        if (i == 1) return c == 1 ? QString() : count;
        // A numerator of one is left out, so half a unit is written "/2".
        return (c == 1 ? QString() : count) + u'/' + QString::number(i);
    }
    return std::nullopt;
}

// Builds an edit that replaces the event's whole token with its pitch and a new length. With a
// unit of 0.5, "^c'2" set to 1.5 quarters becomes "[RVR]^c'3". It gives nullopt when the length is
// too small, has no suffix, or the token is neither a simple note or rest nor an even chord.
std::optional<Edit> resize(const Event& event, const QString& body, double newLength,
                           double unitQuarters) {
    if (newLength <= kTolerance) return std::nullopt;
    const std::optional<QString> suffix = length(newLength, unitQuarters);
    if (!suffix) return std::nullopt;
    const QString token = body.mid(event.tokenAt, event.tokenEnd - event.tokenAt);
    // Z and X are rests of whole bars in ABC, where the number counts bars and not units, so a
    // unit suffix would be wrong on them.
    if (token.startsWith(u'Z') || token.startsWith(u'X')) return std::nullopt;

    const auto chord = chordPattern().match(token, 0, QRegularExpression::NormalMatch, kAnchored);
    // The chord has to fill the token; a partial match falls through to the simple note test,
    // which fails on the opening bracket.
    if (chord.hasMatch() && chord.capturedLength() == token.size()) {
        const qsizetype close = token.indexOf(u']');
        QString pitches;
        std::optional<QString> lengthText;
        // The inner lengths are dropped and the new one goes after the bracket, so "[c2e2]" set to
        // three units becomes "[RVR][ce]3".
        auto notes = chordNotePattern().globalMatch(QStringView(token).sliced(1, close - 1));
        while (notes.hasNext()) {
            const auto note = notes.next();
            const QString written = note.captured(2);
            // One outer length can stand for the inner ones only if they agree. They are compared
            // as text, so "2" and "4/2" count as different.
            if (lengthText && *lengthText != written) return std::nullopt;
            lengthText = written;
            pitches += note.capturedView(1);
        }
        return Edit{event.tokenAt, event.tokenEnd,
                    QStringLiteral("[RVR][") + pitches + u']' + *suffix};
    }
    const auto atom = atomPattern().match(token, 0, QRegularExpression::NormalMatch, kAnchored);
    if (!atom.hasMatch()) return std::nullopt;
    return Edit{event.tokenAt, event.tokenEnd, QStringLiteral("[RVR]") + atom.captured() + *suffix};
}

// Adds `gap` quarters to the end of a bar, by lengthening its last note where nothing ties that
// note's length to others, and otherwise by putting a rest after it. barEvents must hold at least
// one event and gap must be positive.
std::optional<Edit> fillGap(const QString& body, const std::vector<Event>& barEvents, double gap,
                            double unitQuarters) {
    const Event& last = barEvents.back();
    // Looking back to the position marker brings in a tuplet sign that stands before the first
    // token. Without a marker that text can't be checked, so the note is not lengthened.
    const qsizetype marker = body.lastIndexOf(QStringLiteral("[RV:"), barEvents.front().tokenAt);
    bool mayLengthen = marker >= 0 &&
                       !hasTuplet(QStringView(body).sliced(marker, last.tokenEnd - marker)) &&
                       !endsInBrokenRhythm(last.abcText);
    if (barEvents.size() >= 2) {
        const Event& before = barEvents[barEvents.size() - 2];
        // A tie or a broken rhythm on the note before reaches into the last note, whose length is
        // then not its own to change.
        if (before.isTie || endsInBrokenRhythm(before.abcText)) mayLengthen = false;
    }
    if (last.isRest) mayLengthen = false;
    if (mayLengthen) {
        // If resize refuses the token, control falls through to the rest.
        if (auto edit = resize(last, body, duration(last) + gap, unitQuarters)) return edit;
    }
    const std::optional<QString> suffix = length(gap, unitQuarters);
    if (!suffix) return std::nullopt;
    // Start and end are equal, so this inserts text and replaces none. A gap of 1 quarter with a
    // unit of 0.5 gives " [RVR]z2".
    return Edit{last.tokenEnd, last.tokenEnd, QStringLiteral(" [RVR]z") + *suffix};
}

// Accepts text made up wholly of white space, simple notes and rests, and the bracketed marks
// tested below; empty text passes too. Bar lines, chords, ties, slurs, tuplets and broken rhythms
// are refused, so lengths in plain text can be changed one at a time. Every accepted branch moves
// i forward, which ends the loop.
bool isPlain(QStringView text) {
    qsizetype i = 0;
    while (i < text.size()) {
        if (text::isEcmaWhiteSpace(text[i].unicode())) {
            ++i;
        } else if (const qsizetype note = plainNoteLength(text, i)) {
            i += note;
        } else if (const qsizetype marker = positionMarkerLength(text, i)) {
            i += marker;
        } else if (startsWith(text, i, u"[RVR]")) {
            i += 5;
        } else if (startsWith(text, i, u"[RVO:")) {
            // A grace mark: the group takes no time, as when grace groups were deleted.
            const qsizetype close = text.indexOf(u']', i);
            // A mark with no closing bracket has no known end, so the text is not plain.
            if (close < 0) return false;
            i = close + 1;
        } else {
            return false;
        }
    }
    return true;
}

bool safeEnd(const QString& body, qsizetype offset) {
    // Looks past white space for a tie or broken rhythm sign that would bind the note before the
    // offset to the next one: after the note in "c2 -c" the answer is false. The end of the body
    // binds nothing.
    qsizetype i = offset;
    while (i < body.size() && text::isEcmaWhiteSpace(body[i].unicode())) ++i;
    if (i >= body.size()) return true;
    const QChar c = body[i];
    return c != u'-' && c != u'<' && c != u'>';
}

// Splices the edits into the body in one pass. All offsets refer to the body as passed in, so
// callers need not shift later edits for earlier ones, and may push them in any order.
QString apply(const QString& body, const std::vector<Edit>& edits) {
    if (edits.empty()) return body;
    std::vector<const Edit*> order;
    order.reserve(edits.size());
    for (const Edit& edit : edits) order.push_back(&edit);
    // The stable sort keeps insertions at the same offset in the order they were pushed.
    std::stable_sort(order.begin(), order.end(),
                     [](const Edit* a, const Edit* b) { return a->start < b->start; });
    QString out;
    out.reserve(body.size() + 16 * static_cast<qsizetype>(edits.size()));
    qsizetype cursor = 0;
    for (const Edit* edit : order) {
        if (edit->start > cursor) out += QStringView(body).sliced(cursor, edit->start - cursor);
        out += edit->replacement;
        // Taking the larger value keeps the cursor from going back when edits overlap, so no
        // stretch of the body is copied twice.
        cursor = std::max(cursor, edit->end);
    }
    out += QStringView(body).sliced(cursor);
    return out;
}

}  // namespace detail::playback_repair

using namespace detail::playback_repair;

namespace {

QStringView textBetween(const QString& body, qsizetype from, qsizetype to) {
    // An empty or reversed range gives an empty view. Otherwise the result points into body, which
    // has to outlive it.
    if (to <= from) return {};
    return QStringView(body).sliced(from, to - from);
}

// A bar from its first token to the end of its last.
QStringView barText(const QString& body, const Bar& bar) {
    return textBetween(body, bar.events.front().tokenAt, bar.events.back().tokenEnd);
}

bool isFull(const Bar& bar, double barQuarters) { return near(barQuarters, bar.length()); }

bool containsWhiteSpace(QStringView text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return text::isEcmaWhiteSpace(c.unicode()); });
}

// Lets isPlain judge what stands around the chords. A bracket that is no proper chord stays in the
// text and makes that test fail.
QString withoutChords(QStringView text) {
    QString out;
    qsizetype last = 0;
    auto it = chordPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.sliced(last, match.capturedStart() - last);
        last = match.capturedEnd();
    }
    out += text.sliced(last);
    return out;
}

// p is followed by q in the same written section and part, one written bar on or the same.
bool adjacent(const Bar& p, const Bar& q) {
    // With sourceIndex 6 for p, q may have 8 or 6. A jump back to 4 fails, so bars joined only by
    // a repeat are not adjacent.
    const Event& a = p.events.back();
    const Event& b = q.events.front();
    return a.section == b.section && a.partIndex == b.partIndex &&
           (q.sourceIndex() == p.sourceIndex() + 2 || q.sourceIndex() == p.sourceIndex());
}

// Positions in the bar of the events that white space separates from the event before them.
std::vector<double> blankPositions(const QString& body, const Bar& bar) {
    std::vector<double> positions;
    for (std::size_t i = 1; i < bar.events.size(); ++i) {
        const Event& before = bar.events[i - 1];
        const Event& e = bar.events[i];
        if (containsWhiteSpace(textBetween(body, before.tokenEnd, e.tokenAt))) {
            // The position is in quarters from the start of the bar, not from the start of the
            // tune.
            positions.push_back(e.start - bar.time());
        }
    }
    return positions;
}

// Bars of a chunk played several times count once, at their last playing.
std::vector<const Bar*> lastPlayings(const std::vector<Bar>& bars) {
    // Later playings overwrite earlier ones, and the map's key order puts the result in source
    // order. The pointers lead into `bars`, which must stay alive and unchanged while they are
    // used.
    std::map<int, const Bar*> bySource;
    for (const Bar& bar : bars) bySource[bar.sourceIndex()] = &bar;
    std::vector<const Bar*> out;
    out.reserve(bySource.size());
    for (const auto& entry : bySource) out.push_back(entry.second);
    return out;
}

const QRegularExpression& singleBarLinePattern() {
    // The gap may hold one plain bar line, white space and one position marker. Double lines and
    // repeat signs fail, because they must not be moved.
    static const QRegularExpression p =
        text::ecmaRegExp(u"^\\s*\\|(?!\\|)\\s*(?:\\[RV:\\d+:\\d+\\]\\s*)?$");
    return p;
}

// The one event index in which every witness that differs from `bar` in exactly one length
// differs, or none. A witness is a full bar of the same key, event count and pitches.
std::optional<std::size_t> provenLongIndex(const Bar& bar, const std::vector<Bar>& bars,
                                           double barQuarters) {
    std::optional<std::size_t> index;
    for (const Bar& w : bars) {
        // Only a full bar can be a witness, so a bar that is too long can't vouch for itself.
        if (!isFull(w, barQuarters) || w.events.size() != bar.events.size() ||
            w.events.front().key != bar.events.front().key) {
            continue;
        }
        std::vector<std::size_t> differing;
        bool samePitches = true;
        for (std::size_t k = 0; k < bar.events.size() && samePitches; ++k) {
            samePitches = w.events[k].midiPitches == bar.events[k].midiPitches;
            // With a single differing length, and the witness exactly full, that difference
            // carries the whole excess of the bar. Lengths 1, 1, 2, 1 against 1, 1, 1, 1 give
            // index 2.
            if (std::abs(duration(w.events[k]) - duration(bar.events[k])) > kTolerance) {
                differing.push_back(k);
            }
        }
        if (!samePitches || differing.size() != 1) continue;
        // Two witnesses that point to different notes cancel each other, and no index is proven.
        if (index && *index != differing.front()) return std::nullopt;
        index = differing.front();
    }
    return index;
}

// Shortens a bar before a repeat by `change` (< 0): its last note, or in a first ending the
// note before a last note of one unit that cannot give up the time.
std::optional<Edit> shortenRepeatTail(const Bar& bar, const QString& body, bool firstEnding,
                                      double change, double unitQuarters) {
    const Event& last = bar.events.back();
    std::vector<const Event*> candidates{&last};
    if (firstEnding && bar.events.size() >= 2 && !last.isRest &&
        near(unitQuarters, duration(last))) {
        candidates.push_back(&bar.events[bar.events.size() - 2]);
    }
    for (const Event* candidate : candidates) {
        const double newLength = duration(*candidate) + change;
        // A note must keep at least one unit. With a unit of 0.5 and a change of -0.5, a last note
        // of 0.5 can't pay, so in a first ending a note of 1 before it is cut to 0.5.
        if (newLength >= unitQuarters - kTolerance) {
            // The first note long enough settles the matter: if resize refuses it, the next
            // candidate is not tried.
            return resize(*candidate, body, newLength, unitQuarters);
        }
    }
    return std::nullopt;
}

// Whether full bar `w` proves that the closing group of `bar` should read `fixed`.
bool witnessesTail(const QString& body, const Bar& w, const Bar& bar, const Event& tailFirst,
                   const QString& fixed, double barQuarters) {
    if (!isFull(w, barQuarters) || w.events.size() != bar.events.size() ||
        w.events.front().key != bar.events.front().key) {
        return false;
    }
    // The caller only passes bars of three or more events, and equal sizes were checked above, so
    // this index is in range.
    const Event& third = w.events[w.events.size() - 3];
    if (!near(tailFirst.start - bar.time(), third.start - w.time())) return false;
    // The witness has to show the mended group character for character, at the same place in its
    // bar.
    if (textBetween(body, third.tokenAt, w.events.back().tokenEnd) != fixed) return false;
    for (std::size_t k = 0; k < bar.events.size(); ++k) {
        if (bar.events[k].midiPitches != w.events[k].midiPitches) return false;
    }
    return true;
}

}  // namespace

// Closes the blanks between a bar line and an ending number, so ":| 2" becomes ":|[2" and "| [1"
// becomes "|1". The lookahead keeps other numbers, such as "| 12", from being taken for endings.
QString AbcPlaybackRepair::normalizeEndingMarks(const QString& body) {
    static const QRegularExpression pattern =
        text::ecmaRegExp(u"(:\\||(?<![:|])\\|)[ \\t]+(\\[?[12])(?=\\s|[a-gA-G^_=z]|\\|)");
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(body);
    if (!it.hasNext()) return body;
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(body).sliced(last, match.capturedStart() - last);
        const QStringView barLine = match.capturedView(1);
        out += barLine;
        // The number's own bracket is dropped below, so it is written here after a repeat sign
        // whether or not the source had one.
        if (barLine == u":|") out += u'[';
        for (QChar c : match.capturedView(2)) {
            if (c != u'[') out += c;
        }
        last = match.capturedEnd();
    }
    out += QStringView(body).sliced(last);
    return out;
}

QString AbcPlaybackRepair::normalizeTieSpacing(const QString& body) {
    // Finds a hyphen set apart from its note by blanks and followed by another note. The second
    // note sits in a lookahead, so it is not consumed and can open the next match in a chain of
    // ties.
    static const QRegularExpression pattern = text::ecmaRegExp(
        u"((?:\\^{1,2}|_{1,2}|=)?)([a-gA-G][,']*)([0-9/]*)([ \\t]+)-([ \\t]*)"
        u"(?=(?:\\^{1,2}|_{1,2}|=)?([a-gA-G][,']*))");
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(body);
    while (it.hasNext()) {
        const auto match = it.next();
        // A tie joins equal pitches, so other hyphens stay untouched. `last` does not move here,
        // and the skipped text is copied along with the next stretch. Accidentals are left out of
        // the comparison.
        if (match.capturedView(2) != match.capturedView(6)) continue;
        out += QStringView(body).sliced(last, match.capturedStart() - last);
        // Pulls the hyphen up to its note and keeps the blanks after it, so "c2 - c" becomes
        // "[RVR]c2- c".
        out += QStringLiteral("[RVR]");
        out += match.capturedView(1);
        out += match.capturedView(2);
        out += match.capturedView(3);
        out += u'-';
        out += match.capturedView(5);
        last = match.capturedEnd();
    }
    if (last == 0) return body;
    out += QStringView(body).sliced(last);
    return out;
}

// Looks for a meter that suits the bars better than the one behind barQuarters. A declared meter
// is returned as it stands once enough bars fit it; without one, only 3/4 and 6/8 are considered,
// and the spacing of the notes decides between them. nullopt means there is no correction to make.
std::optional<QString> AbcPlaybackRepair::correctedMeter(const QString& body,
                                                         const nlohmann::ordered_json& structure,
                                                         const std::optional<QString>& declared,
                                                         double barQuarters) {
    const std::vector<Bar> bars = writtenBars(structure);
    const std::vector<const Bar*> written = lastPlayings(bars);
    if (written.size() < 8) return std::nullopt;

    // 3/4 and 6/8 both last three quarters, so one candidate length covers the two undeclared
    // cases.
    double candidate = 3.0;
    if (declared) {
        static const QRegularExpression meterText = text::ecmaRegExp(u"^(\\d{1,2})/(2|4|8|16)$");
        const auto match = meterText.match(*declared);
        if (!match.hasMatch()) return std::nullopt;
        // "6/8" gives 4 * 6 / 8 = 3 quarters. Declared text in any other form, such as "C", has
        // already ended the search.
        candidate = 4.0 * match.capturedView(1).toInt() / match.capturedView(2).toInt();
    }
    if (candidate == 0) return std::nullopt;
    const bool sameLength = near(barQuarters, candidate);
    if (!declared && sameLength) return std::nullopt;
    // When the lengths differ, a single bar that is full under the present meter is enough to keep
    // it. When they agree, the declared meter can still replace one of equal length, as 6/8 for
    // 3/4.
    if (!sameLength && std::any_of(written.begin(), written.end(),
                                   [&](const Bar* bar) { return isFull(*bar, barQuarters); })) {
        return std::nullopt;
    }

    std::vector<const Bar*> fitting;
    for (const Bar* bar : written) {
        if (near(candidate, bar->length())) fitting.push_back(bar);
    }
    const double count = static_cast<double>(fitting.size());
    // Of 12 written bars at least 10 must fit, since 0.8 * 12 is 9.6; of 8, all must.
    if (fitting.size() < 8 || count < 0.8 * static_cast<double>(written.size())) {
        return std::nullopt;
    }
    if (declared) return declared;

    int threeFour = 0;
    int sixEight = 0;
    for (const Bar* bar : fitting) {
        const std::vector<double> blanks = blankPositions(body, *bar);
        // Blanks after the first and second quarter show three beats, and a lone blank after 1.5
        // quarters shows two groups of three eighths.
        if (blanks.size() == 2 && near(1.0, blanks[0]) && near(2.0, blanks[1])) ++threeFour;
        if (blanks.size() == 1 && near(1.5, blanks[0])) ++sixEight;
    }
    // Three bars must show one grouping and none the other; mixed spacing gives no answer.
    if (threeFour >= 3 && sixEight == 0) return QStringLiteral("3/4");
    if (sixEight >= 3 && threeFour == 0) return QStringLiteral("6/8");
    return std::nullopt;
}

QString AbcPlaybackRepair::repairBars(const QString& body, const nlohmann::ordered_json& structure,
                                      AbcRepairTags& tags, double barQuarters,
                                      double unitQuarters) {
    const std::vector<Bar> bars = writtenBars(structure);
    if (bars.size() < 3) return body;
    std::vector<Edit> edits;
    const auto full = [&](const Bar& bar) { return isFull(bar, barQuarters); };

    // A bar is only judged with a neighbour on each side, so the first and last bar are not mended
    // here.
    for (std::size_t i = 1; i + 1 < bars.size(); ++i) {
        const Bar& b = bars[i];
        const Bar& prev = bars[i - 1];
        const Bar& next = bars[i + 1];
        // The full bar before places the fault in b itself, and adjacency rules out bars that meet
        // only through a jump or a change of section or part.
        if (full(b) || !full(prev) || !adjacent(prev, b) || !adjacent(b, next)) continue;
        const QStringView text = barText(body, b);
        const Event& last = b.events.back();

        // A missing bar line, or one written a note early.
        if (isPlain(text) && b.length() > barQuarters + kTolerance) {
            // A bar line can only go where an event starts exactly one bar length into b; a note
            // held across that point leaves no such place.
            const auto split =
                std::find_if(b.events.begin() + 1, b.events.end(),
                             [&](const Event& e) { return near(barQuarters, e.start - b.time()); });
            // In bars of 4 quarters, a bar of 8 before a full one lacks a line. A bar of 5
            // followed by one of 3 and then a full one has its line in the wrong place.
            const bool doubled = full(next) && near(2 * barQuarters, b.length());
            const bool paired = i + 2 < bars.size() && full(bars[i + 2]) &&
                                adjacent(next, bars[i + 2]) &&
                                near(2 * barQuarters, b.length() + next.length());
            if (split != b.events.end() && (doubled || paired)) {
                const QStringView gap =
                    textBetween(body, last.tokenEnd, next.events.front().tokenAt);
                const qsizetype checkedEnd = doubled ? last.tokenEnd : next.events.back().tokenEnd;
                // An accidental holds until the next bar line, so moving or adding a line could
                // change the pitch of later notes. For a pair, both bars are checked.
                const bool noAccidentals =
                    !hasAccidentalSign(textBetween(body, b.events.front().tokenAt, checkedEnd));
                if (noAccidentals && (doubled || (isPlain(barText(body, next)) &&
                                                  singleBarLinePattern().match(gap).hasMatch()))) {
                    edits.push_back({split->tokenAt, split->tokenAt, QStringLiteral("|[RVR]")});
                    if (doubled) {
                        tags.add(Tag::missingBarline);
                    } else {
                        // The old line is replaced by a blank once the new one stands at the
                        // split, so the notes after the split join the next bar. The pattern
                        // matched above ensures that gap holds a "|".
                        const qsizetype barLine = last.tokenEnd + gap.indexOf(u'|');
                        edits.push_back({barLine, barLine + 1, QStringLiteral(" ")});
                        tags.add(Tag::shiftedBarline);
                        ++i;  // the bar after it is already mended
                    }
                    continue;
                }
            }
        }

        // The length repairs below need the bar after to be full as well, or the time might belong
        // there.
        if (!full(next)) continue;
        const double missing = barQuarters - b.length();
        // In a bar of 4 quarters, one that lasts 3 is filled up, while one that lasts 1.5 lacks
        // more than half and is left alone.
        if (missing >= 0.498 && missing <= barQuarters / 2 + kTolerance) {
            if (hasTuplet(text) || endsInBrokenRhythm(last.abcText) ||
                !safeEnd(body, last.tokenEnd)) {
                continue;
            }
            if (auto edit = fillGap(body, b.events, missing, unitQuarters)) {
                edits.push_back(std::move(*edit));
                tags.add(Tag::interiorShortBar);
            }
        } else if (missing < -kTolerance) {
            const std::optional<std::size_t> k = provenLongIndex(b, bars, barQuarters);
            if (!k || !isPlain(text) || !safeEnd(body, last.tokenEnd)) continue;
            const Event& note = b.events[*k];
            // `missing` is negative here, so the sum shortens the note: in a bar of 5 where 4 are
            // due, a proven note of 2 becomes 1.
            if (auto edit = resize(note, body, duration(note) + missing, unitQuarters)) {
                edits.push_back(std::move(*edit));
                tags.add(Tag::provenLongNote);
            }
        }
    }
    // The name is qualified because argument lookup on std::vector would bring in std::apply too.
    return detail::playback_repair::apply(body, edits);
}

// Makes the pickup at the start and the closing bar add up to one bar, by changing the end of the
// closing bar. With 4 quarters to a bar, a pickup of 1 and a tail of 2, the end gains 1 quarter.
QString AbcPlaybackRepair::repairPickupTail(const QString& body,
                                            const nlohmann::ordered_json& structure,
                                            AbcRepairTags& tags, double barQuarters,
                                            double unitQuarters) {
    const Json& grid = PlaybackMap::barGrid(structure);
    if (grid.size() < 3) return body;
    const BarView first(grid.front());
    const BarView closingBar(grid.back());
    // Only a first bar whose origin lies before zero counts as a pickup; otherwise there is
    // nothing to balance.
    if (first.origin() >= -kTolerance) return body;
    const double pickup = first.end() - first.start();
    const double tail = closingBar.end() - closingBar.origin();
    const double missing = barQuarters - tail - pickup;
    if (near(0, missing)) return body;

    const std::vector<Event> all = events(structure);
    if (all.empty()) return body;
    const Event& last = all.back();
    if (!safeEnd(body, last.tokenEnd)) return body;
    // The search can't fail, since the last event matches itself, so `closing` holds at least one
    // event as fillGap requires.
    const auto from = std::find_if(all.begin(), all.end(),
                                   [&](const Event& e) { return e.writtenBar == last.writtenBar; });
    const std::vector<Event> closing(from, all.end());

    std::optional<Edit> edit;
    if (missing > 0) {
        edit = fillGap(body, closing, missing, unitQuarters);
    } else if (isPlain(textBetween(body, closing.front().tokenAt, last.tokenEnd))) {
        edit = resize(last, body, duration(last) + missing, unitQuarters);
    }
    if (!edit) return body;
    tags.add(Tag::pickupTail);
    return detail::playback_repair::apply(body, std::vector<Edit>{*edit});
}

// Makes the bar before a repeat jump and the pickup it jumps to add up to one bar. The jumps are
// keyed by the source indices of the two bars, and their flag is passed on as the first-ending
// case. The pickup is left alone and the tail changes.
QString AbcPlaybackRepair::repairRepeatPickups(const QString& body,
                                               const nlohmann::ordered_json& structure,
                                               const AbcRepeatJumps& jumps, AbcRepairTags& tags,
                                               double barQuarters, double unitQuarters) {
    const std::vector<Bar> bars = writtenBars(structure);
    std::vector<Edit> edits;
    for (std::size_t i = 1; i + 2 < bars.size(); ++i) {
        const Bar& tail = bars[i];
        const Bar& pickup = bars[i + 1];
        const Bar& after = bars[i + 2];
        const auto jump = jumps.find({tail.sourceIndex(), pickup.sourceIndex()});
        if (jump == jumps.end()) continue;
        // The written numbers run on through the jump, while the source index has to step by 2
        // from the pickup to the bar after it.
        if (pickup.writtenBar != tail.writtenBar + 1 || after.writtenBar != pickup.writtenBar + 1 ||
            after.sourceIndex() != pickup.sourceIndex() + 2) {
            continue;
        }
        // With 4 quarters to a bar and a unit of 0.5, a pickup of 0.5 to 2 quarters is accepted
        // between full bars, and the tail may be at most a full bar.
        if (!isFull(bars[i - 1], barQuarters) || !isFull(after, barQuarters) ||
            tail.length() > barQuarters + kTolerance ||
            pickup.length() < unitQuarters - kTolerance ||
            pickup.length() > barQuarters / 2 + kTolerance) {
            continue;
        }
        if (std::all_of(pickup.events.begin(), pickup.events.end(),
                        [](const Event& e) { return e.isRest; })) {
            continue;
        }
        const qsizetype marker =
            body.lastIndexOf(QStringLiteral("[RV:"), tail.events.front().tokenAt);
        if (marker < 0) continue;
        const double change = barQuarters - tail.length() - pickup.length();
        if (near(0, change)) continue;
        const qsizetype end = tail.events.back().tokenEnd;
        // The check starts at the marker, to take in signs ahead of the first note. Chords are
        // removed first because resize can handle them.
        if (!safeEnd(body, end) || !isPlain(withoutChords(textBetween(body, marker, end))))
            continue;

        // A full tail of 4 with a pickup of 1 gives -1 and is shortened; a tail of 2 with the same
        // pickup gives 1 and is filled.
        const std::optional<Edit> edit =
            change > 0 ? fillGap(body, tail.events, change, unitQuarters)
                       : shortenRepeatTail(tail, body, jump->second, change, unitQuarters);
        if (edit) {
            edits.push_back(*edit);
            tags.add(Tag::repeatPickup);
        }
    }
    return detail::playback_repair::apply(body, edits);
}

// Removes a stray > from a closing group such as "A>B/c/" when another bar has the same music
// without it. The sign makes the group 1.5 + 0.25 + 0.5 = 2.25 units long in place of 2, which is
// the quarter of a unit tested for below.
QString AbcPlaybackRepair::repairBrokenTail(const QString& body,
                                            const nlohmann::ordered_json& structure,
                                            AbcRepairTags& tags, double barQuarters,
                                            double unitQuarters) {
    static const QRegularExpression brokenGroup =
        text::ecmaRegExp(u"^[A-Ga-g]>[A-Ga-g]/[A-Ga-g]/$");
    const std::vector<Bar> bars = writtenBars(structure);
    std::vector<Edit> edits;
    for (const Bar& b : bars) {
        if (!near(barQuarters + unitQuarters / 4, b.length()) || b.events.size() < 3) continue;
        const Event& tailFirst = b.events[b.events.size() - 3];
        const qsizetype from = tailFirst.tokenAt;
        const qsizetype to = b.events.back().tokenEnd;
        const QString text = textBetween(body, from, to).toString();
        if (!brokenGroup.match(text).hasMatch()) continue;
        QString fixed = text;
        fixed.remove(u'>');
        const bool witnessed = std::any_of(bars.begin(), bars.end(), [&](const Bar& w) {
            return witnessesTail(body, w, b, tailFirst, fixed, barQuarters);
        });
        if (!witnessed) continue;
        // "A>B/c/" becomes "[RVR]A[RVR]B/c/". The last note gets no mark because it lasts half a
        // unit either way.
        edits.push_back(
            {from, to,
             QStringLiteral("[RVR]") + fixed.front() + QStringLiteral("[RVR]") + fixed.mid(1)});
    }
    if (edits.empty()) return body;
    tags.add(Tag::witnessedBrokenTail);
    return detail::playback_repair::apply(body, edits);
}

// Lengthens the last note of a bar before a repeat jump that falls half a quarter short in every
// one of its playings. Candidate chunks are gathered first; each is then mended in all its
// playings or in none.
QString AbcPlaybackRepair::repairRepeatedCadences(const QString& body,
                                                  const nlohmann::ordered_json& structure,
                                                  const AbcRepeatJumps& jumps, AbcRepairTags& tags,
                                                  double barQuarters, double unitQuarters) {
    if (jumps.empty()) return body;
    const std::vector<Bar> bars = writtenBars(structure);
    std::map<int, std::vector<std::size_t>> playings;
    std::vector<int> candidates;
    for (std::size_t j = 0; j < bars.size(); ++j) {
        playings[bars[j].sourceIndex()].push_back(j);
        if (j + 1 >= bars.size() || !isFull(bars[j + 1], barQuarters)) continue;
        const auto jump = jumps.find({bars[j].sourceIndex(), bars[j + 1].sourceIndex()});
        // Jumps flagged as first endings are left out, and a chunk is listed once however often it
        // jumps.
        if (jump != jumps.end() && !jump->second &&
            std::find(candidates.begin(), candidates.end(), bars[j].sourceIndex()) ==
                candidates.end()) {
            candidates.push_back(bars[j].sourceIndex());
        }
    }

    const auto mend = [&](std::size_t d) -> std::optional<Edit> {
        const Bar& bar = bars[d];
        // After the last bar played there is none to test, so the first bar of the tune takes its
        // place.
        const Bar& following = d + 1 < bars.size() ? bars[d + 1] : bars.front();
        const Event& last = bar.events.back();
        // The test for 0 comes first because bars[d - 1] is read right after it.
        if (d == 0 || !isFull(bars[d - 1], barQuarters) || !isFull(following, barQuarters) ||
            !near(0.5, barQuarters - bar.length()) || last.isRest || last.isTie ||
            duration(last) < 0.5 || !isPlain(barText(body, bar)) || !safeEnd(body, last.tokenEnd)) {
            return std::nullopt;
        }
        return resize(last, body, duration(last) + 0.5, unitQuarters);
    };

    std::vector<Edit> kept;
    for (int chunk : candidates) {
        const std::vector<std::size_t>& plays = playings[chunk];
        // A bar heard once has no second playing to bear out the fault.
        if (plays.size() < 2) continue;
        std::vector<Edit> chunkEdits;
        for (std::size_t d : plays) {
            std::optional<Edit> edit = mend(d);
            if (!edit) break;
            chunkEdits.push_back(std::move(*edit));
        }
        // Fewer edits than playings means that one could not be mended, so the edits of the whole
        // chunk are dropped.
        if (chunkEdits.size() != plays.size()) continue;
        kept.insert(kept.end(), chunkEdits.begin(), chunkEdits.end());
    }
    if (kept.empty()) return body;
    tags.add(Tag::repeatedShortCadence);
    return detail::playback_repair::apply(body, kept);
}

// Adds a missing "(3" to three short notes after a longer one, when another bar opens with the
// same figure written as a triplet. With a unit of 0.5, three notes of 0.25 last 0.75, and as a
// triplet 0.5, which brings the bar from 4.75 to 4.5 quarters.
QString AbcPlaybackRepair::repairMissingTriplet(const QString& body,
                                                const nlohmann::ordered_json& structure,
                                                AbcRepairTags& tags) {
    static const QRegularExpression tripletFigure =
        text::ecmaRegExp(u"[A-Ga-g][,']*2[()\\s]*\\(3(?:[A-Ga-g][,']*/){3}");
    // The white space asked for at the end keeps the pattern from taking the first three notes of
    // a longer run.
    static const QRegularExpression plainFigure =
        text::ecmaRegExp(u"[A-Ga-g][,']*2[()\\s]*(?:[A-Ga-g][,']*/){3}(?=\\s)");
    const std::vector<Bar> bars = writtenBars(structure);
    const bool witnessed = std::any_of(bars.begin(), bars.end(), [&](const Bar& bar) {
        return near(4.5, bar.length()) && tripletFigure
                                              .match(body, bar.events.front().tokenAt,
                                                     QRegularExpression::NormalMatch, kAnchored)
                                              .hasMatch();
    });
    if (!witnessed) return body;

    std::vector<Edit> edits;
    for (const Bar& b : bars) {
        if (!near(4.75, b.length()) || b.events.size() < 5) continue;
        const auto match = plainFigure.match(body, b.events.front().tokenAt,
                                             QRegularExpression::NormalMatch, kAnchored);
        // The figure was matched against the whole body, so it has to be checked that it ends
        // within this bar.
        if (!match.hasMatch() || match.capturedEnd() > b.events.back().tokenEnd) continue;
        // The text alone doesn't fix the lengths, so the events must confirm 1 quarter and three
        // times 0.25 under the unit in force.
        if (!near(1.0, duration(b.events[0])) || !near(0.25, duration(b.events[1])) ||
            !near(0.25, duration(b.events[2])) || !near(0.25, duration(b.events[3]))) {
            continue;
        }
        // The triplet sign alters the time of all three notes, so each gets its own mark: "c/d/e/"
        // becomes "(3[RVR]c/[RVR]d/[RVR]e/".
        edits.push_back({b.events[1].tokenAt, b.events[1].tokenAt, QStringLiteral("(3[RVR]")});
        edits.push_back({b.events[2].tokenAt, b.events[2].tokenAt, QStringLiteral("[RVR]")});
        edits.push_back({b.events[3].tokenAt, b.events[3].tokenAt, QStringLiteral("[RVR]")});
    }
    if (edits.empty()) return body;
    tags.add(Tag::missingShortTriplet);
    return detail::playback_repair::apply(body, edits);
}

}  // namespace reelvane::library
