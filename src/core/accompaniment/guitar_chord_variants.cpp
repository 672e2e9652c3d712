// Chord mode B: the low re-voicing of guitar down-strokes against the other instruments' low
// notes, with seeded low variations at bar starts.
#include "core/accompaniment/guitar_chord_variants.h"

#include "core/audio/pitch_class.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <utility>

namespace reelvane::accompaniment {
namespace {

using arrangement::MidiAction;
using audio::pitchClass;
using set_builder::AccompanimentRichness;

// Tones are placed between 40 and 59. The ceiling is 59 + 3: a foreign note on 62 is already three
// semitones above the highest placed tone, so it can't crowd one and needn't be tracked.
constexpr int kLowest = 40;
constexpr int kHighest = 59;
constexpr int kLowHarmonyCeiling = 62;
// Milliseconds. An added note starts 6 ms later per position in the chosen list, but at the latest
// 12 ms before the stroke ends; a note to be written that would sound for less than 8 ms makes the
// whole take fall back.
constexpr std::int64_t kStaggerMilliseconds = 6;
constexpr std::int64_t kEndMargin = 12;
constexpr std::int64_t kShortestNote = 8;

bool isSkippedProgram(int program) {
    return program == 24 || program == 25 || program == 26 || program == 126 || program == -1;
}

// Every pitch of `others` lies more than 2 semitones from the pitch.
bool clear(int pitch, const std::vector<int>& others) {
    // An empty list counts as clear. 50 against 53 passes, 50 against 52 does not.
    return std::all_of(others.begin(), others.end(),
                       [pitch](int other) { return std::abs(other - pitch) > 2; });
}

std::vector<int> without(const std::vector<int>& pitches, std::size_t index) {
    std::vector<int> rest;
    for (std::size_t k = 0; k < pitches.size(); ++k) {
        if (k != index) rest.push_back(pitches[k]);
    }
    return rest;
}

// The stroke's variation draw: a string hash of its id over the take's seed.
std::uint64_t idHash(std::int64_t seed, const QString& id) {
    // Masking to 31 bits after each character keeps h * 31 far inside 64 bits, so nothing
    // overflows, and a negative seed is usable as well. Seed 5 with the id "A" (65) gives 155 ^ 65
    // = 218.
    std::uint64_t h = static_cast<std::uint64_t>(seed) & 0x7FFFFFFFU;
    for (const QChar unit : id) h = ((h * 31U) ^ unit.unicode()) & 0x7FFFFFFFU;
    return h;
}

// Carries the state of one render() call from stroke to stroke: which foreign notes may still
// sound and which bars already had a variation. Strokes must arrive in time order, because the
// cursor into the low notes only moves forward. After voice() returns a reason the collected
// output is incomplete and must be dropped.
class Revoicing {
public:
    // Keeps a reference to the renderer, which therefore has to outlive this object; `low` must be
    // sorted by onset for updateActive().
    Revoicing(const GuitarChordBRenderer& renderer, std::vector<LowHarmonyNote> low,
              int guitarChannel)
        : renderer_(renderer), low_(std::move(low)), guitarChannel_(guitarChannel) {}

