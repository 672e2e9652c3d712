/*
 * Turns the playback maps of a set's tunes into one score document laid out on a single time line
 * in quarters. Each map's events are read, given numbered-notation texts and cut into values a
 * staff can draw; every repeat of every entry then becomes a section, its events shifted to where
 * the set has got to. The two asynchronous loaders fetch or enrich the maps one after another,
 * collect them in shared state and hand them to the same synchronous builder once the last has
 * answered. The document also carries a function that compiles a tempo map from those maps and
 * sections. The signatures condense the set, the repair choice and the harmony request into a
 * comparable text.
 */
#include "features/score/services/score_document_loader.h"

#include "core/accompaniment/pickup_transition.h"
#include "core/arrangement/set_tempo_map.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/harmony/harmony_models.h"
#include "features/library/data/abc/abc_part_structure.h"
#include "features/library/data/playback_map.h"
#include "features/score/domain/bar_accidentals.h"
#include "features/score/domain/numbered_notation.h"
#include "features/score/domain/score_chord_symbols.h"
#include "features/score/domain/score_document.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace reelvane::score {

namespace {

using Json = nlohmann::ordered_json;
using library::EventKey;
using library::MapKey;

// Tunes under this prefix get a hash of their ABC text in the signature.
const QLatin1String kUserPrefix("user-abc/");

// What a player reads when a tune's compiled score is not there: the title, not the file.
std::string missingScoreMessage(const QString& title) {
    return (QStringLiteral(u"找不到“") + title + QStringLiteral(u"”的谱面")).toStdString();
}

// An event of a tune as read from its map, in the tune's own quarters.
struct TuneEvent {
    ScoreEvent event;  // startQuarter and measureStartQuarter in tune quarters
    // Empty when the map's event names no meter; an empty value counts as different from a named
    // one when changes are looked for.
    std::optional<QString> meter;
    std::optional<QString> key;
};

// A list of grace notes under `key`; maps compiled before grace notes were kept have none.
std::vector<ScoreGraceNote> readGraceList(const Json& e, const char* key) {
    // A missing key and an empty list both give an empty result, so callers need only test for
    // emptiness.
    std::vector<ScoreGraceNote> notes;
    const Json* list = json::find(e, key);
    if (!list) return notes;
    using library::GraceKey;
    for (const Json& g : json::asArray(*list, key)) {
        json::asObject(g, key);
        // The written alteration may be fractional; it is rounded to whole semitones because a
        // drawn pitch holds an integer.
        notes.push_back(ScoreGraceNote{
            ScorePitch{static_cast<int>(json::getInt(g, GraceKey::midiPitch)),
                       json::getText(g, GraceKey::pitchStep),
                       static_cast<int>(json::getInt(g, GraceKey::pitchOctave)),
                       static_cast<int>(std::round(json::getNumber(g, GraceKey::pitchAlter))),
                       json::getText(g, GraceKey::accidentalSymbol)},
            json::getNumber(g, GraceKey::durationQuarter)});
    }
    return notes;
}

// The grace notes before an event and, on a tune's last event, a group after it.
void readGraceNotes(const Json& e, ScoreEvent& event) {
    event.graceNotes = readGraceList(e, EventKey::graceNotes);
    // The ABC text is read only along with notes, so an event without grace notes never carries a
    // stray text.
    if (!event.graceNotes.empty())
        event.graceAbcText = json::optText(e, EventKey::graceAbcText).value_or(QString());
    event.graceNotesAfter = readGraceList(e, EventKey::graceNotesAfter);
    if (!event.graceNotesAfter.empty())
        event.graceAbcTextAfter = json::optText(e, EventKey::graceAbcTextAfter).value_or(QString());
}

// Numbered pitches of grace notes joined by "/".
QString graceNumbers(const std::vector<ScoreGraceNote>& notes, const NumberedBasis& basis) {
    QStringList numbers;
    for (const ScoreGraceNote& grace : notes) {
        numbers.push_back(NumberedNotation::numberedPitch(grace.pitch.step, grace.pitch.octave,
                                                          grace.pitch.alter, basis));
    }
    // No grace notes give an empty text.
    return numbers.join(u'/');
}

/// The longest plain or dotted value (a whole down to a sixty-fourth) that fits in `quarters`.
double longestDrawableValue(double quarters) {
    // Tries 4, 2, 1 and so on down to 1/16 of a quarter, the dotted form first because it is the
    // longer. For 3.5 quarters, 6, 4 fail and dotted 2 fits, giving 3; for 2.5 the dotted 2 is too
    // long and plain 2 is returned. The small tolerance in the loop condition keeps the
    // sixty-fourth itself in range.
    for (double value = 4.0; value >= 1.0 / 16.0 - 1e-9; value /= 2.0) {
        if (1.5 * value <= quarters + 1e-6) return 1.5 * value;
        if (value <= quarters + 1e-6) return value;
    }
    // A remainder shorter than a sixty-fourth comes back whole, so a caller that subtracts the
    // result reaches zero.
    return quarters;
}

/// Whether a written value lies on the grid of sixty-fourths (no tuplet's).
bool onSixtyFourths(double quarters) {
    // One quarter holds 16 sixty-fourths: 0.75 gives 12 and is on the grid, while a triplet eighth
    // of 1/3 gives 5.33 and is not.
    return std::abs(quarters * 16.0 - std::round(quarters * 16.0)) < 0.001;
}

/// The lengths an event of `duration` quarters is drawn as, in order: the value itself where one
/// plain or dotted note shows it (or a tuplet's value), else the longest values that fit, tied.
std::vector<double> drawnLengths(double duration) {
    // A value off the grid is left in one piece, since cutting it into plain values would never
    // add up to it.
    if (!onSixtyFourths(duration)) return {duration};
    std::vector<double> lengths;
    double left = duration;
    // Takes the longest value each time: 2.5 becomes 2 and 0.5, and 5 becomes 4 and 1. The pieces
    // add up to the duration, which the caller relies on to move its position forward. A duration
    // of zero gives no pieces.
    while (left > 1e-6) {
        const double value = longestDrawableValue(left);
        lengths.push_back(value);
        left -= value;
    }
    return lengths;
}

/// The tuplet mark of an event ("tuplet": [number, p, q, r]); none where it is missing or
/// does not make sense (p notes in the time of q, 2 to 32 of each, for 1 to 64 notes).
std::optional<ScoreTuplet> readTuplet(const Json& e) {
    const auto found = e.find(EventKey::tuplet);
    // A malformed mark is treated as no mark, so the event is still read and only its tuplet is
    // lost.
    if (found == e.end() || !found->is_array() || found->size() != 4) return std::nullopt;
    for (const Json& value : *found)
        if (!value.is_number()) return std::nullopt;
    const double p = (*found)[1].get<double>();
    const double q = (*found)[2].get<double>();
    const double r = (*found)[3].get<double>();
    const auto whole = [](double value, double low, double high) {
        return value >= low && value <= high && value == std::floor(value);
    };
    // p and r must be whole, but q may be a fraction. The values are compared as doubles before
    // the casts, so nothing out of range is converted to int. For example [1, 3, 2, 3] passes, and
    // [1, 1, 2, 3] is refused because p is below 2.
    if (!whole(p, 2, 32) || !(q >= 1 && q <= 32) || !whole(r, 1, 64) || !(*found)[0].is_number_integer())
        return std::nullopt;
    return ScoreTuplet{(*found)[0].get<std::int64_t>(), static_cast<int>(p), q, static_cast<int>(r)};
}

/// The events as a staff draws them: a note held over a bar line is drawn to the line and tied
/// over into the next bar, and a value no single (dotted) note shows is drawn as tied notes
/// (a rest as rests). Bars are read from the events: a piece past its own bar takes the bar of
/// the next event where that bar starts at its line, else a bar as long as its own.
std::vector<TuneEvent> splitIntoDrawnValues(std::vector<TuneEvent> events) {
    // Needs the events in playing order, as the length of a following bar is taken from the next
    // event. For a note at 3 lasting 2 in a bar from 0 to 4, the first piece runs from 3 to 4,
    // tied, and the second from 4 to 5 in the bar starting at 4.
    std::vector<TuneEvent> drawn;
    drawn.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TuneEvent& whole = events[i];
        const double end = whole.event.startQuarter + whole.event.durationQuarter;
        double start = whole.event.startQuarter;
        double measureStart = whole.event.measureStartQuarter;
        double measureLength = whole.event.measureDurationQuarter;
        bool firstPiece = true;
        // An event with no length never enters the loop and so leaves no piece in the result.
        while (end - start > 1e-6) {
            // A bar line crossed (a bar the tune writes too long is one bar and keeps its
            // notes): the piece in it ends at the line. So does a rest or note that runs on
            // over bars no event starts in, such as a whole-bar rest ("Z") written after notes.
            double pieceEnd = end;
            // A bar length of zero must not cut: the piece would end where its bar begins, and the
            // position might never move on.
            if (measureLength > 1e-6 && measureStart + measureLength < end - 1e-6)
                pieceEnd = measureStart + measureLength;
            const std::vector<double> lengths = drawnLengths(pieceEnd - start);
            for (const double length : lengths) {
                // Every piece starts as a full copy of the event, pitches and texts included; only
                // what belongs to one end of the note is removed below.
                TuneEvent piece = whole;
                // The tuplet mark, the grace notes before the note and the change of numbered
                // basis belong to its beginning. Left on later pieces they would be shown again at
                // each tie.
                if (!firstPiece) {
                    piece.event.abcTupletMark.clear();
                    piece.event.graceNotes.clear();
                    piece.event.graceAbcText.clear();
                    piece.event.graceNumberedText.clear();
                    piece.event.numberedBasisChange.reset();
                }
                piece.event.startQuarter = start;
                piece.event.durationQuarter = length;
                piece.event.measureStartQuarter = measureStart;
                piece.event.measureDurationQuarter = measureLength;
                start += length;
                // Tested after the position has moved, and against the end of the whole event, not
                // of the bar, so the last piece in a bar still ties on when the note continues in
                // the next one.
                const bool last = end - start <= 1e-6;
                // Grace notes after the event wait for its final piece, which also keeps the
                // event's own tie. Earlier pieces get a drawn tie unless they are rests, and
                // `abcTied` is cleared on them because that tie is not written in the ABC.
                if (!last) {
                    piece.event.graceNotesAfter.clear();
                    piece.event.graceAbcTextAfter.clear();
                    piece.event.graceNumberedTextAfter.clear();
                    piece.event.tieToNext = !piece.event.isRest;
                    piece.event.abcTied = false;
                }
                firstPiece = false;
                drawn.push_back(std::move(piece));
            }
            // Reached with time left only when a bar line cut the event, so the next round needs
            // the start and length of the following bar.
            if (end - start > 1e-6) {
                const double nextStart = measureStart + measureLength;
                double nextLength = measureLength;
                // The bars the piece runs on into end where the next event's bar begins (or
                // where the tune ends).
                const double limit = i + 1 < events.size() ? events[i + 1].event.measureStartQuarter : end;
                // With bars of 4, a piece running past 4 and the next event's bar starting at 6,
                // the bar from 4 is shortened to 2 so that it ends where the next one begins. If
                // the next event's bar starts exactly at 4, its own length is used. After the last
                // event, the end of that event is the limit.
                if (i + 1 < events.size() &&
                    std::abs(events[i + 1].event.measureStartQuarter - nextStart) < 1e-6)
                    nextLength = events[i + 1].event.measureDurationQuarter;
                else if (limit > nextStart + 1e-6)
                    nextLength = std::min(nextLength, limit - nextStart);
                // Set only after the length is worked out, which still depends on the old bar.
                measureStart = nextStart;
                measureLength = nextLength;
            }
        }
    }
    return drawn;
}

