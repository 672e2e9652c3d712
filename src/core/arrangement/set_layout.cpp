// Lays a set's entries and repeats end to end: transitions and gaps, texture, every program's
// runtime notes with their serials, the final chord, and the maps and pools built over them.
#include "core/arrangement/set_layout.h"

#include "core/accompaniment/bodhran_part.h"
#include "core/accompaniment/bodhran_technique_plan.h"
#include "core/accompaniment/ensemble_orchestrator.h"
#include "core/accompaniment/guitar_part.h"
#include "core/accompaniment/harmony_frame.h"
#include "core/accompaniment/map_numbers.h"
#include "core/accompaniment/melody_note_preparation.h"
#include "core/accompaniment/melody_support_part.h"
#include "core/accompaniment/melody_support_rhythm.h"
#include "core/accompaniment/piano_guitar_avoidance.h"
#include "core/accompaniment/piano_lead.h"
#include "core/accompaniment/piano_part.h"
#include "core/accompaniment/pickup_transition.h"
#include "core/arrangement/program_channels.h"
#include "core/arrangement/set_ending_chord.h"
#include "core/arrangement/support_schedule_state.h"
#include "core/audio/musical_context.h"
#include "core/audio/performance_timing.h"
#include "core/foundation/containers.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"
#include "core/melody/whistle_register.h"
#include "core/performance/correlated_human_timing.h"
#include "core/performance/ensemble_touch_plan.h"
#include "features/library/data/abc/abc_part_structure.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

namespace reelvane::arrangement::detail {

namespace {

using Json = nlohmann::ordered_json;
using accompaniment::PickupTransition;
namespace programs = set_builder::programs;

// In quarters. It absorbs rounding from summed offsets, so a note meant for a repeat's first
// instant isn't dropped and a vanishing gap isn't inserted.
constexpr double kTolerance = 0.001;
// Distance between two neighbouring serial bases. All repeats of an entry count on from one base,
// so this is the room for the notes of the whole entry.
constexpr std::int64_t kSerialSpacing = 1'000'000;
// Turns a position in quarters into an integer key with a resolution of 0.00001 quarter, so
// boundaries can be looked up without comparing doubles.
constexpr double kBoundaryKeyScale = 100'000.0;
// Whistle bar positions are measured in bars of four quarters, whatever the tune's meter.
constexpr double kWhistleBarQuarters = 4.0;

const QString kStrum = QStringLiteral("strum");

// The array is static because callers keep pointers and references to it after this function
// returns.
const Json& emptyArray() {
    static const Json empty = Json::array();
    return empty;
}

// The span borrows the list's storage, so the list must outlive it. get_ref throws when the value
// is not an array.
std::span<const Json> notesOf(const Json& list) {
    return std::span<const Json>(list.get_ref<const Json::array_t&>());
}

/// A runtime part, which must be a list.
const Json* partList(const Json& parts, const std::string& key) {
    // Absent and null both give nullptr, and the caller decides what that means: the piano and
    // melody passes throw, while the guitar pass hands the null on.
    const Json* part = json::find(parts, key);
    if (part == nullptr || part->is_null()) return nullptr;
    return &json::asArray(*part, "runtime part");
}

audio::HornpipeSwing hornpipeSwing(set_builder::HornpipeSwing swing) {
    switch (swing) {
        case set_builder::HornpipeSwing::straight:
            return audio::HornpipeSwing::straight;
        case set_builder::HornpipeSwing::twoThirds:
            return audio::HornpipeSwing::twoThirds;
        case set_builder::HornpipeSwing::threeQuarters:
            return audio::HornpipeSwing::threeQuarters;
    }
    // Reached only by a value outside the enumerators; it falls back to the two-thirds swing.
    return audio::HornpipeSwing::twoThirds;
}

/// Keeps the notes that start at or after the repeat's start (within the tolerance).
void appendKept(std::vector<RuntimeNote>& into, std::vector<RuntimeNote> notes,
                double repeatStart) {
    // With a repeat starting at 16.0, a note at 15.9995 stays and one at 15.9 goes. Callers have
    // counted serials before this filter, so a dropped note leaves a hole in the numbering and the
    // later notes keep their serials.
    for (RuntimeNote& note : notes) {
        if (note.start() >= repeatStart - kTolerance) into.push_back(std::move(note));
    }
}

// The added time belongs to the segment before it, which keeps segments contiguous. Before the
// first segment there is nothing to lengthen.
void lengthenLastSegment(std::vector<PcPlaybackSegment>& segments, double by) {
    if (segments.empty()) return;
    segments.back() = segments.back().copyWith(segments.back().endQuarter() + by);
}

/// What one entry's source holds, read once for all its repeats.
struct EntrySource {
    // The pointers in this struct borrow from the sources and the set that the layout holds; an
    // entry lives for one pass of the entry loop.
    const Json* map = nullptr;
    const Json* previousEntryMap = nullptr;
    const library::Tune* tune = nullptr;
    QString stableId;
    int repeats = 0;
    double duration = 0.0;
    // Despite the guitar style lookup, this object supplies the parts, bar grid and meter of all
    // instruments.
    const Json* style = nullptr;
    const Json* parts = nullptr;
    const Json* events = nullptr;
    // Null when the style has no grid; the same holds for the beat strengths.
    const Json* barGrid = nullptr;
    const Json* beatStrengths = nullptr;
    double barLength = 4.0;
    double barOrigin = 0.0;
    int numerator = 4;
    int denominator = 4;
    bool harmonyExact = false;
    // In the tune's own quarters, without the first section. Stays empty when no fiddle plays.
    std::vector<double> sectionStarts;
    QString rhythm;
    bool reel = false;
    double quarterBpm = 120.0;
    /// Built on first use: only melody notes need it, and it may reject the key.
    std::optional<accompaniment::MelodyNoteContext> melodyContext;