    // The fallback reason of the first stroke that cannot be voiced, or none.
    std::optional<QString> voice(const GuitarABEntry& entry) {
        const GuitarStrokeRecord& stroke = entry.ref;
        if (stroke.up()) return std::nullopt;
        // A fretted stroke without notes has nothing to re-voice, and this return also guarantees
        // lowestCompanion() a non-empty list.
        if (!entry.body && entry.companions.empty()) return std::nullopt;

        // A fretted stroke keeps its lowest note as the bass; a chord sample bounds by its key.
        const bool fretted = !entry.body;
        const int lowest = fretted ? lowestCompanion(entry) : 0;
        // Set anew for each voiced stroke before any tone is placed, as safeLow() reads it from
        // the member.
        bass_ = fretted ? std::optional<int>(lowest)
                        : GuitarChordBRenderer::sampleBassBound(entry.body->on.key(),
                                                                entry.body->on.velocity());

        // The sample already sounds root and fifth, so only the remaining classes need a note of
        // their own. With root 2 the classes 2 and 9 go, and of 2, 6, 9 just 6 is left.
        std::vector<int> required = stroke.requiredClasses();
        if (entry.body) {
            std::erase(required, stroke.root());
            std::erase(required, pitchClass(stroke.root() + 7));
        }
        // Counted after the removal above: two tones beside a sample, four for a fretted stroke.
        if (required.size() > (entry.body ? 2U : 4U))
            return QStringLiteral("too_many_required_tones");

        updateActive(entry);

        std::vector<int> chosen;
        if (fretted) {
            if (lowest > kHighest) return QStringLiteral("unsupported_single_note_bass");
            // Where the bass is itself a required tone it goes in first, at its own pitch, so that
            // the other tones are arranged around it.
            const auto found = std::find(required.begin(), required.end(), pitchClass(lowest));
            if (found != required.end()) {
                required.erase(found);
                chosen.push_back(lowest);
            }
        }
        // Tells place() that position 0 is the bass and must not be moved to make room.
        const bool bassChosen = !chosen.empty();
        for (const int tone : required) {
            if (!place(entry, tone, chosen, bassChosen))
                return QStringLiteral("no_clear_required_voicing");
        }
        // A tone without a usable companion lands on 48 + class, which can lie under the stroke's
        // own bass: with a lowest note of 55, class 2 would become 50 and change the bass, so the
        // take falls back.
        if (fretted && std::any_of(chosen.begin(), chosen.end(),
                                   [lowest](int pitch) { return pitch < lowest; })) {
            return QStringLiteral("single_note_bass_change");
        }
        // Runs after the checks, so a stroke that fails them never records a variation; it may
        // lower an entry of `chosen`, which writeNotes() then uses.
        const std::optional<std::size_t> variation = lowVariation(entry, chosen);
        return writeNotes(entry, chosen, variation);
    }

    // Output that render() moves out once the last stroke has succeeded: pairs to take away and
    // notes to put in.
    std::vector<GuitarActionPair> replaced;
    std::vector<GuitarBLowNote> lowNotes;
    bool changed = false;

private:
    // The list must not be empty.
    static int lowestCompanion(const GuitarABEntry& entry) {
        int lowest = entry.companions.front().on.key();
        for (const GuitarActionPair& pair : entry.companions)
            lowest = std::min(lowest, pair.on.key());
        return lowest;
    }

    // Keeps in active_ the low notes that overlap the stroke. For a stroke from 1000 to 1400, a
    // note released at 1000 is dropped, one starting at 1399 joins, and one starting at 1400 waits
    // for a later stroke.
    void updateActive(const GuitarABEntry& entry) {
        std::erase_if(active_,
                      [&entry](const LowHarmonyNote& note) { return note.end <= entry.at; });
        while (next_ < low_.size() && low_[next_].on.timeMilliseconds() < entry.end) {
            // A note that ended before this stroke is passed over for good, which is right only
            // while strokes come in ascending time.
            if (low_[next_].end > entry.at) active_.push_back(low_[next_]);
            ++next_;
        }
    }

    // The test for a key reached by an octave drop: not below the stroke's bass bound or 40, and
    // at least three semitones from the stroke's other tones and from active foreign notes.
    // Without a bass bound nothing may be lowered.
    bool safeLow(int pitch, const std::vector<int>& others) const {
        if (!bass_ || pitch < *bass_ || pitch < kLowest || !clear(pitch, others)) return false;
        return std::none_of(active_.begin(), active_.end(), [pitch](const LowHarmonyNote& note) {
            return std::abs(note.on.key() - pitch) < 3;
        });
    }

