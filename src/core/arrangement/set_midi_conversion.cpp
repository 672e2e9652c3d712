// A performed set turned into timed note actions, ornament ranges, events and the guitar's A/B
// reference.
#include "core/arrangement/set_midi_conversion.h"

#include "core/accompaniment/accordion_support_gain.h"
#include "core/accompaniment/bodhran_sample_map.h"
#include "core/accompaniment/bodhran_voice_planner.h"
#include "core/accompaniment/melody_transition_releases.h"
#include "core/arrangement/note_lifetimes.h"
#include "core/arrangement/seeded_variation.h"
#include "core/audio/soundfont_identity.h"
#include "core/audio/tempo_map.h"
#include "core/foundation/errors.h"
#include "core/melody/connected_fiddle_bows.h"
#include "core/melody/fiddle_performance_events.h"
#include "core/melody/fiddle_up_bow_plan.h"
#include "core/melody/fingered_jig_notes.h"
#include "core/melody/whistle_transition_overlap.h"
#include "core/melody/wind_performance_events.h"
#include "core/performance/accordion_attack_calibration.h"
#include "core/performance/correlated_human_timing.h"
#include "core/performance/fiddle_attack_calibration.h"
#include "core/performance/stage_sway_events.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace reelvane::arrangement::detail {

namespace {

using performance::EnsembleHumanFeel;
using set_builder::FiddleComparison;

// These numbers are keys for the layout's maps as well as MIDI programs. MIDI programs run from 0
// to 127, so -1, 278 and 410 to 412 can never be sent as program changes; they only select an
// instrument or find the channels set aside for one way of playing it.
constexpr int bodhranProgram = -1;
constexpr int pianoProgram = 0;
constexpr int accordionProgram = 21;
constexpr int guitarProgram = 24;
constexpr int fluteProgram = 73;
constexpr int whistleProgram = 78;
constexpr int pianoRightHandProgram = 100;
constexpr int fiddleProgram = 110;
constexpr int fastWhistleProgram = 278;
constexpr int connectedBowProgram = 410;
constexpr int firstUpBowLaneProgram = 411;
constexpr int secondUpBowLaneProgram = 412;
// First key of the right hand when a final chord is split: 47 stays with the left hand, 48 goes to
// the right.
constexpr int pianoSplitKey = 48;

/// The extra milliseconds a calibrated instrument's score accents are sent early.
int accentAdvanceFor(int program, EnsembleHumanFeel feel) {
    if (program == whistleProgram) {
        return feel == EnsembleHumanFeel::session ? 1 : feel == EnsembleHumanFeel::loose ? 4 : 0;
    }
    if (program == accordionProgram && feel == EnsembleHumanFeel::loose) {
        return 3;
    }
    return 0;
}

// Expects a score quarter, so a caller holding a performance quarter has to convert it first. A
// place where the plan has no event counts as unaccented.
bool scoreAccentAt(const TexturePlan& plan, double scoreQuarter) {
    const TextureEvent* event = plan.at(scoreQuarter);
    return event != nullptr && event->isScoreAccentAt(scoreQuarter);
}

/// Lower-cased letters a to z only: "Reel", "reel." and "REEL" all give "reel".
QString letters(const QString& text) {
    QString result;
    for (const QChar c : text.toLower()) {
        if (c >= u'a' && c <= u'z') {
            result.append(c);
        }
    }
    return result;
}

// The tie is passed back in because copyWith takes it as a separate argument; every copyWith call
// here does the same to keep the note's own tie.
RenderedNote withAdvance(const RenderedNote& note, double advance) {
    return note.copyWith({.audioAdvanceMilliseconds = advance}, note.tie());
}

/// The per-program state and steps of the conversion.
class ProgramConversion {
public:
    // Everything is held by reference, so the arguments must outlive this object. One object
    // serves all programs in turn: the output lists, the guitar entries and the warned programs
    // grow from call to call, while the serial index is rebuilt for each program.
    ProgramConversion(SetLayout& layout, const SetRendering& rendering,
                      const ArrangementOptions& options, SetMidi& out,
                      std::vector<melody::WindEventNote>& windNotes,
                      std::vector<melody::FiddleEventNote>& fiddleNotes,
                      std::map<double, accompaniment::GuitarABEntry>& guitarEntries,
                      std::set<int>& warnedPrograms)
        : layout_(layout),
          set_(layout.set),
          rendering_(rendering),
          options_(options),
          out_(out),
          windNotes_(windNotes),
          fiddleNotes_(fiddleNotes),
          guitarEntries_(guitarEntries),
          warnedPrograms_(warnedPrograms) {}

