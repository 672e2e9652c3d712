// The notes and staves of the ensemble score.
#include "features/export/domain/ensemble_score_notes.h"

#include "features/score/data/score_source.h"
#include "features/score/domain/score_document.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace reelvane::exports::detail {

namespace {

// Turns a performed take, or the written tune alone, into the notes and staves the ensemble score
// is engraved from. For a take, `ensembleNotes` runs the chain: note-ons are paired with note-offs
// on the take's own score quarters, moved to the once-through document's quarters, spelled like
// the tune, and the lead's notes are then replaced by written ones or given written graces.
// `melodyNotes` is both the result for a score without a take and the written reference those
// later steps compare against. Helpers before the chain prepare the seed, the once-through set and
// the score sources. Staves find their notes by channel and, for piano hands, by pitch and staff
// name, so part names steer the logic as well as the labels.
constexpr int kNoProgram = -999;
// Doubles as a marker on finished notes: `pairActions` gives this program to a note whose stroke
// record says it was struck upwards, whatever its channel plays.
constexpr int kUpStroke = 25;
// A channel with this program carries the piano's right hand alone, which lets `parts` divide the
// hands by channel instead of by pitch.
constexpr int kPianoRightHand = 100;

/// The instrument family of an arrangement's program: its variants count as the instrument.
int familyOf(int program) {
    // Variants fold onto the number that sets and part names use, so a lead of 73 also finds a
    // channel playing 173. A program not listed is a family of its own.
    switch (program) {
    case 25:
    case 26:
    case 126:
        return 24;
    case kPianoRightHand:
        return 0;
    case 173:
        return 73;
    case 178:
    case 278:
    case 378:
        return 78;
    case 410:
    case 411:
    case 412:
        return 110;
    default:
        return program;
    }
}

/// The channels of a family, in map order.
std::vector<int> familyChannels(const arrangement::ChannelProgramMap& programs, int family) {
    std::vector<int> channels;
    for (const auto& [channel, program] : programs) {
        if (familyOf(program) == family) channels.push_back(channel);
    }
    return channels;
}

}  // namespace

// Packs three 21-bit draws side by side into bits 0 to 62. The sign bit stays clear, so the seed
// is never negative.
std::int64_t freshSeed() {
    QRandomGenerator* random = QRandomGenerator::system();
    const auto draw = [random]() -> std::int64_t { return random->bounded(1 << 21); };
    const std::int64_t a = draw();
    const std::int64_t b = draw();
    const std::int64_t c = draw();
    return (a << 42) + (b << 21) + c;
}

// Compares only the number of harmony sources with the number of entries, not which tunes they
// are; without a take the answer is false.
bool takeMatches(const std::optional<arrangement::PcArrangement>& take,
                 const set_builder::TradSet& set) {
    return take.has_value() && take->harmonySources().size() == set.entries().size();
}

// Copies the set with every entry's repeats at 1 and all other fields as they were. Entries keep
// their order and count, so an entry index means the same in the copy as in the set itself.
set_builder::TradSet documentSet(const set_builder::TradSet& set) {
    std::vector<set_builder::SetEntry> entries;
    entries.reserve(set.entries().size());
    for (const set_builder::SetEntry& entry : set.entries()) {
        set_builder::SetEntry::Fields fields = entry.fields();
        fields.repeats = 1;
        entries.emplace_back(std::move(fields));
    }
    set_builder::TradSet::Fields fields = set.fields();
    fields.entries = std::move(entries);
    return set_builder::TradSet(std::move(fields));
}

// Sources are matched to entries by position and then keyed by the tune's asset path, so both
// lists must be in set order.
score::ScoreSourcesByPath sourceMap(
    const set_builder::TradSet& set,
    const std::vector<arrangement::PcArrangement::HarmonySource>& takeSources,
    const std::vector<arrangement::PcArrangement::HarmonySource>& loaded) {
    // One list is used whole: a take with any sources at all hides the loaded ones, and the two
    // are not mixed entry by entry.
    const std::vector<arrangement::PcArrangement::HarmonySource>& sources =
        takeSources.empty() ? loaded : takeSources;
    score::ScoreSourcesByPath map;
    // Stops at the shorter of the two lists, so entries beyond the last source get no mapping.
    for (std::size_t i = 0; i < set.entries().size() && i < sources.size(); ++i)
        map.set(set.entries()[i].tune().assetPath(), sources[i]);
    return map;
}