    // Chooses a pitch for one required class; false when no placement is clear.
    bool place(const GuitarABEntry& entry, int tone, std::vector<int>& chosen,
               bool bassChosen) const {
        // The default lies in 48 to 59. A companion of the same class inside 40 to 59 takes
        // precedence, so a note the stroke already plays can stay where it is.
        int target = 48 + tone;
        for (const GuitarActionPair& pair : entry.companions) {
            const int key = pair.on.key();
            if (pitchClass(key) == tone && key >= kLowest && key <= kHighest) {
                target = key;
                break;
            }
        }
        // At its normal height a tone is compared with the stroke's own tones; foreign notes are
        // considered for lowered keys.
        if (clear(target, chosen)) {
            chosen.push_back(target);
            return true;
        }
        // With a bound of 45 and 57 already chosen, class 11 aims at 59, two semitones away; it
        // drops to 47 unless a foreign note is within two semitones of that.
        if (safeLow(target - 12, chosen)) {
            chosen.push_back(target - 12);
            return true;
        }
        // Last resort: lower a tone placed earlier and give the new one its normal height. The
        // lowered key is tested against the new target too, which is not yet in `chosen`.
        for (std::size_t k = bassChosen ? 1 : 0; k < chosen.size(); ++k) {
            std::vector<int> others = {target};
            const std::vector<int> rest = without(chosen, k);
            others.insert(others.end(), rest.begin(), rest.end());
            if (safeLow(chosen[k] - 12, others)) {
                chosen[k] -= 12;
                chosen.push_back(target);
                return true;
            }
        }
        return false;
    }

    // The position of the chosen pitch that plays the stroke's low variation, lowered where it
    // can be; none when the stroke has none.
    std::optional<std::size_t> lowVariation(const GuitarABEntry& entry, std::vector<int>& chosen) {
        const GuitarStrokeRecord& stroke = entry.ref;
        // Chord and bar together, so later down-strokes on the same chord in that bar find the key
        // and repeat the variation.
        const QString key = stroke.chordId() + u':' + QString::number(stroke.bar());
        const bool rich = renderer_.richness() == AccompanimentRichness::rich;
        // A new variation starts only on a chord-sample stroke at the bar's start, within 0.001
        // quarters, whose record is not marked stable.
        if (entry.body && !chosen.empty() && stroke.bar() >= 0 &&
            renderer_.richness() != AccompanimentRichness::conservative &&
            std::abs(stroke.scoreStart() - stroke.barStart()) < 0.001 && !stroke.stable()) {
            const auto last = lastVariationBar_.find(stroke.chordId());
            const int spacing = rich ? 2 : 4;
            // The spacing is counted per chord id. With spacing 4 and the last variation in bar 8,
            // bar 11 is too early and bar 12 may draw again; the hash then passes when it is
            // divisible by 4.
            if (last == lastVariationBar_.end() || stroke.bar() - last->second >= spacing) {
                if (idHash(renderer_.seed(), stroke.id()) % static_cast<std::uint64_t>(spacing) ==
                    0) {
                    variationKeys_.push_back(key);
                    lastVariationBar_[stroke.chordId()] = stroke.bar();
                }
            }
        }
        const bool chosenKey =
            std::find(variationKeys_.begin(), variationKeys_.end(), key) != variationKeys_.end();
        if (!chosenKey || chosen.empty()) return std::nullopt;
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            // The first tone that can go down an octave takes the variation, and only one is
            // lowered.
            if (safeLow(chosen[k] - 12, without(chosen, k))) {
                chosen[k] -= 12;
                return k;
            }
        }
        // No tone can be lowered: the first one keeps its pitch but is still written as the
        // variation, with its softer velocity.
        return 0;
    }