    // Turns one program's rendered notes into actions and appends them to the shared output. The
    // steps depend on their order: notes are routed, tied and reshaped first, then given channels,
    // then made legal, and only then are releases and advances worked out per note.
    void convert(int program);

private:
    // Takes performance quarters, the axis on which rendered notes lie. Score positions have to go
    // through scoreMilliseconds, which applies the swing of the timing map before the tempo map.
    double ms(double quarter) const { return layout_.tempoMap.millisecondsAt(quarter); }
    std::int64_t scoreMilliseconds(double scoreQuarter) const {
        return roundMilliseconds(ms(layout_.timingMap.scoreToPerformance(scoreQuarter)));
    }
    // Keeps a time between 0 and the take's end. A note that starts at or beyond the end thereby
    // gets an end no later than its start, and the callers drop it on that test.
    std::int64_t clampToTake(std::int64_t time) const {
        return std::clamp<std::int64_t>(time, 0, layout_.durationMilliseconds);
    }

    std::set<std::int64_t> accentSerials(int program, int accentAdvance) const;
    std::vector<RenderedNote> routePiano(const std::vector<RenderedNote>& notes) const;
    double measuredAdvance(const RenderedNote& note, bool connected,
                           const std::map<double, double>& onsetGaps) const;
    std::vector<RenderedNote> assignChannels(int program, const std::vector<RenderedNote>& notes);
    void addGuitarStrum(const RenderedNote& note, int channel, const MidiAction& on,
                        const MidiAction& off, int program);