// Converts in two steps: the tempo map gives the performed quarter at that time, and the timing
// map takes that to the score quarter. The result still counts every repeat the take plays;
// `firstRepeatNotes` does the move to the document.
double scoreQuarterAt(const arrangement::PcArrangement& take, double milliseconds) {
    return take.timingMap().performanceToScore(take.tempoMap().quarterAtMilliseconds(milliseconds));
}

// Needs both an enabled program 24 and this soundfont, its name compared without regard to case.
bool simplifiesGuitar(const set_builder::TradSet& set) {
    const std::vector<int> programs = set.enabledMusicalPrograms();
    return std::find(programs.begin(), programs.end(), 24) != programs.end() &&
           set.soundfontName().toLower() == QStringLiteral("reelvane.sf2");
}

// Walks the actions once and emits a note when its note-off arrives, so the result is ordered by
// note ends rather than starts. The actions must be in time order for the pairing to hold.
std::vector<PdfNote> pairActions(const std::vector<arrangement::MidiAction>& actions,
                                 const arrangement::PcArrangement& take,
                                 const arrangement::ChannelProgramMap& programs,
                                 bool simplifyGuitar) {
    using OnKey = std::tuple<std::int64_t, int, int>;
    // Guitar strokes are looked up by the exact millisecond, channel and key of their note-on.
    // Where two records share a key, `emplace` keeps the first.
    std::map<OnKey, const accompaniment::GuitarBLowNote*> strokes;
    for (const accompaniment::GuitarBLowNote& note : take.guitarBNotes()) {
        strokes.emplace(OnKey{note.on.timeMilliseconds(), note.on.channel(), note.on.key()}, &note);
    }
    // Note-ons still sounding, per channel and key, oldest first. Overlapping strikes of one key
    // are therefore released in the order they were struck, and a note-on that is never released
    // yields no note. The pointers refer into `actions`, which must stay unchanged during the
    // loop.
    std::map<std::pair<int, int>, std::deque<const arrangement::MidiAction*>> waiting;
    std::vector<PdfNote> notes;
    for (const arrangement::MidiAction& action : actions) {
        const std::pair<int, int> slot{action.channel(), action.key()};
        if (action.isOn()) {
            waiting[slot].push_back(&action);
            continue;
        }
        const auto queue = waiting.find(slot);
        if (queue == waiting.end() || queue->second.empty()) continue;
        const arrangement::MidiAction* on = queue->second.front();
        queue->second.pop_front();
        // The note-on has already left the queue, so a pair without length is dropped as a whole
        // and the next note-off meets the next note-on.
        if (on->timeMilliseconds() >= action.timeMilliseconds()) continue;

        const auto found =
            strokes.find(OnKey{on->timeMilliseconds(), on->channel(), on->key()});
        const accompaniment::GuitarStrokeRecord* stroke =
            found != strokes.end() ? &found->second->stroke : nullptr;
        // A channel without a program keeps its notes under the placeholder; `noteBelongs` goes by
        // channel, not by program.
        const int channelProgram = programs.programFor(action.channel()).value_or(kNoProgram);
        std::vector<int> pitches;
        if (simplifyGuitar && (channelProgram == 24 || channelProgram == kUpStroke)) {
            // The second modulo keeps the pitch class in 0 to 11 even for a negative key. Each
            // guitar note becomes its pitch class in the octave from 48 and the fifth above it:
            // key 64 has class 4 and gives 52 and 59.
            const int pitchClass = ((on->key() % 12) + 12) % 12;
            pitches = {pitchClass + 48, pitchClass + 55};
        } else {
            pitches = {on->key()};
        }
        // A recorded stroke carries its own score position, which is used directly; other notes
        // are converted from milliseconds.
        const double start = stroke != nullptr
                                 ? stroke->scoreStart()
                                 : scoreQuarterAt(take, static_cast<double>(on->timeMilliseconds()));
        const double end = stroke != nullptr
                               ? stroke->scoreEnd()
                               : scoreQuarterAt(take, static_cast<double>(action.timeMilliseconds()));
        for (const int pitch : pitches) {
            notes.push_back(PdfNote{.channel = action.channel(),
                                    .end = end,
                                    .guitarB = stroke != nullptr,
                                    .pitch = pitch,
                                    .program = stroke != nullptr && stroke->up() ? kUpStroke
                                                                                 : channelProgram,
                                    .start = start});
        }
    }
    return notes;
}