    // Turns the chosen pitches into removals and additions. Each pitch claims at most one
    // companion, whose timing, velocity and channel the new note inherits; companions left
    // unclaimed are removed.
    std::optional<QString> writeNotes(const GuitarABEntry& entry, const std::vector<int>& chosen,
                                      std::optional<std::size_t> variation) {
        // Positions in the stroke's companion list of the pairs not yet matched.
        std::vector<std::size_t> left;
        for (std::size_t k = 0; k < entry.companions.size(); ++k) left.push_back(k);
        // Returns a position in `left`, not in the companion list, so the result can be erased
        // from `left` directly.
        const auto firstWhere = [&](auto matches) -> std::optional<std::size_t> {
            for (std::size_t k = 0; k < left.size(); ++k) {
                if (matches(entry.companions[left[k]].on.key())) return k;
            }
            return std::nullopt;
        };
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            const int pitch = chosen[k];
            const bool isVariation = variation == k;
            // The same key is preferred over the same class, otherwise a tone an octave away could
            // claim the companion another chosen pitch matches exactly.
            const std::optional<std::size_t> exact =
                firstWhere([pitch](int key) { return key == pitch; });
            const std::optional<std::size_t> match = exact ? exact : firstWhere([pitch](int key) {
                return pitchClass(key) == pitchClass(pitch);
            });
            std::optional<GuitarActionPair> existing;
            if (match) {
                existing = entry.companions[left[*match]];
                left.erase(left.begin() + static_cast<std::ptrdiff_t>(*match));
            }
            // The companion already plays this tone, so it stays untouched and is neither replaced
            // nor added.
            if (exact && !isVariation) continue;
            // In a stroke from 1000 to 1400 the first two added notes start at 1006 and 1012. If
            // it ended at 1015, the first would start at 1003.
            const std::int64_t onTime =
                existing
                    ? existing->on.timeMilliseconds()
                    : std::min(entry.at + kStaggerMilliseconds * static_cast<std::int64_t>(k + 1),
                               entry.end - kEndMargin);
            const std::int64_t offTime = existing ? existing->off.timeMilliseconds() : entry.end;
            if (onTime < 0 || offTime - onTime < kShortestNote) {
                return QStringLiteral("required_attack_too_short");
            }
            // An added note gets three quarters of the stroke's velocity: 80 becomes 60, and as a
            // variation 55.
            int velocity = existing ? existing->on.velocity()
                                    : static_cast<int>(roundToInt(entry.velocity * 0.75));
            if (isVariation) velocity = static_cast<int>(roundToInt(velocity * 0.92));
            // The lower limit matters: MIDI reads a note-on with velocity 0 as a release.
            velocity = std::clamp(velocity, 1, 127);
            const std::int64_t advance = existing ? existing->on.audioAdvanceMilliseconds() : 0;
            const int channel = existing ? existing->on.channel() : guitarChannel_;
            if (existing) replaced.push_back(*existing);
            lowNotes.push_back(GuitarBLowNote{
                .bass = bass_,
                .off = MidiAction(offTime, channel, pitch, false, 0, advance),
                .on = MidiAction(onTime, channel, pitch, true, velocity, advance),
                .reason = isVariation ? QStringLiteral("low_variation")
                                      : QStringLiteral("required_chord_member"),
                .stroke = entry.ref,
            });
        }
        for (const std::size_t index : left) replaced.push_back(entry.companions[index]);
        changed = true;
        return std::nullopt;
    }

    const GuitarChordBRenderer& renderer_;
    std::vector<LowHarmonyNote> low_;
    int guitarChannel_;
    // Index of the first entry of low_ that updateActive() has not looked at.
    std::size_t next_ = 0;
    std::vector<LowHarmonyNote> active_;
    std::optional<int> bass_;
    // The last bar with a variation per chord id, from which the spacing is measured.
    std::map<QString, int> lastVariationBar_;
    std::vector<QString> variationKeys_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const GuitarActionPair& pair) {
    return out << "GuitarActionPair(" << pair.on << ", " << pair.off << ", "
               << pair.parent.toStdString() << ')';
}