    // Fills the cache on the first call, so it needs a mutable entry; that is why the repeat's
    // context carries a non-const pointer.
    const accompaniment::MelodyNoteContext& context() {
        if (!melodyContext) melodyContext.emplace(*style, *map);
        return *melodyContext;
    }
};

// Meter and bar values that the style leaves out default to 4/4, with bars of four quarters
// counted from 0. The index must be valid for both sources and set entries, which layOutSet checks
// by comparing their sizes.
EntrySource readEntry(const ScoreSources& sources, const set_builder::TradSet& set, int index,
                      bool sectionsNeeded) {
    EntrySource entry;
    const set_builder::SetEntry& setEntry = set.entries()[static_cast<std::size_t>(index)];
    entry.map = sources[static_cast<std::size_t>(index)].get();
    entry.previousEntryMap =
        index > 0 ? sources[static_cast<std::size_t>(index) - 1].get() : nullptr;
    entry.tune = &setEntry.tune();
    entry.stableId = set.stableEntryId(index);
    entry.repeats = setEntry.repeats();

    const Json& source = *entry.map;
    entry.duration = json::getNumber(source, "duration");
    const Json& runtime = json::asObject(json::at(source, "runtime"), "runtime");
    const Json& guitars = json::asObject(json::at(runtime, "guitars"), "guitars");
    // The set's own style is tried first and "strum" is the fallback.
    const Json* styled = json::find(guitars, set.guitarStyle().toStdString());
    entry.style =
        &json::asObject(styled != nullptr ? *styled : json::at(guitars, "strum"), "guitar style");
    entry.parts = &json::asObject(json::at(*entry.style, "parts"), "parts");
    const Json& style = *entry.style;

    const Json* events = json::find(source, "events");
    // Never left null, because the bodhrán pass and the section reader dereference it without a
    // test.
    entry.events =
        events != nullptr && !events->is_null() ? &json::asArray(*events, "events") : &emptyArray();
    const Json* grid = json::find(style, "bar_grid");
    // A JSON null is folded into nullptr, so that users have one "absent" case to test.
    entry.barGrid = grid != nullptr && !grid->is_null() ? grid : nullptr;
    const Json* strengths = json::find(style, "beat_strengths");
    entry.beatStrengths = strengths != nullptr && !strengths->is_null() ? strengths : nullptr;
    entry.barLength = json::optNumber(style, "bar_length").value_or(4.0);
    entry.barOrigin = json::optNumber(style, "bar_origin").value_or(0.0);
    entry.numerator = accompaniment::optionalWholeNumber(style, "meter_numerator").value_or(4);
    entry.denominator = accompaniment::optionalWholeNumber(style, "meter_denominator").value_or(4);
    entry.harmonyExact = json::optBool(style, "harmony_exact").value_or(false);

    if (sectionsNeeded) {
        const auto spans =
            library::AbcPartStructure::fromEvents(*entry.events, entry.tune->meter());
        // Starts at 1 because the first section begins with the tune, and layOutRepeat records a
        // repeat's start itself.
        for (std::size_t i = 1; i < spans.size(); ++i)
            entry.sectionStarts.push_back(spans[i].start());
    }
    // The runtime's rhythm wins over the tune's. The text is kept as written for the part makers;
    // only the reel test normalizes it.
    entry.rhythm = json::optText(runtime, "rhythm").value_or(entry.tune->rhythm());
    entry.reel = audio::MusicalContext::normalizeDance(entry.rhythm) == u"reel";
    entry.quarterBpm = set.quarterBpmForEntry(index);
    return entry;
}

/// Everything one call keeps while it walks the entries and repeats.
class Assembly {
public:
    // Reads the set and the seed during construction, so the layout must already hold both.
    // Sources, programs and the sound font flags must be in place before layOutEntries.
    Assembly(SetLayout& layout, const ArrangementOptions& options)
        : out_(layout),
          options_(options),
          bodhranSchedule_(layout.seed),
          lead_(layout.set.leadInstrumentProgram()),
          guitarRichness_(layout.set.guitarChordMode() == set_builder::GuitarChordMode::wholeTuneC
                              ? layout.set.effectiveGuitarCRichness()
                              : layout.set.effectiveAccompanimentRichness()),
          pianoLeads_(accompaniment::pianoLeadsMelody(layout.set)) {}