// Moves notes from the take's quarters, where every repeat has its own stretch, to the document's,
// where each tune appears once. Notes of later repeats are left out except for a missing pickup,
// and what follows the body is appended after the document's end.
std::vector<PdfNote> firstRepeatNotes(const std::vector<PdfNote>& notes,
                                      const arrangement::PcArrangement& take,
                                      const score::ScoreDocument& document) {
    const std::vector<arrangement::PcPlaybackSegment>& segments = take.segments();
    // Where the body of the performance ends and the ending begins: the end before the cadence if
    // the take has one, else the end of the last segment. With neither it stays 0, and notes from
    // quarter 0 on are treated as ending.
    double cutOff = 0.0;
    if (take.scoreEndBeforeCadence()) {
        cutOff = *take.scoreEndBeforeCadence();
    } else if (!segments.empty()) {
        cutOff = segments.back().endQuarter();
    }
    std::vector<PdfNote> moved;
    // The notes played from `lo` to `hi` (cut there) moved by `shift`.
    const auto place = [&notes, &moved](double lo, double hi, double shift) {
        for (const PdfNote& note : notes) {
            // The window is half-open with both edges pulled back by the same tolerance, so a note
            // on the border of two adjoining windows falls in the later one only. A note that
            // began before the window is not taken over.
            if (note.start < lo - 0.001 || note.start >= hi - 0.001) continue;
            PdfNote copy = note;
            copy.start = note.start + shift;
            copy.end = std::min(note.end, hi) + shift;
            moved.push_back(copy);
        }
    };
    for (const score::ScoreSection& section : document.sections()) {
        // Each note goes to the place of its tune quarter in the section.
        const double origin = section.startQuarter - section.leadingSkipQuarters;
        for (const arrangement::PcPlaybackSegment& segment : segments) {
            if (segment.entryIndex() != section.entryIndex || segment.repeat() != 1) continue;
            const double lo = segment.startQuarter();
            const double hi = std::min(segment.endQuarter(), cutOff);
            // The inner difference is where tune quarter 0 would lie in the take. With origin 64,
            // a segment starting at 192 and source start 0, the shift is -128 and a note at 193
            // goes to 65.
            place(lo, hi, origin - (lo - segment.sourceStartQuarter()));
            // A pickup the first repeat left out (after a full last bar) that the document
            // shows: as the first later repeat that plays it plays it.
            const double missing = segment.sourceStartQuarter() - section.leadingSkipQuarters;
            // Positive only where the first repeat enters the tune later than the section does;
            // for example, source start 1 and no leading skip leave one quarter to fill.
            if (missing <= 0.001) continue;
            for (const arrangement::PcPlaybackSegment& later : segments) {
                if (later.entryIndex() != section.entryIndex || later.repeat() <= 1 ||
                    later.sourceStartQuarter() > section.leadingSkipQuarters + 0.001)
                    continue;
                // The take quarter at which the later repeat reaches the section's first tune
                // quarter. If that repeat starts at 132 from source quarter 0 and one quarter is
                // missing, notes from 132 to 133 are copied; with origin 64 the shift is -68,
                // which puts them at 64 to 65, just before the first repeat's own notes.
                const double from = later.startQuarter() +
                                    (section.leadingSkipQuarters - later.sourceStartQuarter());
                place(from, std::min(from + missing, cutOff),
                     origin - (later.startQuarter() - later.sourceStartQuarter()));
                // One later repeat fills the gap; going on would stack the same pickup again.
                break;
            }
        }
    }
    // Joins the ending to the document's last quarter: with a cut at 192 and a document of 96
    // quarters, a note at 193 moves to 97. The start test below uses the same tolerance as
    // `place`, so no note is taken both as body and as ending.
    const double endingShift = document.totalQuarters() - cutOff;
    for (const PdfNote& note : notes) {
        if (note.start < cutOff - 0.001) continue;
        PdfNote copy = note;
        copy.start += endingShift;
        copy.end += endingShift;
        moved.push_back(copy);
    }
    return moved;
}