/// The tune's events. Their numbered texts count from `basis`; with `followKey` (a basis chosen
/// automatically) an event in another key than the first event's counts from that key's tonic,
/// and the first event of each such run records the basis it changes to.
std::vector<TuneEvent> readEvents(const Json& events, const NumberedBasis& basis,
                                  const QString& basisText = {}, bool followKey = false) {
    std::vector<TuneEvent> read;
    read.reserve(events.size());
    // The key of the first event stands for the tune's own basis; events in that key count from
    // `basis`, whatever tonic the key names.
    std::optional<QString> firstKey;
    // Holds the tonic now counted from, empty for the tune's own basis. `shownBasis` holds the
    // text the reader last saw, and the two can differ: an empty tonic and a named one may show
    // the same text.
    QString currentBasis;
    QString shownBasis = basisText;
    NumberedBasis keyBasis = basis;
    for (const Json& e : events) {
        json::asObject(e, "event");
        TuneEvent tuneEvent;
        ScoreEvent& event = tuneEvent.event;
        event.startQuarter = json::getNumber(e, EventKey::startQuarter);
        event.durationQuarter = json::getNumber(e, EventKey::durationQuarter);
        const Json& midi = json::asArray(json::at(e, EventKey::midiPitches), EventKey::midiPitches);
        const Json& steps = json::asArray(json::at(e, EventKey::pitchSteps), EventKey::pitchSteps);
        const Json& octaves =
            json::asArray(json::at(e, EventKey::pitchOctaves), EventKey::pitchOctaves);
        const Json& alters =
            json::asArray(json::at(e, EventKey::pitchAlters), EventKey::pitchAlters);
        const Json& accidentals =
            json::asArray(json::at(e, EventKey::accidentalSymbols), EventKey::accidentalSymbols);
        const std::size_t count = midi.size();
        // Checked before any index is used, as the lists run in parallel and `midi` sets the
        // count. Longer lists are accepted and their surplus is ignored.
        if (steps.size() < count || octaves.size() < count || alters.size() < count ||
            accidentals.size() < count) {
            throw TypeError("event pitch lists shorter than \"midi_pitches\"");
        }
        event.pitches.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            event.pitches.push_back(ScorePitch{
                static_cast<int>(json::asInt(midi[k], EventKey::midiPitches)),
                json::asText(steps[k], EventKey::pitchSteps),
                static_cast<int>(json::asInt(octaves[k], EventKey::pitchOctaves)),
                static_cast<int>(std::round(json::asNumber(alters[k], EventKey::pitchAlters))),
                json::asText(accidentals[k], EventKey::accidentalSymbols)});
        }
        event.abcText = json::getText(e, EventKey::abcText);
        readGraceNotes(e, event);
        // A chord's other notes: drawn with the note it plays, lowest first.
        std::vector<ScoreGraceNote> chordNotes = readGraceList(e, EventKey::chordNotes);
        // A stable sort keeps the written order of notes that share a pitch.
        std::stable_sort(chordNotes.begin(), chordNotes.end(),
                         [](const ScoreGraceNote& a, const ScoreGraceNote& b) {
                             return a.pitch.midi < b.pitch.midi;
                         });
        event.isRest = json::optBool(e, EventKey::isRest).value_or(false);
        // A tie marked on a rest is dropped here, so later code can take `tieToNext` to mean a
        // sounding note.
        event.tieToNext = !event.isRest && json::optBool(e, EventKey::isTie).value_or(false);
        // Keeps the written tie apart from the ties that splitting adds later.
        event.abcTied = event.tieToNext;
        event.abcTupletMark = json::optText(e, EventKey::tupletMark).value_or(QString());
        event.abcRepaired = json::optBool(e, EventKey::abcRepaired).value_or(false);
        json::getInt(e, EventKey::measureNumber);
        event.measureStartQuarter = json::getNumber(e, EventKey::measureStartQuarter);
        event.measureDurationQuarter = json::getNumber(e, EventKey::measureDurationQuarter);
        if (const auto group = json::optInt(e, EventKey::beamGroup)) {
            event.beamGroup = static_cast<int>(*group);
        }
        event.triplet = json::optInt(e, EventKey::triplet);
        event.tuplet = readTuplet(e);
        tuneEvent.meter = json::optText(e, EventKey::meter);
        tuneEvent.key = json::optText(e, EventKey::key);
        if (read.empty()) firstKey = tuneEvent.key;
        // An event that names no key stays on the basis in force rather than going back to the
        // tune's own.
        if (followKey && tuneEvent.key) {
            const QString wanted = tuneEvent.key == firstKey
                                       ? QString()
                                       : NumberedNotation::declaredTonic(*tuneEvent.key);
            // Must run before any numbered text of this event is made, so that the event opening a
            // new key already counts from it.
            if (wanted != currentBasis) {
                keyBasis = wanted.isEmpty() ? basis : NumberedNotation::basisFor(wanted);
                currentBasis = wanted;
                // A change that keeps the tonic (a mode of it) keeps the numbers: no new 1=.
                const QString shown = wanted.isEmpty() ? basisText : wanted;
                // With a shown basis of D, a change to tonic G records G on this event; a return
                // to the first key records D again. A change whose text equals the one shown
                // records nothing, though `currentBasis` still moves on.
                if (shown != shownBasis) event.numberedBasisChange = shown;
                shownBasis = shown;
            }
        }
        if (event.isRest) {
            event.numberedText = QStringLiteral("0");
        } else {
            QStringList numbers;
            numbers.reserve(static_cast<qsizetype>(count));
            for (const ScorePitch& pitch : event.pitches) {
                numbers.push_back(
                    NumberedNotation::numberedPitch(pitch.step, pitch.octave, pitch.alter, keyBasis));
            }
            // Joins only the pitches that are played. The chord's other notes are appended to
            // `pitches` afterwards, so played pitches come first and the added ones match
            // `chordNumberedTexts` in order.
            event.numberedText = numbers.join(u'/');
            for (const ScoreGraceNote& note : chordNotes) {
                event.chordNumberedTexts.push_back(NumberedNotation::numberedPitch(
                    note.pitch.step, note.pitch.octave, note.pitch.alter, keyBasis));
                event.pitches.push_back(note.pitch);
            }
        }
        event.graceNumberedText = graceNumbers(event.graceNotes, keyBasis);
        event.graceNumberedTextAfter = graceNumbers(event.graceNotesAfter, keyBasis);
        read.push_back(std::move(tuneEvent));
    }
    // Splitting comes last because it looks ahead to the next event and copies the finished texts
    // into each piece.
    return splitIntoDrawnValues(std::move(read));
}

