// Support phrases, their octave, the simplified figures and the support velocity.
#include "core/accompaniment/melody_support_part.h"

#include "core/accompaniment/map_numbers.h"
#include "core/accompaniment/melody_note_preparation.h"
#include "core/accompaniment/melody_support_rhythm.h"
#include "core/accompaniment/note_map_fields.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/audio/musical_context.h"
#include "core/foundation/json.h"
#include "features/set_builder/domain/instrument_mix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace reelvane::accompaniment {

using arrangement::InstrumentRole;
using arrangement::MelodyEnsembleRole;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using nlohmann::ordered_json;

namespace {

constexpr int kAccordion = 21;
constexpr int kPiano = 0;
constexpr int kGuitar = 24;
constexpr double kJigBeat = 1.5;

struct Register {
    int lowest;
    int highest;
    int centre;
};

// Subordinate support keeps the same lowest pitch but gets a lower ceiling and centre; for the
// fiddle the centre drops from 69 to 63. Every other role shares the wide register, and any
// program but the fiddle takes the second set of limits.
Register registerFor(MelodyEnsembleRole role, int program) {
    if (role == MelodyEnsembleRole::subordinateSupport) {
        return program == set_builder::programs::fiddle ? Register{55, 76, 63}
                                                        : Register{48, 72, 57};
    }
    return program == set_builder::programs::fiddle ? Register{55, 88, 69} : Register{48, 84, 66};
}

// The member as an array, or nullptr when absent or null.
const ordered_json* optionalArray(const ordered_json& parent, const char* key) {
    const ordered_json* value = json::find(parent, key);
    if (value == nullptr || value->is_null()) return nullptr;
    return &json::asArray(*value, key);
}

// Whether the span's fiddle and accordion both support the melody.
bool pairSupports(const TextureEvent& span) {
    return span.melodySupportActive(set_builder::programs::fiddle) &&
           span.melodySupportActive(kAccordion);
}

// Whether the program leads the supporting pair in the phrase that starts at `first`.
bool leadsPair(const TextureEvent& first, int program) {
    // A partner is another program with a density above zero that is not the melody guide; piano,
    // guitar and negative program numbers do not count. Without a partner the program leads every
    // phrase.
    bool partner = false;
    for (const auto& [other, role] : first.roles()) {
        if (other != program && other >= 0 && other != kPiano && other != kGuitar &&
            role != InstrumentRole::melodyGuide && first.densityFor(other) > 0.0) {
            partner = true;
            break;
        }
    }
    if (!partner) return true;
    // With a partner the lead changes with each phrase number and flips on the next repeat. Phrase
    // 0 of repeat 1 gives an odd sum, so the fiddle follows there and leads in phrase 1.
    const bool even = (first.phrase() + first.repeat()) % 2 == 0;
    return program == set_builder::programs::fiddle ? even : !even;
}

// Foreground support is lowered only where fiddle and accordion both support in this span; an
// instrument supporting alone keeps its full level.
int roleTerm(MelodyEnsembleRole role, int program, const TextureEvent& span) {
    switch (role) {
        case MelodyEnsembleRole::lead:
            return 0;
        case MelodyEnsembleRole::subordinateSupport:
            return program == set_builder::programs::fiddle ? -6 : -8;
        case MelodyEnsembleRole::supportForeground:
            if (!pairSupports(span)) return 0;
            return program == set_builder::programs::fiddle ? -2 : -3;
        case MelodyEnsembleRole::supportBackground:
            return -4;
    }
    return 0;
}

// A leading fiddle on a strong beat, in the foreground beside the accordion, gets 54 + 2 - 2 = 54,
// and 51 when it does not lead. With the present terms the sum stays between 41 and 61, so the
// clamp takes effect only if they change.
int supportVelocity(const RuntimeNote::Fields& note, const TextureEvent& span,
                    MelodyEnsembleRole role, int program, bool lead) {
    int velocity = program == set_builder::programs::fiddle ? 54 : 52;
    // The fill bonus is limited to the second half of the span that ends the phrase: in a span
    // from 8 to 12 it starts with notes at 10.
    if (span.phraseEnd() && span.fillProgram() == program &&
        note.start >= (span.start() + span.end()) / 2.0) {
        velocity += 5;
    }
    if (note.beatStrength >= 0.72) velocity += 2;
    velocity += roleTerm(role, program, span);
    if (!lead) velocity -= 3;
    return std::clamp(velocity, 38, 64);
}

// The clamp comes after the octave shift, so a pitch still outside the register lands on the
// nearest limit and need not be an octave of the written one: 90 without a shift becomes 88 in the
// wide fiddle register.
int shifted(int pitch, int shift, const Register& range) {
    return std::clamp(pitch + shift, range.lowest, range.highest);
}

// The written facts of the repeat that every phrase reads.
struct RepeatFacts {
    QString rhythm;
    QString dance;
    bool jigSupport = false;
    // Stays true when the grid is absent as well as when it has no bars; defaultCompound then
    // answers for every bar.
    bool emptyGrid = true;
    bool defaultCompound = false;
    // Positions in the bar grid, counted from 0, of the bars in 6/8. They are compared with a
    // span's bar index.
    std::set<int> compoundBars;
};

RepeatFacts readFacts(const ordered_json& styleBlock, const ordered_json& source, int program) {
    RepeatFacts facts;
    if (const ordered_json* runtime = json::find(source, "runtime");
        runtime != nullptr && !runtime->is_null()) {
        facts.rhythm =
            json::optText(json::asObject(*runtime, "runtime"), "rhythm").value_or(QString());
    }
    facts.dance = audio::MusicalContext::normalizeDance(facts.rhythm);
    facts.jigSupport = facts.dance == u"jig" &&
                       (program == set_builder::programs::fiddle || program == kAccordion);
    // Other parts leave with emptyGrid true and defaultCompound false, so simplify treats none of
    // their bars as compound.
    if (!facts.jigSupport) return facts;
    // A jig without a written meter counts as 6/8. The same two numbers go to meterFromBar with
    // each bar.
    const int numerator = optionalWholeNumber(styleBlock, "meter_numerator").value_or(6);
    const int denominator = optionalWholeNumber(styleBlock, "meter_denominator").value_or(8);
    facts.defaultCompound = numerator == 6 && denominator == 8;
    if (const ordered_json* grid = optionalArray(styleBlock, "bar_grid")) {
        facts.emptyGrid = grid->empty();
        int index = 0;
        for (const ordered_json& bar : *grid) {
            if (audio::MusicalContext::meterFromBar(bar, numerator, denominator) ==
                audio::Meter{6, 8}) {
                facts.compoundBars.insert(index);
            }
            ++index;
        }
    }
    return facts;
}

// How many melody maps the note at `index` stands for.
// The note's new length is written to `length` when it changes.
int simplify(std::span<const ordered_json* const> phrase, std::size_t index, double start,
             const TextureEvent& span, const RepeatFacts& facts, double& length) {
    // A grid that has bars decides alone: a bar index it does not list as 6/8 is not compound,
    // whatever the default meter says.
    const bool compoundBar =
        facts.emptyGrid ? facts.defaultCompound : facts.compoundBars.contains(span.barIndex());
    // Looked up before the jig rule because a short triplet takes precedence over it, even in a
    // compound bar.
    const std::optional<double> triplet =
        MelodySupportRhythm::shortTripletDurationAt(phrase, index);
    if (compoundBar && facts.jigSupport && !triplet) {
        // Finds the end of the dotted beat the note starts in, counted from the span's origin. A
        // start 1.5 after the origin gives k = 1 and a beat end at 3.0, or the span's end if that
        // is earlier. Without the epsilon, a start rounded to just below 1.5 would count as beat 0
        // and leave almost no room for a run.
        const double k = std::trunc((start - span.origin() + kQuarterEpsilon) / kJigBeat);
        const double beatEnd = std::min(span.origin() + (k + 1.0) * kJigBeat, span.end());
        if (const auto run =
                MelodySupportRhythm::repeatedPitchWithin(phrase, index, beatEnd - start)) {
            length = run->length;
            return run->count;
        }
        // A compound bar of a jig ends here without a run, so the reel rule below is not tried for
        // it.
        return 1;
    }
    // One note of the returned duration takes the place of three maps, provided it does not reach
    // past the span.
    if (triplet && start + *triplet <= span.end() + kQuarterEpsilon) {
        length = *triplet;
        return 3;
    }
    const std::optional<arrangement::AccentGrid>& grid = span.accentGrid();
    const double inBar = start - span.origin();
    // Considers only the two half-bar positions of a four-quarter bar, and only when the whole
    // half bar fits in the span.
    if (facts.dance == u"reel" && grid && std::abs(grid->barQuarters - 4.0) <= kQuarterEpsilon &&
        (std::abs(inBar) <= kQuarterEpsilon || std::abs(inBar - 2.0) <= kQuarterEpsilon) &&
        start + 2.0 <= span.end() + kQuarterEpsilon) {
        if (const auto eighths = MelodySupportRhythm::plainEighthsAt(phrase, index)) {
            const auto& [p1, p2, p3, p4] = *eighths;
            // Accepts a figure that returns to its first pitch between two different neighbours,
            // such as 69 71 69 73. The first 69 then lasts a full quarter and absorbs the 71. The
            // walk resumes at the second 69, which lies off the half bar, so this rule leaves it
            // and the 73 as written.
            if (p1 == p3 && p1 != p2 && p1 != p4 && p2 != p4) {
                length = 1.0;
                return 2;
            }
        }
    }
    return 1;
}

}  // namespace