// Builds the staves from top to bottom, the lead first, which `ensembleNotes` relies on when it
// looks at the front part. An instrument whose family has no channel in the take gets no staff.
std::vector<PdfPart> parts(const set_builder::TradSet& set,
                           const arrangement::ChannelProgramMap& programs) {
    std::vector<PdfPart> found;
    const int lead = set.leadInstrumentProgram();
    // -2 stands for a set without a lead.
    if (lead != -2) {
        const std::vector<int> channels = familyChannels(programs, familyOf(lead));
        if (!channels.empty()) {
            if (lead != 0) {
                found.push_back({"Lead " + instrumentName(lead), QStringLiteral("treble"), channels,
                                 true});
            } else {
                // Both hands list the same channels; the pitch flag and the "Piano RH" and "Piano
                // LH" name endings make `noteBelongs` divide the notes between them.
                found.push_back({QStringLiteral("Lead Piano RH"), QStringLiteral("treble"),
                                 channels, true});
                found.push_back({QStringLiteral("Lead Piano LH"), QStringLiteral("bass"),
                                 channels, true});
            }
        }
    }
    for (const int program : set.accompanimentPrograms()) {
        // The lead already has its staves above, so the same program is not listed again as
        // accompaniment.
        if (program == lead) continue;
        const std::vector<int> channels = familyChannels(programs, familyOf(program));
        if (channels.empty()) continue;
        if (program == 0) {
            // With a right-hand program of its own in the take, the hands are told apart by
            // channel and each keeps its notes however high or low they lie. Otherwise both staves
            // share the channels and split at middle C.
            const bool ownRightHand =
                std::any_of(programs.begin(), programs.end(), [](const auto& entry) {
                    return entry.second == kPianoRightHand;
                });
            if (ownRightHand) {
                std::vector<int> right;
                std::vector<int> left;
                for (const int channel : channels) {
                    (programs.programFor(channel) == kPianoRightHand ? right : left)
                        .push_back(channel);
                }
                found.push_back({QStringLiteral("Piano RH"), QStringLiteral("treble"), right, false});
                found.push_back({QStringLiteral("Piano LH"), QStringLiteral("bass"), left, false});
            } else {
                found.push_back({QStringLiteral("Piano RH"), QStringLiteral("treble"), channels, true});
                found.push_back({QStringLiteral("Piano LH"), QStringLiteral("bass"), channels, true});
            }
            continue;
        }
        const QString clef = program == -1   ? QStringLiteral("percussion")
                             : program == 24 ? QStringLiteral("guitar")
                                             : QStringLiteral("treble");
        found.push_back({instrumentName(program), clef, channels, true});
    }
    return found;
}

// Names base programs only and does not fold variants, so 173 would read "MIDI 173". The text
// "Piano" matters beyond display: `ensembleNotes` recognises the lead piano by its name.
QString instrumentName(int program) {
    switch (program) {
    case 0:
        return QStringLiteral("Piano");
    case 21:
        return QStringLiteral("Button Accordion");
    case 24:
        return QStringLiteral("Guitar rhythm");
    case 73:
        return QStringLiteral("Flute");
    case 78:
        return QStringLiteral("Whistle");
    case 110:
        return QStringLiteral("Fiddle");
    case -1:
        return QStringLiteral("Bodhran");
    default:
        return QStringLiteral("MIDI ") + QString::number(program);
    }
}

bool noteBelongs(const PdfNote& note, const PdfPart& part) {
    if (std::find(part.channels.begin(), part.channels.end(), note.channel) == part.channels.end())
        return false;
    // The flag has an effect only for the two piano names below; a part with any other name takes
    // everything on its channels.
    if (!part.splitByPitch) return true;
    // 60 goes to the right hand and 59 to the left, so each note on the shared channels lands on
    // exactly one of the two staves. Matching the end of the name covers the lead piano and the
    // accompanying one alike.
    if (part.name.endsWith(QStringLiteral("Piano RH"))) return note.pitch >= 60;
    if (part.name.endsWith(QStringLiteral("Piano LH"))) return note.pitch <= 59;
    return true;
}