    // Walks entries and repeats in play order, which the cursor and the schedules rely on: each
    // repeat starts where the one before it ended.
    void layOutEntries() {
        const bool sectionsNeeded = contains(out_.programs, programs::fiddle);
        for (int e = 0; e < static_cast<int>(out_.sources.size()); ++e) {
            EntrySource entry = readEntry(out_.sources, out_.set, e, sectionsNeeded);
            // Numbering restarts at a base taken from the entry's id, so a change in one entry's
            // note count doesn't shift the next entry's serials. Repeats of the same entry count
            // on.
            serial_ = serialBase(entry.stableId);
            for (int repeat = 1; repeat <= entry.repeats; ++repeat) layOutRepeat(entry, e, repeat);
        }
    }

    // Runs once, after layOutEntries. The order matters: the whistle shift needs the full texture
    // plan, and the final chord needs the whistle shift and the cursor at the end of the last
    // repeat.
    void closeSet() {
        const set_builder::TradSet& set = out_.set;
        // The closing gap is added only when no ending is asked for; with an ending, the chord
        // starts right at the end of the last repeat.
        if (!options_.includeEnding && !out_.sources.empty()) {
            const double gap =
                PickupTransition::terminalGap(*out_.sources.back(), set.guitarStyle());
            if (gap > kTolerance) advanceByGap(gap);
        }
        // The events are passed without a move because addEnding still reads them.
        out_.texturePlan = TexturePlan(textureEvents_, out_.seed, set.performanceStyle());
        if (contains(out_.programs, programs::tinWhistle)) {
            out_.whistleShift = melody::fitWhistlePhrases(out_.runtimeNotes[programs::tinWhistle],
                                                          out_.texturePlan);
        }
        // Taken after a closing gap and before the chord, so it includes the first and excludes
        // the second.
        out_.scoreEndBeforeCadence = cursor_;
        if (options_.includeEnding && !out_.sources.empty() && !out_.programs.empty()) {
            addEnding();
        }
    }

    // The take methods move their list out, so each is meant to be called once, after closeSet; a
    // second call would return an empty list.
    std::vector<double> takePhraseBoundaries() { return std::move(phraseBoundaries_); }
    std::vector<audio::PerformanceTimingBeat> takeMelodicBeats() {
        return std::move(melodicBeats_);
    }
    std::vector<audio::PerformanceTimingBeat> takePercussionBeats() {
        return std::move(percussionBeats_);
    }

private:
    // The cursor and the last segment must grow together. With the cursor at 64 and a gap of 1,
    // the last segment ends at 65 and the next repeat starts there.
    void advanceByGap(double gap) {
        cursor_ += gap;
        lengthenLastSegment(out_.segments, gap);
    }