// Compares with the first event only, which is enough: if all equal the first, no key changes. An
// empty list gives false, since the comparison never runs.
bool changesKey(const std::vector<TuneEvent>& events) {
    return std::any_of(events.begin(), events.end(),
                       [&events](const TuneEvent& e) { return e.key != events.front().key; });
}

bool listsMeterRepair(const Json& map) {
    // A missing or non-array list counts as no repair, and tags that are not strings are passed
    // over.
    const Json* repairs = json::find(map, MapKey::abcRepairs);
    if (!repairs || !repairs->is_array()) return false;
    return std::any_of(repairs->begin(), repairs->end(), [](const Json& tag) {
        return tag.is_string() && tag.get_ref<const std::string&>() == "meter_signature";
    });
}

bool changesMeter(const std::vector<TuneEvent>& events) {
    for (const TuneEvent& e : events) {
        if (e.meter != events.front().meter) return true;
    }
    return false;
}

// The tempo map builder: one segment per section, the maps of the set's entries by path.
ScoreDocument::TempoMapBuilder tempoMapBuilder(ScoreSourcesByPath maps,
                                               std::vector<ScoreSection> sections) {
    // The maps and sections are captured by value, so the function stays usable after the
    // builder's caller has returned. The set is passed at each call and may be another than the
    // one the document was built from.
    return [maps = std::move(maps),
            sections = std::move(sections)](const set_builder::TradSet& set) {
        const auto& entries = set.entries();
        arrangement::ScoreSources sources;
        sources.reserve(entries.size());
        // One map per entry in entry order, repeats not counted, so a section's `entryIndex` also
        // finds its map.
        for (const auto& entry : entries) {
            ScoreSource map = maps.find(entry.tune().assetPath());
            if (!map) {
                throw StateError(missingScoreMessage(entry.tune().title()));
            }
            sources.push_back(std::move(map));
        }
        std::vector<arrangement::PcPlaybackSegment> segments;
        segments.reserve(sections.size());
        for (const ScoreSection& section : sections) {
            // A set with fewer entries than the document was built from is refused here, before
            // the index is used.
            if (section.entryIndex < 0 || section.entryIndex >= static_cast<int>(entries.size())) {
                throw RangeError("the set has fewer entries than the score document");
            }
            segments.emplace_back(entries[static_cast<std::size_t>(section.entryIndex)].tune(),
                                  section.entryIndex, section.repeatIndex, section.repeatCount,
                                  section.startQuarter, section.endQuarter(),
                                  section.leadingSkipQuarters);
        }
        return arrangement::compileTempoMap(sources, set, segments);
    };
}

}  // namespace