// Reads the notes as written, without a take: all on channel 0, with one treble staff to hold
// them.
EnsembleScoreNotes melodyNotes(const score::ScoreDocument& document) {
    EnsembleScoreNotes melody;
    // A pitch the tune ties over into the next event is one note, which the engraving splits
    // and ties where it crosses a bar or is no single value.
    std::map<int, std::size_t> tiedOver;
    for (const score::ScoreEvent& event : document.events()) {
        if (event.isRest) {
            // A rest ends every open tie, so the same pitch after it starts a new note.
            tiedOver.clear();
            continue;
        }
        // Built afresh for each event, so a tie reaches only the event directly after it. Carrying
        // the index along lets a chain of ties lengthen a single note.
        std::map<int, std::size_t> tying;
        for (const score::ScorePitch& pitch : event.pitches) {
            const double end = event.startQuarter + event.durationQuarter;
            const auto held = tiedOver.find(pitch.midi);
            std::size_t index = melody.notes.size();
            // The held note must also end where this event starts. A G from 3 to 4 tied to a G
            // from 4 to 6 becomes one note from 3 to 6; with a gap between them they stay two.
            if (held != tiedOver.end() &&
                std::abs(melody.notes[held->second].end - event.startQuarter) < 0.001) {
                index = held->second;
                melody.notes[index].end = end;
            } else {
                melody.notes.push_back(PdfNote{.channel = 0,
                                               .end = end,
                                               .guitarB = false,
                                               .pitch = pitch.midi,
                                               .program = 0,
                                               .start = event.startQuarter,
                                               .exact = true,
                                               .triplet = event.triplet,
                                               .spelling = spellingOf(pitch)});
                if (event.tuplet)
                    melody.notes.back().tuplet = PdfTuplet{event.tuplet->id, event.tuplet->p,
                                                           event.tuplet->q, event.tuplet->r};
                // Compared by address, so the graces go on the event's first pitch alone and a
                // chord does not show them once per note.
                if (&pitch == &event.pitches.front()) {
                    for (const score::ScoreGraceNote& grace : event.graceNotes)
                        melody.notes.back().graceNotes.push_back(
                            {grace.pitch.midi, !grace.pitch.accidental.isEmpty(), spellingOf(grace.pitch)});
                }
            }
            if (event.tieToNext) tying[pitch.midi] = index;
        }
        tiedOver = std::move(tying);
    }
    melody.parts.push_back({QStringLiteral("Melody"), QStringLiteral("treble"), {0}, false, true});
    return melody;
}

// Swaps the lead's performed notes for the tune's, section by section, moved by whole octaves to
// where the lead plays. The result is not in time order: written notes come first, then all
// performed notes that were kept, including other parts and the ending.
std::vector<PdfNote> writtenLead(const std::vector<PdfNote>& notes, const PdfPart& lead,
                                 const score::ScoreDocument& document) {
    const std::vector<PdfNote> written = melodyNotes(document).notes;
    std::vector<PdfNote> result;
    result.reserve(notes.size());
    std::vector<bool> replaced(notes.size(), false);
    for (const score::ScoreSection& section : document.sections()) {
        const double from = section.startQuarter;
        const double to = section.endQuarter();
        const auto inside = [from, to](double start) { return start >= from - 0.001 && start < to - 0.001; };
        std::vector<std::size_t> played;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (noteBelongs(notes[i], lead) && inside(notes[i].start)) played.push_back(i);
        }
        std::vector<const PdfNote*> tune;
        for (const PdfNote& note : written) {
            if (inside(note.start)) tune.push_back(&note);
        }
        // A section where the lead is silent or the tune has no notes keeps its performed notes;
        // this also guarantees that the medians below have a pitch to pick.
        if (played.empty() || tune.empty()) continue;
        // The octaves between the written and the played pitches: their medians' distance.
        const auto median = [](std::vector<int> pitches) {
            std::nth_element(pitches.begin(), pitches.begin() + static_cast<long>(pitches.size() / 2),
                             pitches.end());
            return pitches[pitches.size() / 2];
        };
        std::vector<int> playedPitches;
        for (const std::size_t i : played) playedPitches.push_back(notes[i].pitch);
        std::vector<int> tunePitches;
        for (const PdfNote* note : tune) tunePitches.push_back(note->pitch);
        // Rounding to whole octaves keeps the pitch names intact and absorbs the performer's
        // variations: medians of 71 and 62 differ by 9, which rounds to one octave and gives 12,
        // while a difference of 5 gives 0.
        const int shift = 12 * static_cast<int>(std::lround(
                                   (median(playedPitches) - median(tunePitches)) / 12.0));
        const PdfNote& first = notes[played.front()];
        for (const std::size_t i : played) replaced[i] = true;
        for (const PdfNote* note : tune) {
            PdfNote copy = *note;
            // The copies take the channel of a performed lead note; on the written channel 0
            // `noteBelongs` might not find them on the lead's staff.
            copy.channel = first.channel;
            copy.program = first.program;
            copy.pitch += shift;
            for (PdfGraceNote& grace : copy.graceNotes) grace.pitch += shift;
            result.push_back(copy);
        }
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!replaced[i]) result.push_back(notes[i]);
    }
    return result;
}

// Gives the letter as its place in C to B, 0 to 6, with the alteration beside it: "f" altered by 1
// becomes {3, 1}. An empty or unknown letter gives {0, 0}, the same value as a natural C.
PdfSpelling spellingOf(const score::ScorePitch& pitch) {
    static constexpr std::u16string_view kLetters = u"CDEFGAB";
    const std::size_t step = pitch.step.isEmpty() ? std::u16string_view::npos
                                                  : kLetters.find(pitch.step.front().toUpper().unicode());
    if (step == std::u16string_view::npos) return {0, 0};
    return {static_cast<int>(step), pitch.alter};
}

