/*
 * Turns an expanded tune body into timed events, bar boundaries, meter segments and tempo records
 * in one forward pass. The tokenizer hands over one token at a time and a single state object
 * applies it, so order matters: fields, tuplet marks, grace groups and position markers change
 * what the next note becomes, and a note moves the played position on. That position stays
 * unrounded while event times are rounded. A bar line may still shorten a note of the bar it
 * closes. The result is moved out once, after the last token.
 */
#include "features/library/data/abc/abc_score_reader.h"

#include "core/audio/harmony_key.h"
#include "core/audio/musical_context.h"
#include "core/audio/tempo_policy.h"
#include "core/foundation/errors.h"
#include "core/foundation/rounding.h"
#include "core/foundation/text.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/abc_field_text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

// Semitones above C for an upper-case letter. B shares the default with every other character, so
// callers sort out the rests Z and X before they ask.
int semitoneOfLetter(char16_t upper) {
    switch (upper) {
        case u'C':
            return 0;
        case u'D':
            return 2;
        case u'E':
            return 4;
        case u'F':
            return 5;
        case u'G':
            return 7;
        case u'A':
            return 9;
        default:
            return 11;
    }
}

// Callers compare the result with the letter itself to tell c (octave 5) from C (octave 4).
char16_t upperLetter(char16_t letter) {
    return letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - 32) : letter;
}