    // Places one repeat at the cursor: first the gap, then phrase boundaries and swing beats, then
    // texture, guitar and the other programs, and last the segment. The instruments read this
    // repeat's texture plan, so it has to be built before them.
    void layOutRepeat(EntrySource& entry, int e, int repeat) {
        const set_builder::TradSet& set = out_.set;
        const Json& source = *entry.map;
        // A first repeat follows the previous entry's tune, or nothing at the start of the set;
        // later repeats follow their own tune.
        const Json* previous = repeat == 1 ? entry.previousEntryMap : entry.map;
        const accompaniment::TransitionPlan transition =
            PickupTransition::plan(source, set.guitarStyle(), previous);
        const double lead = transition.startQuarter();
        if (transition.gapQuarters() > kTolerance) advanceByGap(transition.gapQuarters());
        // Maps tune quarters to set quarters. With the cursor at 64 and a lead of 1, the offset is
        // 63, so the tune's quarter 1 sounds at 64 and what lies before it is left out.
        const double offset = cursor_ - lead;
        const double repeatStart = cursor_;

        // The start of the set is no boundary, since no phrase comes before it.
        if (!out_.segments.empty()) phraseBoundaries_.push_back(cursor_);
        for (const double start : entry.sectionStarts) {
            // A section starting at the lead would repeat the boundary just added, and an earlier
            // one isn't played in this repeat.
            if (start > lead + kTolerance) phraseBoundaries_.push_back(start + offset);
        }

        const audio::HornpipeSwing swing = hornpipeSwing(set.hornpipeSwing());
        // Melodic and percussion beats come from separate calls, and layOutSet builds a timing map
        // from each.
        for (auto& beat : audio::hornpipeSwingBeats(*entry.style, source, swing, lead, offset)) {
            melodicBeats_.push_back(beat);
        }
        for (auto& beat :
             audio::hornpipeSwingBeats(*entry.style, source, swing, lead, offset, true)) {
            percussionBeats_.push_back(beat);
        }

        // The same schedule state goes into each repeat's segment, so the choices depend on
        // walking the repeats in play order. The events are also collected for the plan of the
        // whole set.
        const TexturePlan segmentPlan = accompaniment::EnsembleOrchestrator::buildSegment(
            *entry.style, repeat, set, source, supportSchedule_, e, lead, offset, out_.seed);
        textureEvents_.insert(textureEvents_.end(), segmentPlan.events().begin(),
                              segmentPlan.events().end());
        if (out_.accordionChordSupport) {
            // Names the take by entry index and repeat number: "0:2" is the second repeat of the
            // first entry.
            const QString take = QString::number(e) + u':' + QString::number(repeat);
            for (auto& span : accompaniment::AccordionChordSupport::spans(
                     *entry.style, source, take, segmentPlan, offset)) {
                out_.accordionChordSpans.push_back(std::move(span));
            }
        }

        // Made before the program loop because the piano pass reads the guitar's attacks, wherever
        // the two stand in the program order.
        const accompaniment::GuitarPartResult guitar =
            makeGuitar(entry, repeat, offset, segmentPlan);
        const Repeat context{&entry, e, repeat, lead, offset, repeatStart, &segmentPlan, &guitar};
        // Programs draw serials from one counter in this order, so reordering them renumbers the
        // notes.
        for (const int program : out_.programs) addProgramNotes(context, program);

        // Only the part from the lead on is played. With duration 33, lead 1 and cursor 64, the
        // repeat ends at 96. The cursor moves before the segment is built because the segment's
        // end is read from it.
        cursor_ += entry.duration - lead;
        out_.segments.emplace_back(*entry.tune, e, repeat, entry.repeats, repeatStart, cursor_,
                                   lead);
    }

    accompaniment::GuitarPartResult makeGuitar(const EntrySource& entry, int repeat, double offset,
                                               const TexturePlan& segmentPlan) {
        // Without a guitar the result is empty; the guitar branch is then not reached and the
        // piano pass skips its avoidance.
        if (!contains(out_.programs, programs::guitar)) return {};
        const set_builder::TradSet& set = out_.set;
        accompaniment::GuitarPartInputs in;
        in.barGrid = entry.barGrid;
        in.tempo = static_cast<int>(roundToInt(entry.quarterBpm));
        if (out_.guitarChordCapture) {
            // Records are keyed by score start, so a later stroke at the same start replaces the
            // earlier one. The callback captures this assembly and must not be used after it is
            // gone.
            in.strokeCallback = [this](const accompaniment::GuitarStrokeRecord& record) {
                out_.guitarChordRecords.insert_or_assign(record.scoreStart(), record);
            };
        }
        in.keyText = entry.tune->key();
        in.meterDenominator = entry.denominator;
        in.meterNumerator = entry.numerator;
        in.duration = entry.duration;
        in.setOffset = offset;
        in.phraseStrumming = set.phraseGuitarStrumming() && out_.builtInSoundFont;
        in.rhythm = entry.rhythm;
        in.richness = guitarRichness_;
        in.builtInSamples = out_.builtInSoundFont;
        in.seed = out_.seed;
        // Includes the repeat number, so two repeats of the same entry get different keys.
        in.entryKey = entry.stableId + u':' + QString::number(repeat);
        in.soft = set.mixFor(programs::guitar).dynamics() == set_builder::InstrumentDynamics::soft;
        in.source = entry.map;
        in.guitarPartNotes = partList(*entry.parts, "24");
        in.texturePlan = &segmentPlan;
        return accompaniment::makeGuitar(in);
    }