    SetLayout& layout_;
    const set_builder::TradSet& set_;
    const SetRendering& rendering_;
    const ArrangementOptions& options_;
    SetMidi& out_;
    std::vector<melody::WindEventNote>& windNotes_;
    std::vector<melody::FiddleEventNote>& fiddleNotes_;
    std::map<double, accompaniment::GuitarABEntry>& guitarEntries_;
    std::set<int>& warnedPrograms_;
    // Points into the layout's runtime lists, so these must not be changed while a program is
    // being converted. Rendered notes find their origin here by serial; a note without an entry is
    // handled as having none.
    std::unordered_map<std::int64_t, const RuntimeNote*> runtimeBySerial_;
};

// Collects the serials of notes that fall on a score accent. Serials are used because a note may
// later be merged, split or moved, yet can still be recognised when its actions are written.
std::set<std::int64_t> ProgramConversion::accentSerials(int program, int accentAdvance) const {
    std::set<std::int64_t> serials;
    // Without an advance to apply the set would have no effect, so the search through the texture
    // plan is skipped.
    if (accentAdvance <= 0) {
        return serials;
    }
    const auto runtime = layout_.runtimeNotes.find(program);
    if (runtime != layout_.runtimeNotes.end()) {
        for (const RuntimeNote& note : runtime->second) {
            // Grace notes, the final chord and the later parts of a tie are passed over. A tie's
            // continuation has no attack of its own that could be sent early.
            if (note.kind() != u"n" || note.grace() || note.ending() || note.tie() == u"continue" ||
                note.tie() == u"stop") {
                continue;
            }
            // Runtime notes start on the performance axis, where swing may have moved them, so the
            // start is mapped back before it is compared with the score's accents.
            if (scoreAccentAt(layout_.texturePlan,
                              layout_.timingMap.performanceToScore(note.start()))) {
                serials.insert(note.serial());
            }
        }
    }
    // The accordion's support chords are looked up in the rendering's own table. Their starts go
    // to the plan unconverted, unlike those of the runtime notes above.
    if (program == accordionProgram) {
        for (const auto& [serial, start] : rendering_.accordionSupportStarts) {
            if (scoreAccentAt(layout_.texturePlan, start)) {
                serials.insert(serial);
            }
        }
    }
    return serials;
}

// Sends the right hand to its own output program. Notes marked as right hand move whole, the final
// chord is split by key, and the rest pass unchanged. This happens before ties are merged and
// channels assigned, both of which then see the final output program.
std::vector<RenderedNote> ProgramConversion::routePiano(
    const std::vector<RenderedNote>& notes) const {
    std::vector<RenderedNote> routed;
    routed.reserve(notes.size());
    for (const RenderedNote& note : notes) {
        const auto source = runtimeBySerial_.find(note.serial());
        const RuntimeNote* runtime = source == runtimeBySerial_.end() ? nullptr : source->second;
        if (runtime != nullptr && runtime->pianoRightHand()) {
            routed.push_back(note.copyWithOutputProgram(pianoRightHandProgram));
        } else if (runtime != nullptr && runtime->ending() &&
                   note.outputProgram() != pianoRightHandProgram) {
            // A final chord of 36, 52 and 55 becomes two notes: 36 on the original program, 52 and
            // 55 on the right hand's. Both keep the chord's serial, and an empty half is not
            // added, so a chord lying wholly on one side stays one note.
            std::vector<int> low;
            std::vector<int> high;
            for (int pitch : note.pitches()) {
                (pitch < pianoSplitKey ? low : high).push_back(pitch);
            }
            if (!low.empty()) {
                routed.push_back(note.copyWith({.pitches = low}, note.tie()));
            }
            if (!high.empty()) {
                routed.push_back(note.copyWith(
                    {.pitches = high, .outputProgram = pianoRightHandProgram}, note.tie()));
            }
        } else {
            routed.push_back(note);
        }
    }
    // The right hand plays 5 softer, including notes that arrived already routed to it: 80 becomes
    // 75. The floor is 1 because MIDI reads a note-on with velocity 0 as a note-off, so 4 becomes
    // 1 and not -1.
    for (RenderedNote& note : routed) {
        if (note.outputProgram() == pianoRightHandProgram) {
            note = note.copyWithVelocity(std::clamp(note.velocity() - 5, 1, 127));
        }
    }
    return routed;
}

// Gives the milliseconds by which a fiddle note is to be sent early. A chord has one advance for
// all its keys, so the smallest of their calibrated values is taken and no key is moved further
// than its own calibration allows.
double ProgramConversion::measuredAdvance(const RenderedNote& note, bool connected,
                                          const std::map<double, double>& onsetGaps) const {
    // With no pitch the minimum below would stay at infinity, which cannot be rounded to a time
    // later.
    if (note.pitches().empty()) {
        return 0.0;
    }
    const bool bank25 = audio::SoundfontIdentity::rr2BankFor(set_, false) == 25;
    const double length = layout_.tempoMap.durationAt(note.start(), note.duration());
    double advance = std::numeric_limits<double>::infinity();
    for (int pitch : note.pitches()) {
        advance = std::min(advance, performance::FiddleAttackCalibration::advanceMilliseconds(
                                        connected, pitch, bank25, note.velocity(), length));
    }
    // Starts are matched as exact doubles against the onsets collected in convert. The first onset
    // has no predecessor and so no cap; an onset 40 ms after the previous one is advanced by at
    // most 30 ms.
    if (const auto gap = onsetGaps.find(note.start()); gap != onsetGaps.end()) {
        advance = std::min(advance, 0.75 * gap->second);
    }
    return advance;
}

// Gives each note one output channel while its chord is still whole, so a chord's keys stay
// together. The whistle and fiddle schedulers remember earlier calls, so the order of the notes
// affects the result and notes must not be passed through twice.
std::vector<RenderedNote> ProgramConversion::assignChannels(
    int program, const std::vector<RenderedNote>& notes) {
    std::vector<RenderedNote> placed;
    placed.reserve(notes.size());
    // The fiddle rotates only over a full pool of three channels and when its ornaments are not
    // limited to the source. Otherwise its notes stay on the first channel of their output
    // program.
    const bool roundRobin =
        program == fiddleProgram && layout_.fiddleChannels.size() == 3 &&
        set_.ornamentFor(fiddleProgram) != set_builder::OrnamentIntensity::sourceOnly;
    for (const RenderedNote& note : notes) {
        const int outputProgram = note.outputProgram().value_or(program);
        // This is the default channel and also the test that the output program can be played at
        // all. The schedulers below may replace the channel, but they are not asked about a
        // program that has none.
        std::optional<int> channel = layout_.channels.firstChannelFor(outputProgram);
        if (!channel) {
            // The insertion succeeds once per program, so a long set logs one warning and not one
            // per note.
            if (warnedPrograms_.insert(outputProgram).second) {
                qWarning().noquote() << "ReelVane arrangement: no channel plays program"
                                     << outputProgram << "- its notes are left out";
            }
            continue;
        }
        const std::int64_t on = roundMilliseconds(ms(note.start()));
        const std::int64_t off = clampToTake(roundMilliseconds(ms(note.start() + note.duration())));
        // Normal and fast whistle notes share one scheduler, which is told the kind and the
        // rounded times. A note without a pitch is planned as if it were 74.
        if (program == whistleProgram && layout_.whistleScheduler) {
            channel = layout_.whistleScheduler->channelFor(
                {.startMilliseconds = on,
                 .endMilliseconds = off,
                 .kind = outputProgram == fastWhistleProgram ? melody::WhistleVoiceKind::fast
                                                             : melody::WhistleVoiceKind::normal,
                 .pitch = note.pitches().empty() ? 74 : note.pitches().front()});
        } else if (roundRobin) {
            // The bow group and serial go along with the time, so the scheduler can tell which
            // notes belong to one bow.
            channel = layout_.fiddleScheduler.channelFor({.channels = layout_.fiddleChannels,
                                                          .groupId = note.bowGroup(),
                                                          .serial = note.serial(),
                                                          .startMilliseconds = on});
        }
        placed.push_back(note.copyWithOutputChannel(channel));
    }
    return placed;
}

// Merges one sounded key of the guitar into the reference entry for its chord. It is called once
// per key, and strokes with the same score start share an entry, so each call combines its values
// with what earlier calls left there. Notes without a chord record are ignored.
void ProgramConversion::addGuitarStrum(const RenderedNote& note, int channel, const MidiAction& on,
                                       const MidiAction& off, int program) {
    const auto chord = rendering_.guitarChordsBySerial.find(note.serial());
    if (chord == rendering_.guitarChordsBySerial.end()) {
        return;
    }
    const accompaniment::GuitarStrokeRecord& record = chord->second;
    const std::optional<int> channelProgram = layout_.channels.programFor(channel);
    // A stroke counts as the body only with the built-in SoundFont and on a channel playing 24 or
    // 25. Any other stroke is a companion.
    const bool body = layout_.builtInSoundFont && (channelProgram == 24 || channelProgram == 25);
    // The parent label joins program and serial, so serial 7000003 of program 24 gives
    // p24-n7000003. All keys of one chord carry the same label.
    const accompaniment::GuitarActionPair strum{
        .on = on, .off = off, .parent = QStringLiteral("p%1-n%2").arg(program).arg(note.serial())};
    const auto existing = guitarEntries_.find(record.scoreStart());
    const accompaniment::GuitarABEntry* kept =
        existing == guitarEntries_.end() ? nullptr : &existing->second;

    std::int64_t at = on.timeMilliseconds() + on.audioAdvanceMilliseconds();
    if (kept != nullptr) {
        at = std::min(at, kept->at);
    }
    // A body stroke sets the end from its own release, while a companion keeps an end already
    // recorded; both are cut at the record's score end. With a recorded end of 700, a release at
    // 900 and a score end at 800, a companion gives 700 and a body stroke 800.
    const std::int64_t end = std::min(kept != nullptr && !body ? kept->end : off.timeMilliseconds(),
                                      scoreMilliseconds(record.scoreEnd()));
    // The body's velocity wins over a companion's whichever comes first. A companion's velocity is
    // used only if it opens the entry.
    const int velocity = body || kept == nullptr ? note.velocity() : kept->velocity;
    std::vector<accompaniment::GuitarActionPair> companions =
        kept != nullptr ? kept->companions : std::vector<accompaniment::GuitarActionPair>{};
    if (!body) {
        companions.push_back(strum);
    }
    // An entry holds one body pair, so a later body key replaces the earlier one, whereas
    // companions pile up. A companion leaves the recorded body as it is.
    std::optional<accompaniment::GuitarActionPair> bodyStrum =
        body ? std::optional(strum) : (kept != nullptr ? kept->body : std::nullopt);
    accompaniment::GuitarABEntry entry{.at = at,
                                       .barEndMs = scoreMilliseconds(record.barEnd()),
                                       .barStartMs = scoreMilliseconds(record.barStart()),
                                       .body = std::move(bodyStrum),
                                       .companions = std::move(companions),
                                       .end = end,
                                       .ref = record,
                                       .velocity = velocity};
    // The entry is stored last because kept points into the one being overwritten; everything
    // needed from it has been copied by now.
    guitarEntries_.insert_or_assign(record.scoreStart(), std::move(entry));
}

void ProgramConversion::convert(int program) {
    const std::vector<RuntimeNote> noRuntime;
    const auto runtimeFound = layout_.runtimeNotes.find(program);
    const std::vector<RuntimeNote>& runtime =
        runtimeFound == layout_.runtimeNotes.end() ? noRuntime : runtimeFound->second;
    // Cleared before anything else can return, so pointers from the previous program's list are
    // never consulted for this one.
    runtimeBySerial_.clear();
    for (const RuntimeNote& note : runtime) {
        runtimeBySerial_[note.serial()] = &note;
    }
    const auto renderedFound = rendering_.notes.find(program);
    if (renderedFound == rendering_.notes.end()) {
        return;
    }
    // A copy, since the steps below replace the list again and again while the rendering stays
    // constant.
    std::vector<RenderedNote> notes = renderedFound->second;

    // Attack calibrations and the accents sent early.
    const bool accordionCalibration = program == accordionProgram && layout_.accordionCalibration;
    // A calibrated accordion gets no accent advance, because its own calibration alone decides how
    // early its notes are sent.
    const int accentAdvance = options_.sampleCalibrationEnabled && !accordionCalibration
                                  ? accentAdvanceFor(program, set_.ensembleHumanFeel())
                                  : 0;
    const std::set<std::int64_t> accented = accentSerials(program, accentAdvance);

    if (program == pianoProgram) {
        notes = routePiano(notes);
    }
    notes = mergeTies(notes);

    const bool naturalBow =
        set_.fiddleTechniqueStyle() == set_builder::FiddleTechniqueStyle::naturalBow;
    melody::FingeredFigureMap fingering;
    // Repeated jig notes are refingered only for a leading fiddle with natural bowing. The call
    // also fills the fingering map, which is read by serial when the fiddle's event notes are
    // built.
    if (program == fiddleProgram && set_.leadInstrumentProgram() == fiddleProgram && naturalBow) {
        notes = melody::fingerRepeatedJigNotes(runtime, notes, layout_.texturePlan, fingering);
    }

    // The fiddle's measured sample onsets, never more than three quarters of the time since the
    // previous onset.
    const bool fiddleCalibration = options_.sampleCalibrationEnabled && program == fiddleProgram &&
                                   set_.fiddleComparison() == FiddleComparison::rr2FullAttack;
    std::map<double, double> onsetGaps;
    if (fiddleCalibration) {
        // A set puts the onsets in order and counts a chord once, so no gap is zero. Starts at 0,
        // 0.5 and 1 with 500 ms to the quarter give gaps of 250 ms for the second and third, which
        // limits their advance to 187.5 ms.
        std::set<double> starts;
        for (const RenderedNote& note : notes) {
            starts.insert(note.start());
        }
        std::optional<double> previous;
        for (double start : starts) {
            if (previous) {
                onsetGaps[start] = layout_.tempoMap.durationAt(*previous, start - *previous);
            }
            previous = start;
        }
    }
    const melody::MeasuredAdvance measured = [&](const RenderedNote& note, bool connected) {
        return measuredAdvance(note, connected, onsetGaps);
    };

    // Connected bowing needs a channel for its program and a legato style other than off. The
    // measured advance is handed into the connecting step, which knows which notes are connected;
    // the plain loop further down is therefore an alternative and not a second pass.
    if (program == fiddleProgram && set_builder::usesConnectedBow(set_.fiddleComparison()) &&
        layout_.channels.firstChannelFor(connectedBowProgram) &&
        set_.fiddleLegatoFor(fiddleProgram) != set_builder::FiddleLegatoStyle::off) {
        notes = melody::connectFiddleBowGroups(
            runtime, notes, layout_.texturePlan, layout_.tempoMap, set_.fiddleComparison(),
            fiddleCalibration ? measured : melody::MeasuredAdvance{}, set_.fiddleBowExpression());
    } else if (program == whistleProgram) {
        notes = melody::applyWhistleTransitionOverlap(notes, runtime);
    } else if (fiddleCalibration) {
        for (RenderedNote& note : notes) {
            note = withAdvance(note, measured(note, false));
        }
    }

    // Up-bows: the mono-bow lanes and the bow expression both need them.
    std::optional<std::pair<int, int>> monoBowChannels;
    if (program == fiddleProgram) {
        const auto first = layout_.channels.firstChannelFor(firstUpBowLaneProgram);
        const auto second = layout_.channels.firstChannelFor(secondUpBowLaneProgram);
        // The first lane decides whether up-bows are moved at all. If the second has no channel,
        // connected up-bows share the first lane.
        if (first) {
            monoBowChannels = std::pair(*first, second.value_or(*first));
        }
    }
    const bool bowExpression = program == fiddleProgram && set_.fiddleBowExpression();
    const std::set<std::int64_t> upBows =
        monoBowChannels || bowExpression
            ? melody::FiddleUpBowPlan::planUpBows(runtime, notes, layout_.texturePlan)
            : std::set<std::int64_t>{};

    // The piano spreads a chord's keys, in a seeded order, unless it plays plainly. Lifetimes are
    // made legal key by key just below, which leaves no chord behind: each key's delay is worked
    // out here, from the chord as it was played, and found again by serial and key.
    const bool plainStyle = set_.performanceStyle() == u"plain";
    std::map<std::pair<std::int64_t, int>, std::int64_t> spreadDelays;
    if (program == pianoProgram && !plainStyle) {
        for (const RenderedNote& chord : notes) {
            std::vector<int> order = chord.pitches();
            // A single key has nothing to be spread against and gets no entry, which later reads
            // as no delay.
            if (order.size() < 2) continue;
            if (seededVariation(layout_.seed, {901, chord.serial()}) < 0.5) {
                std::ranges::reverse(order);
            }
            // The spread is measured over the chord's own length but no more than half a quarter,
            // so long chords do not roll more slowly and short ones roll faster.
            const double spreadSpan =
                layout_.tempoMap.durationAt(chord.start(), std::min(chord.duration(), 0.5));
            // The first key in the order stays on time. The last is drawn from a later range than
            // the inner ones: with a draw of 0.5 it gets 4 + 8 = 12 steps and an inner key 2 + 4 =
            // 6. Over a span of 250 ms that delays them by 12 and 6 ms.
            for (std::size_t j = 1; j < order.size(); ++j) {
                const auto position = static_cast<std::int64_t>(j);
                const int steps =
                    j + 1 == order.size()
                        ? static_cast<int>(std::floor(
                              seededVariation(layout_.seed, {902, chord.serial(), position}) * 8)) +
                              8
                        : static_cast<int>(std::floor(
                              seededVariation(layout_.seed, {903, chord.serial(), position}) * 5)) +
                              4;
                spreadDelays.emplace(std::pair(chord.serial(), order[j]),
                                     roundMilliseconds(steps / 250.0 * spreadSpan));
            }
        }
    }

    // From here the list must not be reordered or resized, because the releases computed next are
    // found by a note's index in it.
    notes = legalizeNoteLifetimes(assignChannels(program, notes));

    accompaniment::MelodyReleases releases;
    // The accordion is given transition releases in any case, the fiddle only when the layout has
    // phrase boundaries.
    if (program == accordionProgram ||
        (program == fiddleProgram && !layout_.boundaryKeys.empty())) {
        releases = accompaniment::melodyTransitionReleases(
            runtime, notes, layout_.tempoMap, program == fiddleProgram, set_.ensembleHumanFeel(),
            layout_.boundaryKeys, layout_.seed);
    }

    const bool fiddleEvents = program == fiddleProgram && naturalBow;
    const bool windEvents = program == fluteProgram || program == whistleProgram;
    // These carry the accordion's calibration from one onset to the next: the last onset, the
    // greatest advance allowed at the current one, and the smallest advance used there so far.
    // Notes of one onset have to be adjacent for this to work.
    std::optional<std::int64_t> previousOnset;
    std::int64_t accordionCap = 100;
    std::int64_t groupMinimum = 100;
    std::set<std::int64_t> reelBeatSeen;

    for (std::size_t index = 0; index < notes.size(); ++index) {
        const RenderedNote& note = notes[index];
        const std::int64_t on = roundMilliseconds(ms(note.start()));
        const std::int64_t off = clampToTake(roundMilliseconds(ms(note.start() + note.duration())));
        // Skipped before the onset state is touched, so a note that vanishes in rounding or at the
        // take's end does not influence the advance of its neighbours.
        if (on >= off) {
            continue;
        }
        const int outputProgram = note.outputProgram().value_or(program);
        int channel = note.outputChannel().value_or(0);
        // Up-bows leave their assigned channel for a lane, and connected bows take the second one.
        // The event notes and actions below both use this channel, so bends and notes stay
        // together.
        if (monoBowChannels && upBows.contains(note.serial())) {
            channel = outputProgram == connectedBowProgram ? monoBowChannels->second
                                                           : monoBowChannels->first;
        }
        const auto releaseFound = releases.find(index);
        const bool released = releaseFound != releases.end();
        const std::int64_t releaseTime = released ? releaseFound->second : off;

        std::int64_t accordionAdvance = 0;
        if (accordionCalibration) {
            if (previousOnset != on) {
                // The cap keeps advanced onsets in order. If the last onset was at 1000 with a
                // smallest advance of 20, one at 1040 may move by 30 + 20 = 50 ms: it is sent at
                // 990, still after 980. A quarter of the gap always remains, and 100 ms is the
                // overall limit.
                if (previousOnset) {
                    accordionCap = std::min<std::int64_t>(
                        100, static_cast<std::int64_t>(std::floor((on - *previousOnset) * 0.75)) +
                                 groupMinimum);
                }
                groupMinimum = 100;
                previousOnset = on;
            }
            const int pitch = note.pitches().empty() ? 0 : note.pitches().front();
            accordionAdvance = std::min<std::int64_t>(
                accordionCap, performance::AccordionAttackCalibration::advanceMilliseconds(
                                  static_cast<int>(off - on), pitch));
            groupMinimum = std::min(groupMinimum, accordionAdvance);
        }
        const std::int64_t noteAccentAdvance = accented.contains(note.serial()) ? accentAdvance : 0;
        const auto runtimeSource = runtimeBySerial_.find(note.serial());
        // The start before merging and reshaping moved the note, or the note's own start if no
        // runtime note has its serial.
        const double runtimeStart =
            runtimeSource == runtimeBySerial_.end() ? note.start() : runtimeSource->second->start();

        if (windEvents) {
            bool reelBeat = false;
            // The serial is recorded last in this condition, so an ornament sharing it does not
            // use up the main note's turn. Later pieces of the same note are then not tongued
            // again.
            if (program == whistleProgram && !note.autoOrnament() &&
                letters(note.rhythm()) == u"reel" && reelBeatSeen.insert(note.serial()).second) {
                const auto position = layout_.whistleBarPositions.find({program, note.serial()});
                if (position != layout_.whistleBarPositions.end()) {
                    const double x = position->second;
                    // Accepts positions 1, 2 and 3 within a thousandth and leaves out the start of
                    // the bar: 2.0004 passes, while 0 and 1.5 do not.
                    reelBeat = x >= 0.999 && x <= 3.001 && std::abs(x - std::round(x)) < 0.001;
                }
            }
            // Fast whistle notes are filed under the whistle's own program too, with their real
            // channel. A note without a pitch is entered as 62.
            windNotes_.emplace_back(melody::WindEventNote::Fields{
                .start = note.start(),
                .duration = note.duration(),
                .channel = channel,
                .program = program,
                .serial = note.serial(),
                .rhythm = note.rhythm(),
                .technique = note.technique(),
                .ornament = note.autoOrnament(),
                .phraseEnd = note.phraseEnd(),
                .pitch = note.pitches().empty() ? 62 : note.pitches().front(),
                .tongued = reelBeat});
        }
        if (fiddleEvents) {
            const auto figure = fingering.find(note.serial());
            // For a released note the duration is worked back from the release time through the
            // tempo map, so that its events end with the sound. Its total advance is held between
            // 0 and 50 ms here, though the actions below use it unclamped.
            fiddleNotes_.emplace_back(melody::FiddleEventNote::Fields{
                .start = note.start(),
                .duration = released ? layout_.tempoMap.quarterAtMilliseconds(
                                           static_cast<double>(releaseTime)) -
                                           note.start()
                                     : note.duration(),
                .channel = channel,
                .serial = note.serial(),
                .rhythm = note.rhythm(),
                .ornament = note.autoOrnament(),
                .pitches = note.pitches(),
                .technique = note.technique(),
                .phraseStart = note.phraseStart(),
                .phraseEnd = note.phraseEnd(),
                .slurred = note.legato(),
                .slideCents = note.legatoGlideCents(),
                .slideLength = note.legatoGlideMilliseconds(),
                .embellished = note.decorated(),
                .fingeredFigure = figure == fingering.end()
                                      ? std::nullopt
                                      : std::optional<melody::FingeredFigure>(figure->second),
                .upBow = upBows.contains(note.serial()),
                .connected = outputProgram == connectedBowProgram,
                .companion = note.companion(),
                .released = released,
                .audioAdvance = static_cast<int>(std::clamp<std::int64_t>(
                    noteAccentAdvance + roundMilliseconds(note.audioAdvanceMilliseconds()), 0, 50)),
                .sourceStart = bowExpression ? runtimeStart : note.start(),
                .texture = bowExpression ? [&]() -> std::optional<TextureEvent> {
                    const TextureEvent* event = layout_.texturePlan.at(runtimeStart);
                    return event == nullptr ? std::nullopt : std::optional(*event);
                }()
                : std::nullopt});
        }
        if (note.autoOrnament()) {
            // The range covers the note's nominal times, before any release or piano spread is
            // applied.
            out_.ornamentRanges.push_back(ornamentRangeFor(program, on, off));
        }

        // Chord keys in a seeded order, each late by its share of the piano's spread.
        std::vector<int> order = note.pitches();
        if (seededVariation(layout_.seed, {901, note.serial()}) < 0.5) {
            std::ranges::reverse(order);
        }
        for (std::size_t j = 0; j < order.size(); ++j) {
            const auto spreadDelay = spreadDelays.find(std::pair(note.serial(), order[j]));
            const std::int64_t delay = spreadDelay == spreadDelays.end() ? 0 : spreadDelay->second;
            // Without the built-in SoundFont the bodhrán's keys are translated for the other
            // sample layout. The spread delay above is looked up first, under the untranslated
            // key.
            const int key = program == bodhranProgram && !layout_.builtInSoundFont
                                ? accompaniment::BodhranSampleMap::legacyPitch(order[j])
                                : order[j];
            // The delay moves both ends, so a spread key keeps its length unless the end of the
            // take cuts it. A key left with no length is dropped as a pair, and no action stays
            // without its partner.
            const std::int64_t onTime = clampToTake(on + delay);
            const std::int64_t offTime = clampToTake(delay + releaseTime);
            if (onTime >= offTime) {
                continue;
            }
            const std::int64_t onAdvance =
                accordionCalibration
                    ? accordionAdvance
                    : roundMilliseconds(note.audioAdvanceMilliseconds()) + noteAccentAdvance;
            // An off action normally takes the same advance as its on action, so the whole note
            // moves. Released notes, and calibrated accordion notes of 200 ms or more, end at
            // their own time: one of 250 ms is lengthened by its advance, one of 150 ms keeps its
            // length.
            const bool silentOff =
                released || (accordionCalibration && !note.autoOrnament() && off - on >= 200);
            const MidiAction onAction(onTime, channel, key, true, note.velocity(), onAdvance);
            const MidiAction offAction(offTime, channel, key, false, 0, silentOff ? 0 : onAdvance);
            out_.actions.push_back(onAction);
            out_.actions.push_back(offAction);
            if (program == guitarProgram && layout_.guitarChordCapture) {
                addGuitarStrum(note, channel, onAction, offAction, program);
            }
        }
    }
}

}  // namespace