// Works on two levels: the outer loop finds a stretch of consecutive spans in which the program
// supports, the inner one cuts it where the phrase number changes. Supporting spans of phrases 0,
// 0, 1 followed by a silent one give two entries, both released at the start of the silent span.
std::vector<SupportPhrase> supportPhrases(std::span<const TextureEvent> spans, int program) {
    std::vector<SupportPhrase> phrases;
    std::size_t i = 0;
    while (i < spans.size()) {
        if (!spans[i].melodySupportActive(program)) {
            ++i;
            continue;
        }
        std::size_t stop = i;
        while (stop < spans.size() && spans[stop].melodySupportActive(program)) ++stop;
        // Belongs to the whole stretch, not to one phrase. It stays empty when the support lasts
        // to the end of the plan.
        const std::optional<double> releaseAt =
            stop < spans.size() ? std::optional<double>(spans[stop].start()) : std::nullopt;
        bool entering = true;
        std::size_t run = i;
        while (run < stop) {
            std::size_t last = run;
            while (last + 1 < stop && spans[last + 1].phrase() == spans[run].phrase()) ++last;
            // The entry points into the caller's spans, which must therefore outlive the result.
            // Only the first phrase of a stretch is marked as entering.
            phrases.push_back({spans[last].end(), entering, &spans[run], releaseAt});
            entering = false;
            run = last + 1;
        }
        i = stop;
    }
    return phrases;
}