    /// One played repeat, as the program passes see it.
    struct Repeat {
        // The pointers refer to locals of layOutRepeat, so a Repeat is valid only during its
        // program loop.
        EntrySource* entry;
        int entryIndex;
        int number;
        double lead;
        double offset;
        double start;
        const TexturePlan* plan;
        const accompaniment::GuitarPartResult* guitar;
    };

    // Each branch must leave serial_ at the next free number, but they get there differently: by
    // note count, by a reported count, inside makePiano, by a returned next serial, or note by
    // note in addMelodyPart.
    void addProgramNotes(const Repeat& r, int program) {
        std::vector<RuntimeNote>& notes = out_.runtimeNotes[program];
        if (program == programs::bodhran) {
            auto made = makeBodhran(r);
            serial_ += static_cast<std::int64_t>(made.size());
            appendKept(notes, std::move(made), r.start);
        } else if (program == programs::guitar) {
            std::vector<RuntimeNote> shifted;
            shifted.reserve(r.guitar->notes.size());
            for (const RuntimeNote& note : r.guitar->notes) {
                // The guitar part was numbered before its turn in the program order was known, so
                // its serials are relative: note 5 becomes 2000045 when serial_ is 2000040.
                shifted.push_back(note.copyWith({.serial = note.serial() + serial_}));
            }
            // Advances by the count the guitar part reports, not by the number of notes in the
            // list.
            serial_ += r.guitar->serialCount;
            appendKept(notes, std::move(shifted), r.start);
        } else if (program == programs::piano) {
            appendKept(notes, makePiano(r), r.start);
        } else if (program != lead_ &&
                   out_.set.melodyRoleFor(program) == set_builder::MelodyRole::support) {
            // Only melody instruments remain here: the bodhrán, guitar and piano took their
            // own branches above.
            auto [next, made] =
                accompaniment::makeMelodySupport(serial_, *r.entry->style, *r.entry->parts, program,
                                                 *r.entry->map, *r.plan, r.offset);
            // The returned serial already accounts for the notes made, so their number must not be
            // added again.
            serial_ = next;
            notes.insert(notes.end(), std::make_move_iterator(made.begin()),
                         std::make_move_iterator(made.end()));
        } else {
            addMelodyPart(r, program, notes);
        }
    }

    std::vector<RuntimeNote> makeBodhran(const Repeat& r) {
        const EntrySource& entry = *r.entry;
        // firstSerial is only read here; addProgramNotes advances the counter by the number of
        // notes returned. The entry number counts from 1, unlike the entry index in the segments.
        accompaniment::BodhranPartInputs in{
            .barGrid = entry.barGrid,
            .builtInFont = out_.builtInSoundFont,
            .firstSerial = serial_,
            .events = *entry.events,
            .meterDenominator = entry.denominator,
            .meterNumerator = entry.numerator,
            .barLength = entry.barLength,
            .barOrigin = entry.barOrigin,
            .duration = entry.duration,
            .startQuarter = r.lead,
            .offset = r.offset,
            .repeatNumber = r.number,
            .rhythm = entry.rhythm,
            .seed = out_.seed,
            .schedule = bodhranSchedule_,
            .texturePlan = *r.plan,
            .entryNumber = r.entryIndex + 1,
            .variation = out_.set.percussionVariation(),
        };
        return accompaniment::makeBodhran(in);
    }