// No accidental and a natural both give 0, so a caller has to test for None itself before it lets
// the result override the key.
int alterationOf(AbcAccidental accidental) {
    switch (accidental) {
        case AbcAccidental::DoubleSharp:
            return 2;
        case AbcAccidental::Sharp:
            return 1;
        case AbcAccidental::DoubleFlat:
            return -2;
        case AbcAccidental::Flat:
            return -1;
        default:
            return 0;
    }
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Key, meter, unit and tempo in force when a written chunk was first played; a repeat of the
// chunk restores them, so a key change at the end of a part does not leak into its repeat.
struct Snapshot {
    QString key;
    audio::KeyAccidentals signature;
    QString meter;
    double unit = 0.5;
    audio::AbcTempo tempo;
};

// Keeps a view of the body and a reference to the source, and barAccidentals_ holds views into the
// body, so both must outlive the object. It serves one tune: apply() for each token in body order,
// then finish() once, which empties it.
class ReaderState {
public:
    ReaderState(QStringView body, const AbcScoreSource& source);

    void apply(const AbcToken& token);
    AbcScoreReading finish() &&;

private:
    void positionMarker(const AbcToken& token);
    void inlineField(const AbcToken& token);
    void inlineMeter(QStringView value);
    void inlineTempo(QStringView value);
    void tuplet(const AbcToken& token);
    void graceMark(const AbcToken& token);
    void barLine();
    void noteOrChord(const AbcToken& token);
    double repairOverfullShortNoteRun();
    int alterationFor(const AbcNoteSpelling& note);
    std::vector<AbcGraceNote> chordNotes(const AbcToken& token);
    void setKey(const QString& key);
    void setMeter(const QString& meter);
    void recordTempo();
    double pulseForMeter();

    QStringView body_;
    const AbcScoreSource& source_;
    AbcScoreReading out_;

    // Played time in quarters, unrounded so that errors do not add up: after two triplet eighths
    // it rounds to 0.666667, where two rounded lengths would sum to 0.666666.
    double position_ = 0;
    double unit_;
    QString key_;
    audio::KeyAccidentals signature_;
    QString meter_;
    // After construction it changes only in setMeter(), together with meter_.
    double barLength_;
    // Alterations set in the current bar, keyed by the pitch as written, so ^F says nothing about
    // f.
    std::vector<std::pair<QStringView, int>> barAccidentals_;
    // Factor that a broken-rhythm mark leaves for the next note; 1 when there is none.
    double brokenCarry_ = 1;
    double tupletRatio_ = 1;
    // How many more notes, chords or rests tupletRatio_ applies to.
    double tupletRemaining_ = 0;
    std::optional<std::int64_t> currentTriplet_;
    std::int64_t tripletCounter_ = 0;
    std::optional<AbcTupletMark> currentTuplet_;
    std::int64_t tupletCounter_ = 0;
    // Index into out_.events; equal to its size while the bar has no event yet.
    std::size_t firstEventOfBar_ = 0;
    std::int64_t writtenBar_ = 0;
    std::int64_t chunk_ = 0;
    qsizetype markerEnd_ = 0;
    std::int64_t section_ = 0;
    std::optional<QString> partLabel_;
    audio::AbcTempo tempo_;
    // Keyed by chunk. An entry is written on the first visit and not changed afterwards.
    std::unordered_map<std::int64_t, Snapshot> snapshots_;
    bool repaired_ = false;
    qsizetype lastEventTokenEnd_ = 0;
    std::vector<AbcGraceNote> pendingGrace_;
    // Grace marks read since the last position marker: written ids count offsets as if the
    // groups were not there, as they were before grace groups were read.
    qsizetype graceMarkLength_ = 0;
    QString pendingGraceText_;
    /// The tuplet mark ("(3", "(5:4") read and not yet given to the event it stands before.
    QString pendingTupletMark_;

    // The pulse of a meter text and the normalized tempo are asked for at every marker; both
    // change rarely, so the last answer is kept.
    QString pulseMeter_;
    double pulse_ = 1;
    bool pulseKnown_ = false;
    std::optional<std::pair<audio::AbcTempo, double>> normalizedFor_;
    Json normalized_;
    QString meterUtf8Of_;
    std::string meterUtf8_;
};

ReaderState::ReaderState(QStringView body, const AbcScoreSource& source)
    : body_(body),
      source_(source),
      unit_(source.unit),
      key_(source.key),
      signature_(AbcTextPreparation::keySignature(source.key)),
      meter_(source.meterText),
      barLength_(4.0 * source.meter.numerator / source.meter.denominator),
      tempo_(source.tempo) {
    // Decides whether noteOrChord() looks for white space before an event; without an inline meter
    // the scan is skipped and the flag stays false.
    out_.hasInlineMeter = body.contains(u"[M:");
    out_.events.reserve(static_cast<std::size_t>(body.size() / 8));
    out_.barBoundaries.push_back(0);
    out_.meterSegments.push_back({0, barLength_, meter_});
    // Reads the meter and tempo members set above, and leaves a tempo record at position 0 even
    // before any marker.
    recordTempo();
}

void ReaderState::apply(const AbcToken& token) {
    switch (token.kind) {
        case AbcTokenKind::RepairMarker:
            // Stays set until the next stored event takes it, so one marker flags one event.
            if (source_.repairMarkersApply) repaired_ = true;
            break;
        case AbcTokenKind::PositionMarker:
            positionMarker(token);
            break;
        case AbcTokenKind::GraceMark:
            graceMark(token);
            break;
        case AbcTokenKind::InlineField:
            inlineField(token);
            break;
        case AbcTokenKind::Tuplet:
            tuplet(token);
            break;
        case AbcTokenKind::BarLine:
            barLine();
            break;
        case AbcTokenKind::Chord:
        case AbcTokenKind::Note:
            noteOrChord(token);
            break;
    }
}

void ReaderState::positionMarker(const AbcToken& token) {
    // A part label lasts as long as its section; a marker within the same section keeps it.
    if (token.section != section_) partLabel_.reset();
    markerEnd_ = token.end;
    graceMarkLength_ = 0;
    // On a first visit this stores the running values and nothing else changes. On a repeat
    // try_emplace leaves the old entry alone, and the values are put back from it below.
    const auto [it, inserted] =
        snapshots_.try_emplace(token.chunk, Snapshot{key_, signature_, meter_, unit_, tempo_});
    const Snapshot& snapshot = it->second;
    if (!inserted) {
        if (snapshot.key != key_) {
            key_ = snapshot.key;
            signature_ = snapshot.signature;
        }
        if (snapshot.meter != meter_) {
            setMeter(snapshot.meter);
            // Unlike an inline meter field, a restored meter adds a segment but no bar boundary.
            out_.meterSegments.push_back({round6(position_), barLength_, meter_});
        }
        unit_ = snapshot.unit;
        tempo_ = snapshot.tempo;
    }
    recordTempo();
    chunk_ = token.chunk;
    section_ = token.section;
}

void ReaderState::inlineField(const AbcToken& token) {
    // "[K:G % moved up]": the comment is no part of the value.
    const QString read =
        AbcFieldText::withoutComment(body_.mid(token.valueStart, token.valueEnd - token.valueStart));
    // A view into `read`, which therefore has to live as long as the switch.
    const QStringView value = read;
    switch (token.fieldLetter) {
        case u'K':
            // A field that only names a clef ("[K:bass]", "K:clef=alto") changes how the staff
            // is written, not what it plays: the key and the bar's accidentals stay.
            if (audio::HarmonyKey::namesOnlyAbcClef(value)) break;
            setKey(text::trim(value));
            // Done here and not in setKey(), which returns early when the key is unchanged:
            // restating the key still cancels the bar's accidentals.
            barAccidentals_.clear();
            break;
        case u'M':
            inlineMeter(value);
            break;
        case u'Q':
            inlineTempo(value);
            break;
        case u'L':
            // "1/8" gives 0.5 quarters. Unreadable text also gives 0.5, and the result is held
            // between 0.03125 and 8.
            unit_ = AbcTextPreparation::parseDefaultLength(value.toString());
            break;
        case u'P':
            partLabel_ = text::trim(value);
            break;
        default:
            break;
    }
}

void ReaderState::inlineMeter(QStringView value) {
    // Comes first because it may throw, and because the segment below takes the bar length and
    // text it sets.
    setMeter(normalizeMeterText(value));
    // Written right after a bar line, a meter field adds the same position a second time.
    out_.barBoundaries.push_back(round6(position_));
    out_.meterSegments.push_back({round6(position_), barLength_, meter_});
    recordTempo();
}

void ReaderState::inlineTempo(QStringView value) {
    audio::AbcTempo parsed = audio::AbcTempo::parse(value);
    if (parsed.value()) {
        tempo_ = std::move(parsed);
        recordTempo();
        return;
    }
    // The tempo in force stays; the record keeps the text that could not be read.
    const std::string raw = utf8(value.toString());
    Json record = Json::object();
    record["start_quarter"] = position_;
    record["source_q_raw"] = raw;
    record["status"] = "INVALID_INLINE_Q_KEPT_PREVIOUS";
    // Converted to quarters per minute: 80 beats of 3/8 give 80 * 4 * 3 / 8 = 120.
    if (tempo_.value()) {
        record["source_quarter_bpm"] = ((*tempo_.value() * 4) * tempo_.unitNumerator()) /
                                       static_cast<double>(tempo_.unitDenominator());
    } else {
        record["source_quarter_bpm"] = nullptr;
    }
    // Stays one quarter when the meter text has no usable digits.
    double pulse = 1;
    if (const auto digits = audio::detail::matchMeterDigits(meter_);
        digits && digits->numerator && digits->denominator) {
        pulse = audio::MusicalContext::tempoPulseQuarters(source_.rhythm, *digits->numerator,
                                                          *digits->denominator);
    }
    const Json normalized = tempo_.normalize(pulse);
    // Copied after the fields above, so an entry of the same name replaces theirs; invalid_q_raw
    // is set last and cannot be replaced.
    for (const auto& [key, entry] : normalized.items()) record[key] = entry;
    record["invalid_q_raw"] = raw;
    out_.tempoRecords.push_back(std::move(record));
}

void ReaderState::tuplet(const AbcToken& token) {
    const AbcTupletNumbers numbers = readTuplet(body_.mid(token.start, token.end - token.start));
    const int p = numbers.p;
    double q = 2;
    if (numbers.fieldCount >= 2 && numbers.q) {
        q = *numbers.q;
    } else if (p == 2 || p == 4 || p == 8) {
        q = 3;
    } else if (p == 3 || p == 6) {
        q = 2;
    } else {
        // 5, 7 and 9 follow the tune's own meter, not a later inline change.
        const audio::Meter& meter = source_.meter;
        // "(5" gets q 3 in 6/8, five notes in the time of three, and q 2 in 4/4.
        q = meter.denominator == 8 && meter.numerator % 3 == 0 ? 3 : 2;
    }
    const double r = numbers.fieldCount == 3 && numbers.r ? *numbers.r : p;
    pendingTupletMark_ = body_.mid(token.start, token.end - token.start).toString();
    // For "(3" this is 2/3, so an eighth of 0.5 quarters lasts 0.333333.
    tupletRatio_ = q / p;
    tupletRemaining_ = r;
    // q plays no part in this test. Just one of the two marks is set, each from its own counter,
    // so a number is unique only among marks of its kind.
    if (p == 3 && r == 3) {
        currentTriplet_ = ++tripletCounter_;
        currentTuplet_.reset();
    } else {
        currentTriplet_.reset();
        currentTuplet_ = AbcTupletMark{++tupletCounter_, p, q, r};
    }
}

// The group's notes wait for the next event. An accidental written in the group holds for its
// note only; the others take the key signature, as the transposer reads them.
void ReaderState::graceMark(const AbcToken& token) {
    graceMarkLength_ += token.end - token.start;
    // In a grace mark the token's chunk is the index into graceGroups. The mark's length is added
    // before this check, so chunk offsets stay right even when the number has no group.
    if (token.chunk < 0 || static_cast<std::size_t>(token.chunk) >= source_.graceGroups.size()) {
        return;
    }
    const QString& group = source_.graceGroups[static_cast<std::size_t>(token.chunk)];
    AbcNoteSpelling note;
    for (qsizetype at = 0; at < group.size();) {
        // The offsets in `note` count within the group here, not within body_, so alterationFor()
        // must not be given this note. A character that starts no note is stepped over.
        const qsizetype end = readNoteSpelling(group, at, note);
        if (end < 0) {
            ++at;
            continue;
        }
        at = end;
        const char16_t upper = upperLetter(note.letter);
        if (upper == u'Z' || upper == u'X') continue;
        AbcGraceNote grace;
        grace.step = upper;
        grace.octave = (note.letter == upper ? 4 : 5) + note.octaveShift;
        grace.accidental = note.accidental;
        grace.alter = note.accidental != AbcAccidental::None
                          ? alterationOf(note.accidental)
                          : signature_.forLetter(static_cast<char>(upper));
        // C in octave 4 gives 12 * 4 + 0 + 0 + 12 = 60, middle C; ^c gives 60 + 0 + 1 + 12 = 73.
        // The clamp keeps extreme octave shifts within the MIDI range.
        grace.pitch =
            std::clamp(12 * grace.octave + semitoneOfLetter(upper) + grace.alter + 12, 0, 127);
        grace.duration = round6(unit_ * note.length.multiplier());
        pendingGrace_.push_back(grace);
    }
    // Several groups before one note are joined, as in "{g}{a}".
    if (!pendingGrace_.empty()) pendingGraceText_ += u'{' + group + u'}';
}

void ReaderState::barLine() {
    // Runs first: the repair needs the start index of the bar being closed, and the boundary must
    // fall where the shortened bar ends.
    position_ -= repairOverfullShortNoteRun();
    out_.barBoundaries.push_back(round6(position_));
    firstEventOfBar_ = out_.events.size();
    barAccidentals_.clear();
    // The tuplet's ratio and remaining count are left alone, so notes of a tuplet that runs over
    // the bar line are still scaled but carry no number.
    currentTriplet_.reset();
    currentTuplet_.reset();
    ++writtenBar_;
}

// A bar overfull by exactly half a unit, where a unit note follows three half-unit notes, is
// read as a halved note written without its slash ("A/B/c/ d" meaning "A/B/c/d/").
double ReaderState::repairOverfullShortNoteRun() {
    auto& events = out_.events;
    // Below this the 0.002 tolerance could not tell a unit from its half. The negated comparison
    // also turns away NaN.
    if (events.size() <= firstEventOfBar_ || !(unit_ > 0.001)) return 0;
    const double half = unit_ / 2;
    // In 2/4 with unit 0.5, "A B A/B/c/d" lasts 2.25 against a bar of 2: overfull by 0.25, exactly
    // half a unit, so d is cut to 0.25.
    const double overfull = position_ - events[firstEventOfBar_].start - barLength_;
    if (!(std::abs(overfull - half) <= 0.002)) return 0;
    auto isUnit = [&](const AbcScoreEvent& e) {
        return std::abs(e.duration - unit_) <= 0.002 && !e.abcTextHasSlash(body_);
    };
    // The slash must stand in the text: a note that is short only because of a broken-rhythm mark
    // does not count.
    auto isHalf = [&](const AbcScoreEvent& e) {
        return std::abs(e.duration - half) <= 0.002 && e.abcTextHasSlash(body_);
    };
    // Starts at the bar's fourth event so that the three before it belong to the same bar. The
    // first match ends the search.
    for (std::size_t i = firstEventOfBar_ + 3; i < events.size(); ++i) {
        if (!isUnit(events[i]) || !isHalf(events[i - 1]) || !isHalf(events[i - 2]) ||
            !isHalf(events[i - 3])) {
            continue;
        }
        events[i].duration = round6(half);
        events[i].slashAppended = true;
        // Later events of the bar were placed after the long note, so they move back by what it
        // lost; the caller does the same with position_.
        for (std::size_t j = i + 1; j < events.size(); ++j) {
            events[j].start = round6(events[j].start - half);
        }
        return half;
    }
    return 0;
}

int ReaderState::alterationFor(const AbcNoteSpelling& note) {
    const QStringView written = body_.mid(note.pitchStart, note.pitchEnd - note.pitchStart);
    if (note.accidental != AbcAccidental::None) {
        const int alteration = alterationOf(note.accidental);
        for (auto& entry : barAccidentals_) {
            // A later accidental on the same written pitch replaces the earlier one. A natural is
            // stored as 0 and so overrides a sharp or flat of the key.
            if (entry.first == written) {
                entry.second = alteration;
                return alteration;
            }
        }
        barAccidentals_.emplace_back(written, alteration);
        return alteration;
    }
    for (const auto& entry : barAccidentals_) {
        if (entry.first == written) return entry.second;
    }
    return signature_.forLetter(static_cast<char>(upperLetter(note.letter)));
}

// The notes of a chord after its first (the token's value), which the event plays: each spelled
// as the bar reads it. Their accidentals hold for the rest of the bar like any others.
std::vector<AbcGraceNote> ReaderState::chordNotes(const AbcToken& token) {
    std::vector<AbcGraceNote> notes;
    // Cut only at the end, not at the start, so that the offsets readNoteSpelling() returns are
    // offsets into body_, as alterationFor() needs.
    const QStringView inner = body_.first(token.valueEnd);
    AbcNoteSpelling note;
    for (qsizetype at = token.valueStart; at < token.valueEnd;) {
        const qsizetype end = readNoteSpelling(inner, at, note);
        if (end < 0) {
            ++at;
            continue;
        }
        at = end;
        const char16_t upper = upperLetter(note.letter);
        if (upper == u'Z' || upper == u'X') continue;
        const int alteration = alterationFor(note);
        AbcGraceNote other;
        other.step = upper;
        other.octave = (note.letter == upper ? 4 : 5) + note.octaveShift;
        other.accidental = note.accidental;
        other.alter = alteration;
        other.pitch =
            std::clamp(12 * other.octave + semitoneOfLetter(upper) + alteration + 12, 0, 127);
        // The duration is still 0 here; noteOrChord() fills it in once the chord's length is
        // known.
        notes.push_back(other);
    }
    return notes;
}

void ReaderState::noteOrChord(const AbcToken& token) {
    const AbcNoteSpelling& note = token.note;
    const bool chord = token.kind == AbcTokenKind::Chord;
    const char16_t upper = upperLetter(note.letter);
    const bool rest = upper == u'Z' || upper == u'X';
    const int octave = (note.letter == upper ? 4 : 5) + note.octaveShift;
    int alteration = 0;
    std::vector<AbcGraceNote> others;
    if (!rest) {
        // Only the event just before counts, and it must match in letter and octave. The borrowed
        // value does not enter barAccidentals_, so in "^F2-|F2 F" the last F follows the key
        // again.
        const AbcScoreEvent* tiedFrom = out_.events.empty() ? nullptr : &out_.events.back();
        if (note.accidental == AbcAccidental::None && tiedFrom && tiedFrom->isTie &&
            !tiedFrom->isRest && tiedFrom->step == upper && tiedFrom->octave == octave) {
            // A tie holds its pitch, across a bar line too ("^F2-|F2" is one F sharp).
            alteration = tiedFrom->alter;
        } else {
            alteration = alterationFor(note);
        }
        // After the first note's own lookup, so that accidentals take effect in the order written:
        // in "[^FAF]" the second F is sharp too.
        if (chord) others = chordNotes(token);
    }

    // A whole-bar rest ("Z", "X") counts in bars, every other token in units.
    const bool barRest = note.letter == u'Z' || note.letter == u'X';
    // "Z2" in 3/4 lasts 3 * 2 = 6 quarters, while "z2" with unit 0.5 lasts 1.
    double length = (barRest ? barLength_ : unit_) * note.length.multiplier();
    // The first note's length and the chord's multiply: "[A2c2]2" lasts 2 * 2 = 4 units.
    if (chord) length *= token.chordLength.multiplier();
    std::optional<std::int64_t> triplet;
    std::optional<AbcTupletMark> tuplet;
    if (tupletRemaining_ >= 1) {
        length *= tupletRatio_;
        // A chord in a plain triplet is shortened like the rest but gets no triplet number; other
        // tuplets mark their chords as well.
        if (!chord) triplet = currentTriplet_;
        tuplet = currentTuplet_;
    }
    // The carry is used up before this note's own mark sets a new one, so a note between two marks
    // gets both factors: with unit 0.5, "A>B>c" gives 0.75, 0.5 * 0.5 * 1.5 = 0.375 and 0.25.
    length *= brokenCarry_;
    brokenCarry_ = 1;
    if (note.broken != 0) {
        // Each pair adds up to 2, so the two notes together keep their length. A count other than
        // 2 is read as a single mark.
        const double longer = note.brokenCount == 2 ? 1.75 : 1.5;
        const double shorter = note.brokenCount == 2 ? 0.25 : 0.5;
        length *= note.broken == u'>' ? longer : shorter;
        brokenCarry_ = note.broken == u'>' ? shorter : longer;
    }
    if (tupletRemaining_ > 0) tupletRemaining_ -= 1;
    // A note without length stores no event. It has used up its tuplet place and the broken-rhythm
    // carry, but waiting grace notes and the tuplet mark go to the next event.
    if (!(length > 0)) return;

    AbcScoreEvent event;
    event.isRest = rest;
    event.isChord = chord;
    for (AbcGraceNote& other : others) other.duration = round6(length);
    event.chordNotes = std::move(others);
    event.step = upper;
    event.accidental = note.accidental;
    event.alter = alteration;
    event.octave = octave;
    if (!rest) {
        event.pitch =
            std::clamp(12 * event.octave + semitoneOfLetter(upper) + alteration + 12, 0, 127);
    }
    if (out_.hasInlineMeter) {
        const QStringView gap = body_.mid(lastEventTokenEnd_, token.start - lastEventTokenEnd_);
        event.whiteSpaceBefore = std::any_of(
            gap.begin(), gap.end(), [](QChar c) { return text::isEcmaWhiteSpace(c.unicode()); });
    }
    lastEventTokenEnd_ = token.end;
    event.start = round6(position_);
    event.duration = round6(length);
    event.tokenStart = token.start;
    event.tokenEnd = token.end;
    event.triplet = triplet;
    event.tuplet = tuplet;
    event.repaired = repaired_;
    event.writtenBar = writtenBar_;
    event.chunk = chunk_;
    // With a marker ending at 20, a grace mark "[RVO:0]" of 7 characters and the note at 27, the
    // offset is 0, as if the group were not there.
    event.chunkOffset = token.start - markerEnd_ - graceMarkLength_;
    event.section = section_;
    event.partLabel = partLabel_;
    event.key = key_;
    event.meter = meter_;
    // The tie sign must follow the token directly. For a chord, a tie on its first note inside the
    // brackets counts too.
    event.isTie = (token.end < body_.size() && body_[token.end] == u'-') ||
                  (chord && token.chordFirstNoteTied);
    event.graceNotes = std::move(pendingGrace_);
    event.graceText = std::move(pendingGraceText_);
    event.tupletMark = std::move(pendingTupletMark_);
    // A moved-from container holds an unspecified value, so the three are emptied explicitly
    // before the next event collects its own.
    pendingGrace_.clear();
    pendingGraceText_.clear();
    pendingTupletMark_.clear();
    out_.events.push_back(std::move(event));

    position_ += length;
    repaired_ = false;
    // Written as a negated comparison so that a NaN position fails too.
    if (!(position_ <= AbcCompileLimits::maxPlayedQuarters)) {
        throw FormatException(AbcCompileLimits::tooLongMessage);
    }
}

void ReaderState::setKey(const QString& key) {
    if (key == key_) return;
    key_ = key;
    signature_ = AbcTextPreparation::keySignature(key_);
}

void ReaderState::setMeter(const QString& meter) {
    // Parsed before anything is assigned: if the text is unreadable and this throws, meter_ and
    // barLength_ still agree.
    const auto pair = AbcTextPreparation::parseMeter(meter);
    meter_ = meter;
    barLength_ = 4.0 * pair.numerator / pair.denominator;
}

double ReaderState::pulseForMeter() {
    // The rhythm is fixed for the whole pass, so the meter text alone identifies the answer.
    // pulseKnown_ keeps the initial pulse from passing for one.
    if (!pulseKnown_ || pulseMeter_ != meter_) {
        pulse_ = audio::TempoPolicy::pulseFor(source_.rhythm, meter_);
        pulseMeter_ = meter_;
        pulseKnown_ = true;
    }
    return pulse_;
}

void ReaderState::recordTempo() {
    const double pulse = pulseForMeter();
    // Both tempo and pulse must match, since a meter change can alter the pulse while the tempo
    // stays the same.
    if (!normalizedFor_ || normalizedFor_->second != pulse || !(normalizedFor_->first == tempo_)) {
        normalized_ = tempo_.normalize(pulse);
        normalizedFor_.emplace(tempo_, pulse);
    }
    Json record(Json::value_t::object);
    auto& members = record.get_ref<Json::object_t&>();
    members.reserve(normalized_.size() + 2);
    // Appends straight to the ordered object's underlying vector, which skips the search for an
    // existing key. The names must therefore differ from those in normalized_, or the record would
    // hold a key twice.
    members.emplace_back("start_quarter", position_);
    if (meterUtf8Of_ != meter_) {
        meterUtf8_ = utf8(meter_);
        meterUtf8Of_ = meter_;
    }
    members.emplace_back("meter", meterUtf8_);
    for (const auto& member : normalized_.get_ref<const Json::object_t&>()) {
        members.push_back(member);
    }
    out_.tempoRecords.push_back(std::move(record));
}

// Grace notes left over in a tune without a single event are dropped, as there is nothing to
// attach them to.
AbcScoreReading ReaderState::finish() && {
    // A group that ends the tune has no note to lead into: it stays with the last note, after
    // it, as it was written.
    if (!pendingGrace_.empty() && !out_.events.empty()) {
        out_.events.back().graceNotesAfter = std::move(pendingGrace_);
        out_.events.back().graceTextAfter = std::move(pendingGraceText_);
    }
    out_.position = position_;
    out_.barLength = barLength_;
    return std::move(out_);
}

}  // namespace

QString normalizeMeterText(QStringView text) {
    const QString trimmed = text::trim(text);
    // Meters are compared as text when a chunk repeats, so different spellings are brought to one
    // form: "C" becomes "4/4" and "6 / 8" becomes "6/8".
    if (trimmed == u"C") return QStringLiteral("4/4");
    if (trimmed == u"C|") return QStringLiteral("2/2");
    QString out;
    out.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (!text::isTrimSpace(c.unicode())) out.append(c);
    }
    return out;
}

AbcScoreReading AbcScoreReader::read(QStringView body, const AbcScoreSource& source) {
    ReaderState state(body, source);
    AbcTokenizer tokenizer(body);
    while (const std::optional<AbcToken> token = tokenizer.next()) state.apply(*token);
    // finish() can only be called on an rvalue, which makes it plain that the state is spent
    // afterwards.
    return std::move(state).finish();
}

}  // namespace reelvane::library