// Each semitone outside the limits costs 20 per pitch, each semitone between the shifted mean and
// the centre costs 1, so staying in range usually outweighs being centred. Pitches 79, 81 and 83
// with centre 69 and limits 55 to 88 cost 12 unshifted and 0 at -12, so -12 is chosen.
int phraseOctaveShift(std::span<const int> pitches, int centre, int highest, int lowest) {
    if (pitches.empty()) return 0;
    double sum = 0.0;
    for (const int pitch : pitches) sum += pitch;
    const double mean = sum / static_cast<double>(pitches.size());
    int best = 0;
    double bestCost = std::numeric_limits<double>::infinity();
    for (const int shift : {-24, -12, 0, 12, 24}) {
        double cost = 0.0;
        for (const int pitch : pitches) {
            const int moved = pitch + shift;
            if (moved < lowest) cost += 20.0 * (lowest - moved);
            if (moved > highest) cost += 20.0 * (moved - highest);
        }
        cost += std::abs(mean + shift - centre);
        // The shifts are tried from low to high and a tie keeps the earlier one. A single 75 with
        // centre 69 costs 6 both at -12 and at 0, and moves down.
        if (cost < bestCost) {
            bestCost = cost;
            best = shift;
        }
    }
    return best;
}

// Works phrase by phrase: it gathers the sounding melody maps, chooses one octave shift for them,
// then turns each map or simplified group into a note. The returned serial is the next free one,
// for the caller to continue with.
std::pair<std::int64_t, std::vector<RuntimeNote>> makeMelodySupport(
    std::int64_t serial, const ordered_json& styleBlock, const ordered_json& parts, int program,
    const ordered_json& source, const TexturePlan& plan, double offset) {
    const RepeatFacts facts = readFacts(styleBlock, source, program);
    const ordered_json* melody = optionalArray(parts, "78");
    std::vector<RuntimeNote> notes;
    // The serial goes back unchanged, as no map has been consumed.
    if (melody == nullptr || melody->empty() || plan.events().empty()) return {serial, notes};
    notes.reserve(melody->size());
    // Built at the first phrase that has notes and then shared by the later ones.
    std::optional<MelodyNoteContext> context;

    // The sounding maps of the melody with their set-quarter span, read once for all phrases.
    struct Sounding {
        // Points into `parts`, as the phrase list below does, so neither may be used after that
        // JSON changes.
        const ordered_json* map;
        double start;
        double end;
    };
    std::vector<Sounding> sounding;
    sounding.reserve(melody->size());
    for (const ordered_json& note : *melody) {
        const ordered_json* notePitches = note_map::pitches(note);
        // Maps without pitches are left out here, so they neither enter a phrase nor use up a
        // serial.
        if (notePitches == nullptr || notePitches->empty()) continue;
        const double start = note_map::number(note, "o") + offset;
        sounding.push_back({&note, start, start + note_map::number(note, "d")});
    }

    std::vector<const ordered_json*> phrase;
    std::vector<int> pitches;
    for (const SupportPhrase& support : supportPhrases(plan.events(), program)) {
        const TextureEvent& first = *support.first;
        const double phraseStart = first.start();
        const MelodyEnsembleRole role =
            first.melodyEnsembleRoleFor(program).value_or(MelodyEnsembleRole::supportForeground);
        const bool lead = leadsPair(first, program);

        phrase.clear();
        pitches.clear();
        for (const Sounding& note : sounding) {
            // The window includes its start and excludes its end, with a tolerance for rounding.
            // For a phrase from 8 to 16, a note at 16 belongs to the next phrase and is not played
            // twice.
            const bool inside = note.start >= phraseStart - kQuarterEpsilon &&
                                note.start < support.end - kQuarterEpsilon;
            // A note already sounding is picked up only where support sets in. In a later phrase
            // of the same stretch it has been played from its own start.
            const bool soundingIn = support.entering &&
                                    note.start < phraseStart - kQuarterEpsilon &&
                                    note.end > phraseStart + kQuarterEpsilon;
            if (!inside && !soundingIn) continue;
            phrase.push_back(note.map);
            for (const ordered_json& pitch : *note_map::pitches(*note.map)) {
                pitches.push_back(wholeNumber(pitch, "p"));
            }
        }
        if (phrase.empty()) continue;
        if (!context) context.emplace(styleBlock, source);

        const Register range = registerFor(role, program);
        // One shift serves the whole phrase, which keeps the melody's intervals intact except
        // where a pitch is clamped.
        const int shift = phraseOctaveShift(pitches, range.centre, range.highest, range.lowest);

        std::size_t index = 0;
        while (index < phrase.size()) {
            const ordered_json& written = *phrase[index];
            const double start = note_map::number(written, "o") + offset;
            const double length = note_map::number(written, "d");
            // A tied note qualifies at any length. The limit just under 1 lets a quarter through
            // whose length was rounded down.
            const bool heldCandidate = facts.jigSupport && note_map::hasKind(written, "n") &&
                                       !note_map::isTrue(written, "g") &&
                                       (length >= 0.999 || note_map::isTied(written));
            int standsFor = 1;
            double newLength = length;
            const bool entering = start < phraseStart - kQuarterEpsilon;
            // The span that covers the note's start, as played.
            const TextureEvent* span = plan.at(entering ? phraseStart : start);
            // An entering note is not simplified, since only its remainder is played from the
            // phrase start.
            if (!entering && span != nullptr) {
                standsFor = simplify(phrase, index, start, *span, facts, newLength);
            }
            // Parsed as written, then given the start, length, tie and grace of the simplified
            // copy.
            RuntimeNote::Fields fields =
                RuntimeNote::fromJson(written, serial, offset, heldCandidate || standsFor > 1)
                    .fields();
            // A note written at 7 with length 2 and a phrase start at 8 sounds from 8 for 7 + 2 -
            // 8 = 1 quarter. Tie and grace are cleared because they belong to the written attack,
            // which is not played.
            if (entering) {
                fields.start = phraseStart;
                fields.duration = start + length - phraseStart;
                fields.tie.reset();
                fields.grace = false;
            } else {
                fields.duration = newLength;
            }
            // Runs once start and length are settled. The offset is taken off again, so the
            // position is in the same quarters as the written maps.
            prepareMelodyFields(fields, *context, fields.start - offset);
            // The phrase's first span steps in when the plan has none at the note's start.
            const int velocity =
                supportVelocity(fields, span != nullptr ? *span : first, role, program, lead);

            for (int& pitch : fields.pitches) pitch = shifted(pitch, shift, range);
            // The neighbour pitches take the same shift and limits as the main ones, so they stay
            // in the same octave as the note.
            if (fields.upper) fields.upper = shifted(*fields.upper, shift, range);
            if (fields.lower) fields.lower = shifted(*fields.lower, shift, range);
            // A note may ring over into the next supporting phrase but not into the span where
            // support stops: from 15 with length 2 and a release at 16 it lasts 1 quarter.
            if (support.releaseAt) {
                fields.duration = std::min(fields.duration, *support.releaseAt - fields.start);
            }
            fields.supportVelocity = velocity;
            fields.rhythm = facts.rhythm;
            notes.emplace_back(std::move(fields));

            // Serials count melody maps, not the notes produced. If a triplet starts at serial 40,
            // its single note uses up 40 to 42 and the next note gets 43.
            index += static_cast<std::size_t>(standsFor);
            serial += standsFor;
        }
    }
    return {serial, std::move(notes)};
}

}  // namespace reelvane::accompaniment