    // Unlike makeBodhran, this advances serial_ itself, because the lead figures must be numbered
    // after the accompaniment within the same call.
    std::vector<RuntimeNote> makePiano(const Repeat& r) {
        const EntrySource& entry = *r.entry;
        const Json* pianoPart = partList(*entry.parts, "0");
        if (pianoPart == nullptr) {
            throw StateError("Runtime PC piano part is missing for " +
                             entry.tune->title().toStdString() + ".");
        }
        // The melody is optional here: without part "78" the piano works from an empty list.
        const Json* whistlePart = partList(*entry.parts, "78");
        const Json& melody = whistlePart != nullptr ? *whistlePart : emptyArray();

        // Declared at this level so that it is still alive when makePiano reads it through a
        // pointer.
        std::optional<accompaniment::PianoGuitarAvoidance> avoidance;
        if (contains(out_.programs, programs::guitar)) {
            const Json* guitarPart = partList(*entry.parts, "24");
            avoidance.emplace(
                accompaniment::harmonyFrames(
                    *entry.map, guitarPart != nullptr ? *guitarPart : emptyArray(), entry.duration),
                accompaniment::PianoGuitarAvoidance::guitarAttacks(r.guitar->notes, r.start,
                                                                   r.offset));
        }
        // True when at least one melody note has a non-empty "p" list. The right hand is silenced
        // only for a leading piano with such a note, so a melody without pitches doesn't cost the
        // accompaniment its right hand.
        const bool melodyKeyed = std::any_of(melody.begin(), melody.end(), [](const Json& note) {
            if (!note.is_object()) return false;
            const auto it = note.find("p");
            return it != note.end() && it->is_array() && !it->empty();
        });

        accompaniment::PianoPartInputs in;
        in.barGrid = entry.barGrid;
        in.beatStrengths = entry.beatStrengths;
        in.dynamics = out_.set.pianoDynamics();
        in.exact = entry.harmonyExact;
        in.serialStart = serial_;
        in.avoidance = avoidance ? &*avoidance : nullptr;
        in.barLength = entry.barLength;
        in.barOrigin = entry.barOrigin;
        in.end = entry.duration;
        in.offset = r.offset;
        in.rightHandSilenced = pianoLeads_ && melodyKeyed;
        in.melody = notesOf(melody);
        in.denominator = entry.denominator;
        in.numerator = entry.numerator;
        in.repeat = r.number;
        in.rhythm = entry.rhythm;
        in.richness = guitarRichness_;
        in.seed = out_.seed;
        in.pianoPart = notesOf(*pianoPart);
        in.texturePlan = r.plan;
        in.entry = r.entryIndex + 1;
        std::vector<RuntimeNote> notes = accompaniment::makePiano(in);
        // Must come before the lead figures, which start from this serial; otherwise both would
        // use the same numbers.
        serial_ += static_cast<std::int64_t>(notes.size());

        if (pianoLeads_) {
            accompaniment::PianoLeadResult figures = accompaniment::makePianoLead({
                .serialStart = serial_,
                .melody = notesOf(melody),
                .repeat = r.number,
                .richness = guitarRichness_,
                .seed = out_.seed,
                .reel = entry.reel,
                .offset = r.offset,
                .tuneMap = entry.map,
                .texturePlan = r.plan,
                .entryIndex = r.entryIndex,
            });
            // The figures join the same list, so the caller's start filter applies to them as
            // well.
            serial_ = figures.nextSerial;
            notes.insert(notes.end(), std::make_move_iterator(figures.notes.begin()),
                         std::make_move_iterator(figures.notes.end()));
        }
        return notes;
    }

    /// The notes a melody instrument reads from its part: the lead from "78" whatever leads,
    /// the others from their own; on a reel the fiddle and accordion through the duplet reader.
    void addMelodyPart(const Repeat& r, int program, std::vector<RuntimeNote>& notes) {
        EntrySource& entry = *r.entry;
        const std::string key = program == lead_ ? std::string("78") : std::to_string(program);
        const Json* part = partList(*entry.parts, key);
        // A missing part stops the layout with an error, but an empty list is accepted and adds no
        // notes.
        if (part == nullptr) {
            throw StateError("Runtime PC part " + key + " is missing for " +
                             entry.tune->title().toStdString() + ".");
        }
        // Entries that are not maps are no notes: they take no place and no serial.
        Json onlyMaps;
        const bool allMaps =
            std::all_of(part->begin(), part->end(), [](const Json& n) { return n.is_object(); });
        // The list is copied only when something has to be left out. The copy is declared outside
        // this block because the span below borrows from it until the loop ends.
        if (!allMaps) {
            onlyMaps = Json::array();
            for (const Json& note : *part) {
                if (note.is_object()) onlyMaps.push_back(note);
            }
        }
        const std::span<const Json> maps = notesOf(allMaps ? *part : onlyMaps);

        std::vector<std::optional<Json>> duplets;
        const bool throughDuplets =
            entry.reel && (program == programs::fiddle || program == programs::buttonAccordion);
        // The loop reads duplets and maps with the same index, so there must be a slot for each
        // map. An empty slot means that this note is not played.
        if (throughDuplets) duplets = accompaniment::MelodySupportRhythm::reelLeadDuplets(maps);
        // A program in the harmony role keeps its notes as the part gives them; the others go
        // through prepareMelodyNote.
        const bool prepared = roleFor(program, lead_) != u"harmony";

        for (std::size_t i = 0; i < maps.size(); ++i) {
            const Json* entryMap =
                throughDuplets ? (duplets[i] ? &*duplets[i] : nullptr) : &maps[i];
            // An empty slot takes its onset from the original note, so the pickup test below still
            // works for it.
            const double onset = json::getNumber(entryMap != nullptr ? *entryMap : maps[i], "o");
            // Notes before the lead are skipped before a serial is drawn, so they leave no hole in
            // the numbering.
            if (onset < r.lead - kTolerance) continue;
            // Drawn even for an empty duplet slot, so the following notes keep their numbers: of
            // three notes from 100 with the middle one empty, the others get 100 and 102.
            const std::int64_t serial = serial_++;
            if (entryMap == nullptr) continue;
            RuntimeNote note = RuntimeNote::fromJson(*entryMap, serial, r.offset);
            // The onset passed is in the tune's own quarters, while the note already carries the
            // set offset.
            if (prepared) note = accompaniment::prepareMelodyNote(note, entry.context(), onset);
            notes.push_back(std::move(note));
        }
    }