// Walks the entries and their repeats with a running total in set quarters. A tune without a map
// raises StateError, and nothing partial is returned.
SharedScoreDocument ScoreDocumentLoader::fromPcSources(const set_builder::TradSet& set,
                                                       const ScoreSourcesByPath& maps,
                                                       Pickups pickups) {
    std::vector<ScoreEvent> events;
    std::vector<ScoreSection> sections;
    std::vector<ScoreChord> chords;
    double total = 0.0;
    const auto& entries = set.entries();
    const int entryCount = static_cast<int>(entries.size());
    const QString& style = set.guitarStyle();
    // Points into a map that `maps` keeps alive, so it stays valid after the loop's own `source`
    // has gone. Null before the first tune.
    const Json* previousTuneMap = nullptr;

    for (int i = 0; i < entryCount; ++i) {
        const auto& entry = entries[static_cast<std::size_t>(i)];
        const library::Tune& tune = entry.tune();
        const ScoreSource source = maps.find(tune.assetPath());
        if (!source) throw StateError(missingScoreMessage(tune.title()));
        const Json& map = *source;
        const double duration = json::getNumber(map, MapKey::duration);
        // A basis chosen on the entry holds for the whole tune. Only "auto" takes the map's basis
        // and lets the numbers follow key changes.
        const QString basis = entry.numberedBasis() == u"auto" ? json::getText(map, MapKey::basis)
                                                               : entry.numberedBasis();
        const std::vector<ChordSpan> chordSpans =
            ScoreChordSymbols::sourceChords(map, tune.key(), duration);
        const bool meterRepaired = listsMeterRepair(map);
        const Json& mapEvents = json::asArray(json::at(map, MapKey::events), MapKey::events);
        const std::vector<TuneEvent> tuneEvents = readEvents(
            mapEvents, NumberedNotation::basisFor(basis), basis, entry.numberedBasis() == u"auto");
        const bool multiMeter = !tuneEvents.empty() && changesMeter(tuneEvents);
        const bool multiKey = !tuneEvents.empty() && changesKey(tuneEvents);
        // A tune that changes meter is headed by its first event's meter, before any repaired
        // meter is considered; otherwise a repaired signature comes from the map, and an untouched
        // one from the tune.
        QString sectionMeter = tune.meter();
        if (multiMeter) {
            sectionMeter = tuneEvents.front().meter.value_or(QString());
        } else if (meterRepaired) {
            sectionMeter = json::getText(map, MapKey::meter);
        }
        // Works on the map's own events, before splitting, and in tune quarters; the spans are
        // shifted for each repeat below.
        const std::vector<library::AbcPartSpan> partSpans =
            library::AbcPartStructure::fromEvents(mapEvents, sectionMeter);
        const std::optional<QString> sourceTuneId =
            tune.sourceTuneId() ? tune.sourceTuneId() : tune.importedTuneId();

        for (int j = 1; j <= entry.repeats(); ++j) {
            // What sounds before a repeat is the tune itself; before a first time through it is
            // the tune preceding it in the set, or nothing.
            const Json* previous = j >= 2 ? &map : previousTuneMap;
            const accompaniment::TransitionPlan plan =
                accompaniment::PickupTransition::plan(map, style, previous);
            // With pickups kept nothing is skipped, but the gap from the plan is still applied.
            const double cut = pickups == Pickups::kept ? 0.0 : plan.startQuarter();
            const double gap = plan.gapQuarters();
            // The gap lengthens the section before it, so that section ends exactly where this one
            // starts. Before the very first section there is nothing to lengthen and the gap only
            // delays the start.
            if (gap > 0.001) {
                total += gap;
                if (!sections.empty()) {
                    sections.back() =
                        sections.back().copyWith(sections.back().durationQuarter + gap);
                }
            }
            const int sectionIndex = static_cast<int>(sections.size());
            const int first = static_cast<int>(events.size());
            // Maps tune quarters to set quarters. With a total of 32 and a cut of 1 the shift is
            // 31, so the event at tune quarter 1 lands on 32, the start of the section.
            const double shift = total - cut;
            bool firstKept = true;
            for (const TuneEvent& tuneEvent : tuneEvents) {
                if (tuneEvent.event.startQuarter < cut - 0.001) continue;
                ScoreEvent event = tuneEvent.event;
                event.startQuarter += shift;
                event.measureStartQuarter += shift;
                event.sectionIndex = sectionIndex;
                if (multiMeter) {
                    event.meter = tuneEvent.meter;
                    // The first event of a new tune is not marked, as its section brings its own
                    // meter. The first event of a repeat is compared with the end of the time
                    // before, so a tune that ends in 9/8 and starts again in 6/8 is marked at the
                    // repeat.
                    event.meterChanged = !events.empty() && !(j == 1 && firstKept) &&
                                         events.back().meter != tuneEvent.meter;
                }
                if (multiKey) {
                    event.key = tuneEvent.key;
                    // Unlike the meter, the key is compared only within one section. Testing
                    // `firstKept` first also ensures that `events.back()` exists.
                    event.keyChanged = !firstKept && events.back().key != tuneEvent.key;
                }
                firstKept = false;
                events.push_back(std::move(event));
            }
            // A chord sounding over the cut (one the pickup shares with the first bar) stays
            // on the first bar.
            for (const ChordSpan& span : chordSpans) {
                // With a cut of 1 and a shift of 31, a chord from 0 to 4 is kept and runs from 32
                // to 35, while one from 0 to 1 is dropped.
                if (span.start < cut - 0.001 && span.end <= cut + 0.001) continue;
                chords.push_back(
                    {std::max(span.start, cut) + shift, span.end + shift, span.label, sectionIndex});
            }
            std::vector<library::AbcPartSpan> kept;
            for (const library::AbcPartSpan& span : partSpans) {
                // A part that ends at the cut lies wholly in the skipped pickup. One reaching past
                // it is kept and starts no earlier than the section.
                if (span.end() <= cut + 0.001) continue;
                kept.emplace_back(std::max(total, span.start() + shift), span.end() + shift,
                                  span.index(), span.label());
            }
            ScoreSection section;
            section.meterRepaired = meterRepaired;
            section.partSpans = std::move(kept);
            section.title = tune.title();
            section.sourceTuneId = sourceTuneId;
            section.fromCatalogue = tune.isFromCatalogue();
            section.rhythm = tune.rhythm();
            section.meter = sectionMeter;
            section.key = tune.key();
            section.entryIndex = i;
            section.entryCount = entryCount;
            section.repeatIndex = j;
            section.repeatCount = entry.repeats();
            section.startQuarter = total;
            // Must be the same amount that is added to `total` below, or sections would overlap or
            // leave holes.
            section.durationQuarter = duration - cut;
            section.firstEventIndex = first;
            // One past the last event of the section, so the range is half open and empty when no
            // event was kept.
            section.endEventIndex = static_cast<int>(events.size());
            section.numberedBasis = basis;
            // Tells the tempo map how much of the tune's beginning this section leaves out.
            section.leadingSkipQuarters = cut;
            section.transposed = tune.sourceVersionId().has_value();
            sections.push_back(std::move(section));
            total += duration - cut;
        }
        previousTuneMap = &map;
    }

    if (entryCount > 0) {
        if (const ScoreSource last = maps.find(entries.back().tune().assetPath())) {
            // Time left after the last tune goes both into the last section and into the total, so
            // the document's length still matches the end of its sections.
            const double gap = accompaniment::PickupTransition::terminalGap(*last, style);
            if (gap > 0.001 && !sections.empty()) {
                sections.back() = sections.back().copyWith(sections.back().durationQuarter + gap);
                total += gap;
            }
        }
    }

    // Notes can stand in another drawn bar than the one the tune writes them in (a pickup joined
    // to the bar before, a long bar split): each shows the sign its pitch needs where it stands.
    spellDrawnAccidentals(events, sections);
    // Copies the sections, so it has to come before they are moved into the document.
    auto builder = tempoMapBuilder(maps, sections);
    auto document = std::make_shared<const ScoreDocument>(
        std::move(events), std::move(sections), std::move(chords), total, std::move(builder));
    // Asks for the tempo map of this set at once, so that an error in compiling it surfaces here
    // and not when the document is first played.
    document->tempoMapFor(set);
    return document;
}

