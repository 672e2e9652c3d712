// The fingered repeated jig notes.
#include "core/melody/fingered_jig_notes.h"

#include "core/arrangement/texture_plan.h"
#include "core/audio/musical_context.h"
#include "core/performance/triplet_groups.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace reelvane::melody {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;

namespace {

constexpr double kTolerance = 0.025;
constexpr double kEighth = 0.5;
constexpr double kTripletEighth = 1.0 / 3.0;
constexpr double kJigBar = 3.0;
constexpr double kJigBeat = 1.5;

using NotesBySerial = std::unordered_map<std::int64_t, std::vector<const RenderedNote*>>;

// A written note that can be one articulation of a figure on pitch p at `onset`.
bool repeatsPitch(const RuntimeNote& note, int pitch, double duration, double onset) {
    // The pitch list must equal the single pitch exactly, so a chord containing it fails. Duration
    // and onset are each allowed the same tolerance.
    return note.kind() == QLatin1String("n") && !note.grace() && !note.ending() && !note.tie() &&
           note.pitches() == std::vector<int>{pitch} &&
           std::abs(note.duration() - duration) <= kTolerance &&
           std::abs(note.start() - onset) <= kTolerance;
}

// The melody note of a serial that sounds the pitch; none when it was not performed.
const RenderedNote* melodyNoteOf(const NotesBySerial& bySerial, std::int64_t serial, int pitch) {
    // The first match in performance order is returned. Unlike in repeatsPitch, the performed note
    // may carry other pitches as well.
    const auto own = bySerial.find(serial);
    if (own == bySerial.end()) return nullptr;
    for (const RenderedNote* note : own->second) {
        if (note->autoOrnament() || note->companion()) continue;
        if (std::find(note->pitches().begin(), note->pitches().end(), pitch) !=
            note->pitches().end()) {
            return note;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<RenderedNote> fingerRepeatedJigNotes(const std::vector<RuntimeNote>& scoreNotes,
                                                 const std::vector<RenderedNote>& performedNotes,
                                                 const arrangement::TexturePlan& plan,
                                                 FingeredFigureMap& figures) {
    // The work is done on a sorted copy because a figure is read as three neighbouring entries,
    // and the triplet group lookup uses indices into the same order.
    std::vector<RuntimeNote> sorted = scoreNotes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const RuntimeNote& a, const RuntimeNote& b) {
        if (a.start() != b.start()) return a.start() < b.start();
        return a.serial() < b.serial();
    });
    NotesBySerial bySerial;
    // The pointers refer to elements of performedNotes, which is not changed during the call.
    for (const RenderedNote& note : performedNotes) bySerial[note.serial()].push_back(&note);

    std::unordered_map<std::int64_t, RenderedNote> sustained;
    std::set<std::int64_t> consumed;
    for (std::size_t i = 0; i + 2 < sorted.size(); ++i) {
        const RuntimeNote& first = sorted[i];
        if (first.pitches().size() != 1 || !first.upper()) continue;
        const int pitch = first.pitches().front();
        const int upper = *first.upper();
        // The neighbour must lie one or two semitones above the note. Pitch 69 with upper 71
        // qualifies and later gives 100 * 2 = 200 cents.
        if (pitch < 55 || upper <= pitch || upper > pitch + 2) continue;
        if (audio::MusicalContext::normalizeDance(first.rhythm()) != QLatin1String("jig")) continue;
        const arrangement::TextureEvent* span = plan.at(first.start());
        // Spans that do not last a full bar of 3.0 quarters, such as a pickup, hold no figures.
        if (span == nullptr || std::abs(span->end() - span->start() - kJigBar) > kTolerance) {
            continue;
        }
        const double d = first.duration();
        // The beat is measured from the span's origin, not its start. The two beats lie at offsets
        // 0 and 1.5.
        const double offset = first.start() - span->origin();
        const bool onBeat =
            std::abs(offset) < kTolerance || std::abs(offset - kJigBeat) < kTolerance;
        const bool beatEighths = onBeat && std::abs(d - kEighth) < kTolerance;
        // The duration is tested first, so the group lookup runs just for notes of triplet length.
        // The lookup must return the note's own index, which rejects the second and third members
        // of a group.
        const bool tripletStart =
            std::abs(d - kTripletEighth) < 0.015 &&
            performance::tripletGroupStartIndex(sorted, static_cast<int>(i)) == static_cast<int>(i);
        if (!beatEighths && !tripletStart) continue;
        const RuntimeNote& third = sorted[i + 2];
        // The figure may not cross the bar's end. Eighths from offset 1.5 end at 1.5 + 3 * 0.5 =
        // 3.0 and just fit.
        if (third.start() + third.duration() > span->end() + kTolerance) continue;
        bool shaped = true;
        for (std::size_t j = 0; j < 3 && shaped; ++j) {
            // Onsets are predicted from the first note's duration, so an eighth at 1.5 needs its
            // partners at 2.0 and 2.5. The first note goes through the check too, for its kind,
            // grace, ending and tie.
            shaped =
                repeatsPitch(sorted[i + j], pitch, d, first.start() + static_cast<double>(j) * d);
        }
        if (!shaped) continue;

        const RenderedNote* a = melodyNoteOf(bySerial, first.serial(), pitch);
        const RenderedNote* b = melodyNoteOf(bySerial, sorted[i + 1].serial(), pitch);
        const RenderedNote* c = melodyNoteOf(bySerial, third.serial(), pitch);
        if (a == nullptr || b == nullptr || c == nullptr) continue;
        // The earliest onset of any performed note of the serial is used, ornaments included.
        // Those ornaments are dropped below, and the sustained note covers their time.
        double s0 = a->start();
        for (const RenderedNote* note : bySerial.at(first.serial()))
            s0 = std::min(s0, note->start());
        const double s2 = b->start();
        const double s3 = c->start();
        // The earlier of the performed and written ends is taken, so the sustained note does not
        // outlast either.
        const double e = std::min(c->start() + c->duration(), third.start() + third.duration());
        // Strict order ensures a positive length and places both re-articulations inside the
        // sustained note. Otherwise the three notes stay as performed.
        if (!(s0 < s2 && s2 < s3 && s3 < e)) continue;

        sustained.insert_or_assign(
            first.serial(),
            a->copyWith(
                {.start = s0, .duration = e - s0, .technique = QStringLiteral("fingeredTriplet")},
                std::nullopt));
        for (std::size_t j = 0; j < 3; ++j) consumed.insert(sorted[i + j].serial());
        // An entry already stored under this serial is replaced. Other entries in the caller's map
        // are kept, since the map is not cleared here.
        figures.insert_or_assign(
            first.serial(),
            FingeredFigure{.cents = 100 * (upper - pitch), .second = s2, .third = s3});
    }

    std::vector<RenderedNote> result;
    result.reserve(performedNotes.size());
    for (const RenderedNote& note : performedNotes) {
        if (!consumed.contains(note.serial())) {
            result.push_back(note);
            continue;
        }
        // The sustained note takes the place of the first performed note of its serial, whichever
        // that is. Erasing it then makes later notes of the serial, and those of the second and
        // third serials, find nothing and drop out. With a grace before the melody note, the
        // grace's slot receives the sustained note.
        const auto own = sustained.find(note.serial());
        if (own == sustained.end()) continue;
        result.push_back(own->second);
        sustained.erase(own);
    }
    return result;
}

}  // namespace reelvane::melody