    // The chord's notes continue the last entry's serial count.
    void addEnding() {
        const int lastIndex = static_cast<int>(out_.sources.size()) - 1;
        const std::optional<EndingChord> chord = appendEndingChord(
            {
                .lastSource = *out_.sources.back(),
                .set = out_.set,
                .programs = out_.programs,
                .textureEvents = textureEvents_,
                .whistleShift = out_.whistleShift,
                .builtInSoundFont = out_.builtInSoundFont,
                .start = cursor_,
                .lastEntryIndex = lastIndex,
            },
            out_.runtimeNotes, serial_);
        // Without a chord the cursor and the last segment stay as they are, so the set ends with
        // its last repeat.
        if (!chord) return;
        out_.endingChordPitchClasses = chord->pitchClasses;
        out_.endingStart = chord->start;
        // The chord counts as part of the last segment, so the tempo map built from the segments
        // covers it.
        cursor_ += chord->length;
        lengthenLastSegment(out_.segments, chord->length);
    }

    SetLayout& out_;
    const ArrangementOptions& options_;
    SupportScheduleState supportSchedule_;
    accompaniment::BodhranTechniqueSchedule bodhranSchedule_;
    const int lead_;
    // Also used for the piano accompaniment and its lead figures, not only for the guitar.
    const set_builder::AccompanimentRichness guitarRichness_;
    const bool pianoLeads_;
    // Set quarter at which the next repeat starts, in score time before any swing is applied.
    double cursor_ = 0.0;
    // The next free serial.
    std::int64_t serial_ = 0;
    std::vector<TextureEvent> textureEvents_;
    // In score quarters; layOutSet converts them to performance time when it makes the keys.
    std::vector<double> phraseBoundaries_;
    std::vector<audio::PerformanceTimingBeat> melodicBeats_;
    std::vector<audio::PerformanceTimingBeat> percussionBeats_;
};

// Beats are sorted by start; the stable sort keeps beats with equal starts in the order they were
// collected.
audio::PerformanceTimingMap timingMapOf(std::vector<audio::PerformanceTimingBeat> beats) {
    std::stable_sort(beats.begin(), beats.end(), [](const auto& a, const auto& b) {
        return a.startQuarter() < b.startQuarter();
    });
    return audio::PerformanceTimingMap(std::move(beats));
}

// Sorted by channel number, so the pool's order doesn't depend on how the channel map is iterated.
// Empty when no channel plays one of the programs.
std::vector<int> channelsPlaying(const ChannelProgramMap& channels,
                                 std::initializer_list<int> programs) {
    std::vector<int> pool;
    for (const auto& [channel, program] : channels) {
        if (std::find(programs.begin(), programs.end(), program) != programs.end()) {
            pool.push_back(channel);
        }
    }
    std::sort(pool.begin(), pool.end());
    return pool;
}

}  // namespace

// Defined in this file, where the headers of the timing and touch plan types are included.
SetLayout::SetLayout() = default;
SetLayout::SetLayout(SetLayout&&) noexcept = default;
SetLayout& SetLayout::operator=(SetLayout&&) noexcept = default;
SetLayout::~SetLayout() = default;

// The mask keeps 31 bits, so the largest base is about 2.1e15 and fits easily in 64 bits. The same
// id gives the same base: a masked hash of 3 gives 3000000.
std::int64_t serialBase(QStringView stableEntryId) {
    return static_cast<std::int64_t>(hashes::fnv1a32(stableEntryId) & 0x7FFFFFFFu) * kSerialSpacing;
}

// Works in stages that build on each other: options and channels, the assembly of notes in score
// time, the shift to performance time, then the maps, pools and plans that read the finished
// notes.
SetLayout layOutSet(const ScoreSources& sources, const set_builder::TradSet& givenSet,
                    std::int64_t seed, const ArrangementOptions& options) {
    SetLayout layout;
    // Guitar parts are always read from the strum style.
    layout.set =
        givenSet.guitarStyle() == kStrum ? givenSet : givenSet.copyWith({.guitarStyle = kStrum});
    // From here on the layout's own copy is used, since givenSet may name another guitar style.
    const set_builder::TradSet& set = layout.set;
    // Null sources are rejected up front because readEntry dereferences them without a test.
    const bool sourceMissing = std::any_of(sources.begin(), sources.end(),
                                           [](const auto& source) { return source == nullptr; });
    if (sources.size() != set.entries().size() || sourceMissing) {
        throw ArgumentError("Every Set entry requires one PC score source.");
    }
    layout.sources = sources;
    layout.seed = seed;

    // The font name is compared without regard to case.
    layout.builtInSoundFont = set.soundfontName().toLower() == u"reelvane.sf2";
    layout.accordionCalibration = layout.builtInSoundFont && options.sampleCalibrationEnabled;
    layout.programs = set.enabledMusicalPrograms();
    layout.guitarChordCapture =
        contains(layout.programs, programs::guitar) &&
        (options.captureGuitarABReference || set_builder::usesLowGuitar(set.guitarChordMode()));
    layout.channels = programChannels(set, layout.builtInSoundFont);
    // The lookup creates an empty list, so an enabled program has its place in the map even if it
    // never gets a note.
    for (const int program : layout.programs) layout.runtimeNotes[program];
    layout.accordionChordSupport = accompaniment::AccordionChordSupport::eligible(set);

    Assembly assembly(layout, options);
    assembly.layOutEntries();
    assembly.closeSet();

    layout.timingMap = timingMapOf(assembly.takeMelodicBeats());
    layout.percussionTimingMap = timingMapOf(assembly.takePercussionBeats());
    // Runs after the whole set, ending included, is laid out. Two identity maps would change
    // nothing, so the pass over the notes is skipped.
    if (!layout.timingMap.isIdentity() || !layout.percussionTimingMap.isIdentity()) {
        for (auto& [program, notes] : layout.runtimeNotes) {
            // The bodhrán follows the percussion map and the other programs the melodic one.
            const audio::PerformanceTimingMap& map =
                program == programs::bodhran ? layout.percussionTimingMap : layout.timingMap;
            for (RuntimeNote& note : notes) note = applyPerformanceTiming(note, program, map);
        }
    }

    // Boundaries go through the melodic map so that they line up with the moved notes: one that
    // lands on 16.0 becomes the key 1600000.
    for (const double boundary : assembly.takePhraseBoundaries()) {
        layout.boundaryKeys.insert(
            roundToInt(layout.timingMap.scoreToPerformance(boundary) * kBoundaryKeyScale));
    }

    // Needs the final segments, with their gaps and the chord's length already added.
    layout.tempoMap = compileTempoMap(sources, set, layout.segments, seed);
    layout.durationMilliseconds = roundToInt(layout.tempoMap.durationMilliseconds());

    // Uses find rather than the index operator, so a set without a whistle doesn't gain an empty
    // whistle list.
    if (const auto whistle = layout.runtimeNotes.find(programs::tinWhistle);
        whistle != layout.runtimeNotes.end()) {
        for (const RuntimeNote& note : whistle->second) {
            // Looks up the span by the note's performance time. Where no span covers it, bars are
            // counted from 0.
            const TextureEvent* span = layout.texturePlan.at(note.start());
            layout.whistleBarPositions[{programs::tinWhistle, note.serial()}] = positionInBar(
                note.start(), span != nullptr ? span->origin() : 0.0, kWhistleBarQuarters);
        }
    }

    layout.fiddleChannels = channelsPlaying(layout.channels, {programs::fiddle});
    layout.fiddleScheduler = melody::FiddleRoundRobinScheduler(seed);
    layout.whistleNormalChannels = channelsPlaying(layout.channels, {78, 178});
    layout.whistleFastChannels = channelsPlaying(layout.channels, {278, 378});
    // The scheduler is created only when each pool has exactly two channels; otherwise it stays
    // unset.
    if (layout.whistleNormalChannels.size() == 2 && layout.whistleFastChannels.size() == 2) {
        layout.whistleScheduler.emplace(melody::WhistleVoicePools{
            .normal = layout.whistleNormalChannels, .fast = layout.whistleFastChannels});
    }

    // The touch plan is built from the correlated timing, so that has to exist first, and from
    // notes that already have their performance times. Without this option both pointers stay
    // null.
    if (set.correlatedHumanTiming()) {
        layout.correlatedTiming =
            std::make_unique<performance::CorrelatedHumanTiming>(seed, set.ensembleHumanFeel());
        layout.touchPlan = std::make_unique<performance::EnsembleTouchPlan>(
            *layout.correlatedTiming, layout.runtimeNotes, layout.texturePlan, layout.tempoMap,
            layout.timingMap, layout.percussionTimingMap);
    }
    return layout;
}

}  // namespace reelvane::arrangement::detail