// Loads one tune at a time. The set is copied into shared state, so the caller's may go away
// meanwhile, but `assets` is held by pointer and must outlive the load.
QFuture<SharedScoreDocument> ScoreDocumentLoader::load(const set_builder::TradSet& set,
                                                       bool autoRepair, PcScoreAssets& assets) {
    struct Load {
        set_builder::TradSet set;
        PcScoreAssets::Options options;
        PcScoreAssets* assets;
        ScoreSourcesByPath maps;
    };
    // The harmony request is made once, so a profile change during the load cannot give later
    // tunes another harmony than earlier ones.
    auto state = std::make_shared<Load>(
        Load{set, PcScoreAssets::Options{autoRepair, true, assets.requestFor(set)}, &assets, {}});
    // Asks for entry i once the entries before it have answered.
    auto next = std::make_shared<std::function<QFuture<SharedScoreDocument>(std::size_t)>>();
    *next = [state, weakNext = std::weak_ptr(next)](std::size_t i) -> QFuture<SharedScoreDocument> {
        // Entries whose asset has already answered are stepped over, so a tune that stands twice
        // in the set is asked for once.
        const auto& entries = state->set.entries();
        while (i < entries.size() && state->maps.contains(entries[i].tune().assetPath())) ++i;
        if (i >= entries.size()) {
            // Inside a continuation an exception thrown by the build is stored in the future; for
            // an empty set this line runs directly in the call to `load`.
            return QtFuture::makeReadyFuture(fromPcSources(state->set, state->maps));
        }
        const library::Tune& tune = entries[i].tune();
        // The function refers to itself only weakly, as a strong reference would form a cycle that
        // is never freed. The lock succeeds because the caller or the final continuation still
        // holds it.
        auto following = weakNext.lock();
        // A failed tune skips the continuation, so no later tune is asked for and the error
        // reaches the returned future. The synchronous launch goes on where the future finishes,
        // which for the asset service is its own thread, as its calls require.
        return state->assets->forTune(tune, state->options)
            .then(QtFuture::Launch::Sync,
                  [state, following, i, path = tune.assetPath()](ScoreSource map) {
                      // Stored before the next step, which looks in `maps` to decide what is still
                      // to be loaded.
                      state->maps.set(path, std::move(map));
                      return (*following)(i + 1);
                  })
            .unwrap();
    };
    // Passes the document through unchanged; its purpose is to hold `next` until the whole chain
    // has finished.
    return (*next)(0).then(QtFuture::Launch::Sync,
                           [next](SharedScoreDocument document) { return document; });
}