// Gives a performed note the spelling of a written note that sounds at its start and has the same
// pitch name in any octave: a written 70 from 2 to 3 spells a performed 58 at 2.5. Notes that
// match nothing stay unspelled, and spellings already set are kept.
std::vector<PdfNote> withWrittenSpellings(std::vector<PdfNote> notes,
                                          const score::ScoreDocument& document) {
    const std::vector<PdfNote> written = melodyNotes(document).notes;
    for (PdfNote& note : notes) {
        if (note.spelling) continue;
        for (const PdfNote& tune : written) {
            // Relies on the written notes being in order of their starts. The loop does not stop
            // at a match, so of several fitting notes the last one decides.
            if (tune.start > note.start + 0.001) break;
            if (!tune.spelling || tune.end < note.start + 0.001 || (note.pitch - tune.pitch) % 12 != 0)
                continue;
            note.spelling = tune.spelling;
        }
    }
    return notes;
}

// Leaves the performed notes in place and only attaches graces to them, unlike `writtenLead`,
// which replaces the notes.
std::vector<PdfNote> withWrittenGraces(std::vector<PdfNote> notes, const PdfPart& lead,
                                       const score::ScoreDocument& document) {
    for (const PdfNote& written : melodyNotes(document).notes) {
        if (written.graceNotes.empty()) continue;
        // The lead's note that plays it: a pitch of its name, the nearest to its time within an
        // eighth either way, the nearest in pitch on a tie.
        PdfNote* playing = nullptr;
        for (PdfNote& note : notes) {
            if (!noteBelongs(note, lead) || std::abs(note.start - written.start) > 0.5 + 1e-6 ||
                (note.pitch - written.pitch) % 12 != 0)
                continue;
            if (!playing ||
                std::abs(note.start - written.start) <
                    std::abs(playing->start - written.start) - 1e-6 ||
                (std::abs(note.start - written.start) <
                     std::abs(playing->start - written.start) + 1e-6 &&
                 std::abs(note.pitch - written.pitch) < std::abs(playing->pitch - written.pitch))) {
                playing = &note;
            }
        }
        if (!playing) continue;
        // Replaces any graces the note has, so if two written notes choose the same performed
        // note, the later one's graces remain. They move by the same whole octaves as their main
        // note: a grace 64 on a written 62 that is played as 74 becomes 76.
        playing->graceNotes = written.graceNotes;
        for (PdfGraceNote& grace : playing->graceNotes)
            grace.pitch += playing->pitch - written.pitch;
    }
    return notes;
}

// The notes must be on document quarters before the later steps, since spellings, written lead and
// graces are all matched by time against the tune. With no lead part, neither of the two lead
// branches applies and the notes stay as performed.
EnsembleScoreNotes ensembleNotes(const set_builder::TradSet& set,
                                 const arrangement::PcArrangement& take,
                                 const score::ScoreDocument& document) {
    EnsembleScoreNotes ensemble;
    const std::vector<PdfNote> paired =
        pairActions(take.actions(), take, take.programs(), simplifiesGuitar(set));
    ensemble.notes = firstRepeatNotes(paired, take, document);
    ensemble.parts = parts(set, take.programs());
    // Every performed note the tune writes is spelled as the tune spells it.
    ensemble.notes = withWrittenSpellings(std::move(ensemble.notes), document);
    // The name prefixes set by `parts` decide the treatment, so changing those names changes which
    // branch runs.
    if (!ensemble.parts.empty() && ensemble.parts.front().name.startsWith(QStringLiteral("Lead ")) &&
        !ensemble.parts.front().name.startsWith(QStringLiteral("Lead Piano"))) {
        ensemble.notes = writtenLead(ensemble.notes, ensemble.parts.front(), document);
        ensemble.parts.front().written = true;
    } else if (!ensemble.parts.empty() &&
               ensemble.parts.front().name.startsWith(QStringLiteral("Lead Piano"))) {
        // The piano's right hand plays the tune as performed; its written grace notes go on
        // the notes that play theirs.
        ensemble.notes =
            withWrittenGraces(std::move(ensemble.notes), ensemble.parts.front(), document);
    }
    return ensemble;
}

}  // namespace reelvane::exports::detail