// Rounds to the nearest millisecond with halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
// Infinities, NaN and values too large raise an error, because converting them to an integer would
// be undefined.
std::int64_t roundMilliseconds(double milliseconds) {
    // 2^63 is the first double past the 64-bit range.
    if (!std::isfinite(milliseconds) ||
        std::abs(std::round(milliseconds)) >= 9.2233720368547758e18) {
        throw StateError(QStringLiteral("Milliseconds value %1 is not a finite time.")
                             .arg(milliseconds)
                             .toStdString());
    }
    return static_cast<std::int64_t>(std::round(milliseconds));
}

// Converts the programs one by one and then builds what needs the whole set. The layout is not
// const because its channel schedulers advance with each note; converting the same layout again
// would continue from their last state.
SetMidi convertSetToMidi(SetLayout& layout, const SetRendering& rendering,
                         const ArrangementOptions& options) {
    const set_builder::TradSet& set = layout.set;
    SetMidi result;
    std::vector<melody::WindEventNote> windNotes;
    std::vector<melody::FiddleEventNote> fiddleNotes;
    std::map<double, accompaniment::GuitarABEntry> guitarEntries;
    std::set<int> warnedPrograms;
    ProgramConversion conversion(layout, rendering, options, result, windNotes, fiddleNotes,
                                 guitarEntries, warnedPrograms);
    for (int program : layout.programs) {
        conversion.convert(program);
    }

    // The programs were appended one after another, so their actions are put in order before the
    // accordion's gain is derived from them.
    sortActions(result.actions);
    const std::int64_t duration = layout.durationMilliseconds;
    std::vector<MidiPerformanceEvent> events =
        accompaniment::buildAccordionSupportGain(result.actions, layout.channels, set, duration);
    const auto append = [&](std::vector<MidiPerformanceEvent> more) {
        events.insert(events.end(), more.begin(), more.end());
    };
    const set_builder::InstrumentMix* whistleMix = set.instrumentMix().find(QStringView(u"78"));
    // The whistle loses its ornament events only if the set's level is none and its mix names no
    // intensity of its own. An intensity set on the whistle therefore overrides the set's level.
    const bool whistleOrnaments =
        !(set.ornamentLevel() == u"none" &&
          (whistleMix == nullptr || !whistleMix->ornamentIntensity().has_value()));
    append(melody::buildWindPerformanceEvents(windNotes, set.ensembleHumanFeel(), layout.tempoMap,
                                              layout.texturePlan, whistleOrnaments));
    append(melody::buildNaturalFiddlePerformanceEvents(
        fiddleNotes, set.fiddleLegatoFor(fiddleProgram), set.ornamentFor(fiddleProgram),
        layout.seed, layout.tempoMap, set.fiddleBowExpression()));
    // A single program does not sway unless the option or correlated timing asks for it. The
    // timing pointer may be null here, when one of the other two conditions holds.
    if (layout.programs.size() >= 2 || options.leadHumanFeelOverride || layout.correlatedTiming) {
        append(performance::buildStageSwayEvents(
            layout.channels, duration, layout.tempoMap, layout.texturePlan, layout.seed,
            set.ensembleHumanFeel(), layout.correlatedTiming.get()));
    }
    // Events at the same millisecond follow the order of the type's enumerators, so reordering
    // that enum changes the output. Ties in both keep the order of appending: accordion gain,
    // wind, fiddle, sway.
    std::ranges::stable_sort(events,
                             [](const MidiPerformanceEvent& a, const MidiPerformanceEvent& b) {
                                 if (a.timeMilliseconds() != b.timeMilliseconds()) {
                                     return a.timeMilliseconds() < b.timeMilliseconds();
                                 }
                                 return static_cast<int>(a.type()) < static_cast<int>(b.type());
                             });
    result.events = std::move(events);

    // The bodhrán's voices are planned on the sorted actions, and the result replaces the whole
    // list. The accordion's gain has been computed from the earlier list by then.
    if (layout.builtInSoundFont) {
        const std::vector<int> bodhranChannels =
            accompaniment::BodhranVoicePlanner::bodhranChannels(layout.channels);
        result.actions =
            accompaniment::BodhranVoicePlanner::apply(result.actions, bodhranChannels, duration);
    }
    // The map yields the entries by ascending score start, and they are moved out because it is
    // not used again. Under capture the reference is set even when no chord was recorded, as an
    // empty list.
    if (layout.guitarChordCapture) {
        std::vector<accompaniment::GuitarABEntry> reference;
        reference.reserve(guitarEntries.size());
        for (auto& [start, entry] : guitarEntries) {
            reference.push_back(std::move(entry));
        }
        result.guitarABReference = std::move(reference);
    }
    return result;
}

}  // namespace reelvane::arrangement::detail