// Starts from maps the caller already has, so no tune is requested, but every map passes through
// notation enrichment. A set tune without a source raises StateError in the final build.
QFuture<SharedScoreDocument> ScoreDocumentLoader::loadFromPlayback(const set_builder::TradSet& set,
                                                                   ScoreSourcesByPath sources,
                                                                   PcScoreAssets& assets) {
    struct Load {
        set_builder::TradSet set;
        std::vector<ScoreSourcesByPath::Entry> sources;
        PcScoreAssets* assets;
        ScoreSourcesByPath enriched;
    };
    // The sources are copied into a vector so that each step can reach its entry by index, and so
    // that they outlive the call.
    auto state = std::make_shared<Load>(Load{set, {sources.begin(), sources.end()}, &assets, {}});
    auto next = std::make_shared<std::function<QFuture<SharedScoreDocument>(std::size_t)>>();
    *next = [state, weakNext = std::weak_ptr(next)](std::size_t i) -> QFuture<SharedScoreDocument> {
        if (i >= state->sources.size()) {
            return QtFuture::makeReadyFuture(fromPcSources(state->set, state->enriched));
        }
        const auto& [path, map] = state->sources[i];
        auto following = weakNext.lock();
        return state->assets->withNotation(path, map)
            .then(QtFuture::Launch::Sync,
                  [state, following, i, path = path](ScoreSource enriched) {
                      // The map goes under its original path even when enrichment returned another
                      // object, because the build looks maps up by the tune's asset path.
                      state->enriched.set(path, std::move(enriched));
                      return (*following)(i + 1);
                  })
            .unwrap();
    };
    // Keeps the step function alive to the end of the chain, as in `load`.
    return (*next)(0).then(QtFuture::Launch::Sync,
                           [next](SharedScoreDocument document) { return document; });
}