std::ostream& operator<<(std::ostream& out, const LowHarmonyNote& note) {
    return out << "LowHarmonyNote(" << note.on << " until " << note.end << ')';
}

std::ostream& operator<<(std::ostream& out, const GuitarBLowNote& note) {
    out << "GuitarBLowNote(" << note.on << ", " << note.off << ", " << note.reason.toStdString();
    if (note.bass) out << ", bass " << *note.bass;
    return out << ", " << note.stroke.id().toStdString() << ')';
}

std::ostream& operator<<(std::ostream& out, const GuitarBResult& result) {
    out << "GuitarBResult(changed " << result.changed();
    if (result.fallback()) out << ", fallback " << result.fallback()->toStdString();
    out << ", replaced";
    for (const GuitarActionPair& pair : result.replaced()) out << ' ' << pair;
    out << ", low notes";
    for (const GuitarBLowNote& note : result.lowNotes()) out << ' ' << note;
    return out << ')';
}

// Carries no pairs and no notes, so work collected before the failing stroke has no effect.
GuitarBResult GuitarBResult::fallbackFor(QString reason) {
    return GuitarBResult({}, false, {}, std::move(reason));
}

// Keys 56 to 63 allow an octave below the sample (57 gives 45); the lower ranges allow nothing
// under the sample itself. Key 46 needs velocity 85 to be its own bound and has none at 84.
std::optional<int> GuitarChordBRenderer::sampleBassBound(int key, int velocity) {
    if (key >= 56 && key <= 63) return key - 12;
    if (key >= 48 && key <= 51) return key;
    if (key >= 44 && key <= 47 && velocity >= 85) return key;
    return std::nullopt;
}

std::vector<LowHarmonyNote> GuitarChordBRenderer::lowHarmony(
    const std::vector<MidiAction>& actions, const std::map<int, int>& channelPrograms) {
    // One open note per channel and key; a second note-on before the release takes the place of
    // the first.
    std::map<std::pair<int, int>, MidiAction> sounding;
    std::vector<LowHarmonyNote> notes;
    for (const MidiAction& action : actions) {
        const auto program = channelPrograms.find(action.channel());
        // A channel without a known program counts as another instrument and is kept.
        if (program != channelPrograms.end() && isSkippedProgram(program->second)) continue;
        if (action.key() >= kLowHarmonyCeiling) continue;
        const std::pair<int, int> place{action.channel(), action.key()};
        if (action.isOn()) {
            sounding.insert_or_assign(place, action);
            continue;
        }
        const auto on = sounding.find(place);
        // A release without an open note is ignored, and a note that is never released yields no
        // entry.
        if (on == sounding.end()) continue;
        notes.push_back({action.timeMilliseconds(), on->second});
        sounding.erase(on);
    }
    // The notes were collected in order of release, but updateActive() walks them by onset.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const LowHarmonyNote& a, const LowHarmonyNote& b) {
                         return a.on.timeMilliseconds() < b.on.timeMilliseconds();
                     });
    return notes;
}

GuitarBResult GuitarChordBRenderer::render(const std::vector<GuitarABEntry>& entries,
                                           const std::vector<MidiAction>& actions,
                                           int guitarChannel,
                                           const std::map<int, int>& channelPrograms) const {
    // The state lives in this local object, which is why the method can be const and two calls do
    // not influence each other.
    Revoicing revoicing(*this, lowHarmony(actions, channelPrograms), guitarChannel);
    for (const GuitarABEntry& entry : entries) {
        // One stroke that can't be voiced gives up the whole take, so it never mixes re-voiced and
        // untouched strokes because of a failure.
        if (std::optional<QString> reason = revoicing.voice(entry)) {
            return GuitarBResult::fallbackFor(std::move(*reason));
        }
    }
    return GuitarBResult(std::move(revoicing.replaced), revoicing.changed,
                         std::move(revoicing.lowNotes));
}

}  // namespace reelvane::accompaniment