QString ScoreDocumentLoader::signature(const set_builder::TradSet& set, bool autoRepair,
                                       PcScoreAssets& assets) {
    // An empty set needs no harmony request and gives the same empty text as the other overload.
    if (set.entries().empty()) return {};
    return signature(set, autoRepair, assets.requestFor(set));
}

// Parts follow the order of the entries, so reordering a set changes its signature. With cache key
// k, repair on and one tune t played twice on "auto", with no playback path and no source version,
// the text is "harmony:k:true::t|2|auto||false".
QString ScoreDocumentLoader::signature(const set_builder::TradSet& set, bool autoRepair,
                                       const harmony::HarmonyRequest& request) {
    QStringList parts;
    if (!set.entries().empty()) {
        parts.push_back(QStringLiteral("harmony:") + request.cacheKey() + u':' +
                        (autoRepair ? QStringLiteral("true") : QStringLiteral("false")));
    }
    for (const auto& entry : set.entries()) {
        const library::Tune& tune = entry.tune();
        QString part = tune.id() + u'|' + QString::number(entry.repeats()) + u'|' +
                       entry.numberedBasis() + u'|' + tune.playbackPath().value_or(QString()) +
                       u'|' +
                       (tune.sourceVersionId() ? QStringLiteral("true") : QStringLiteral("false"));
        // The text of such a tune can differ while its id and path stay the same; hashing it makes
        // the signature differ too, without carrying the whole ABC along.
        if (tune.assetPath().startsWith(kUserPrefix)) {
            part += u'|' + QString::fromLatin1(QCryptographicHash::hash(tune.abc().toUtf8(),
                                                                        QCryptographicHash::Sha256)
                                                   .toHex());
        }
        parts.push_back(std::move(part));
    }
    return parts.join(QStringLiteral("::"));
}

}  // namespace reelvane::score
