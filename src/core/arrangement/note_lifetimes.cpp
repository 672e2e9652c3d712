// Tie merging and note lifetime legalisation over performed notes.
#include "core/arrangement/note_lifetimes.h"

#include "core/foundation/errors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace reelvane::arrangement {

namespace {

// Serves both as the distance below which two strikes of a key count as one and as the margin when
// testing whether a note reaches the next strike.
constexpr double kSameOnsetQuarters = 0.00001;
constexpr double kShortestCutQuarters = 0.001;

// -1, 0 or 1 in the total order of doubles: -0.0 before 0.0, NaN after everything.
int compareTotal(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    // Neither comparison above holds when a NaN is involved. Ranking NaN last, and equal to
    // another NaN, keeps the order consistent, which `std::stable_sort` needs.
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan) return static_cast<int>(aNan) - static_cast<int>(bNan);
    // Only equal values get here, so the sign matters for zeros alone: -0.0 against 0.0 gives 0 -
    // 1 = -1.
    return static_cast<int>(std::signbit(b)) - static_cast<int>(std::signbit(a));
}

std::vector<RenderedNote> sortedCopy(std::vector<RenderedNote> notes) {
    std::stable_sort(notes.begin(), notes.end(), renderedNoteSortsBefore);
    return notes;
}

// Tied notes join only when the program and the pitches, in their listed order, are the same.
// Program 40 with pitches 62 and 69 gives "40:62,69".
std::string chainKey(const RenderedNote& note) {
    std::string key = note.outputProgram() ? std::to_string(*note.outputProgram()) : "null";
    key += ':';
    for (std::size_t i = 0; i < note.pitches().size(); ++i) {
        if (i > 0) key += ',';
        key += std::to_string(note.pitches()[i]);
    }
    return key;
}

RenderedNote untied(const RenderedNote& note) { return note.copyWith({}, std::nullopt); }

// The open note of a chain lengthened to the end of `last`, without a tie.
RenderedNote extendedTo(const RenderedNote& open, const RenderedNote& last) {
    // The end comes from `last` alone, so a gap between the two is filled: a note open from 0 and
    // a last piece at 2 lasting 0.5 give a duration of 2.5.
    return open.copyWith({.duration = last.start() + last.duration() - open.start()}, std::nullopt);
}

// Open chains in the order they opened; a closed chain leaves an empty slot.
class OpenChains {
public:
    // The pointer leads into `chains_` and holds only until the next `open`, which may reallocate
    // the vector.
    RenderedNote* find(const std::string& key) {
        const auto it = slots_.find(key);
        return it == slots_.end() ? nullptr : &*chains_[it->second];
    }
    void open(const std::string& key, RenderedNote note) {
        // The index is taken before the append, so it names the new slot. Slots are never removed,
        // which keeps the indexes of other chains valid.
        slots_[key] = chains_.size();
        chains_.emplace_back(std::move(note));
    }
    RenderedNote close(const std::string& key) {
        // The key must be open, since the iterator is used unchecked; `mergeTies` calls `find`
        // first.
        const auto it = slots_.find(key);
        RenderedNote note = std::move(*chains_[it->second]);
        // A moved-from optional still counts as filled, so without the reset `appendOpenTo` would
        // emit the closed chain again.
        chains_[it->second].reset();
        slots_.erase(it);
        return note;
    }
    void appendOpenTo(std::vector<RenderedNote>& out) {
        for (auto& chain : chains_) {
            if (chain) out.push_back(std::move(*chain));
        }
    }

private:
    std::unordered_map<std::string, std::size_t> slots_;
    std::vector<std::optional<RenderedNote>> chains_;
};

// One strike of a key made from two that start together: the louder, longer, earlier-serial
// union of the two, placed and voiced as the later one.
RenderedNote mergedStrike(const RenderedNote& earlier, const RenderedNote& later) {
    const auto& e = earlier.fields();
    // Starting from the later note's fields means that whatever is not combined below, such as the
    // start, stays the later one's.
    RenderedNote::Fields merged = later.fields();
    merged.duration = std::max(e.duration, merged.duration);
    merged.velocity = std::max(e.velocity, merged.velocity);
    merged.serial = std::min(e.serial, merged.serial);
    merged.autoOrnament = e.autoOrnament || merged.autoOrnament;
    merged.phraseStart = e.phraseStart || merged.phraseStart;
    merged.phraseEnd = e.phraseEnd || merged.phraseEnd;
    merged.companion = e.companion && merged.companion;
    if (merged.rhythm.isEmpty()) merged.rhythm = e.rhythm;
    if (!merged.technique) merged.technique = e.technique;
    if (!merged.bowGroup) merged.bowGroup = e.bowGroup;
    // The glide values follow the note that supplies the legato: the later one if it is legato,
    // otherwise the earlier one.
    if (!later.legato()) {
        merged.legatoGlideCents = e.legatoGlideCents;
        merged.legatoGlideMilliseconds = e.legatoGlideMilliseconds;
    }
    merged.legato = e.legato || merged.legato;
    merged.decorated = false;
    merged.tie = std::nullopt;
    return RenderedNote(std::move(merged));
}

void sweepGroup(std::vector<RenderedNote> group, std::vector<RenderedNote>& out) {
    // `out` already holds other keys' notes; this mark keeps the first note of the group from
    // being compared with them.
    const std::size_t first = out.size();
    for (RenderedNote& note : sortedCopy(std::move(group))) {
        if (out.size() > first) {
            RenderedNote& last = out.back();
            // `last` may itself be a merged strike, so three or more close strikes fold into one,
            // each compared with the start of the one before.
            if (std::abs(last.start() - note.start()) < kSameOnsetQuarters) {
                last = mergedStrike(last, note);
                continue;
            }
            // A note still sounding at the next strike is cut to end there: start 0 and length 1.5
            // with a strike at 1 gives length 1. The lower bound keeps the cut note from shrinking
            // towards nothing when the strikes are very close.
            if (last.start() + last.duration() > note.start() - kSameOnsetQuarters) {
                const double length = std::max(note.start() - last.start(), kShortestCutQuarters);
                last = last.copyWith({.duration = length}, std::nullopt);
            }
        }
        out.push_back(std::move(note));
    }
}

}  // namespace

bool renderedNoteSortsBefore(const RenderedNote& a, const RenderedNote& b) {
    const int byStart = compareTotal(a.start(), b.start());
    if (byStart != 0) return byStart < 0;
    return a.serial() < b.serial();
}

std::vector<RenderedNote> mergeTies(const std::vector<RenderedNote>& notes) {
    OpenChains chains;
    std::vector<RenderedNote> out;
    out.reserve(notes.size());
    // Chains are followed in time order, so the pieces of a tie must be sorted by start before the
    // loop meets them.
    for (const RenderedNote& note : sortedCopy(notes)) {
        if (!note.tie()) {
            out.push_back(note);
            continue;
        }
        const QString& tie = *note.tie();
        if (tie == u"start") {
            const std::string key = chainKey(note);
            // A new start on an open key ends the former chain at the length it had reached,
            // rather than stretching it to the new note.
            if (chains.find(key) != nullptr) out.push_back(chains.close(key));
            chains.open(key, untied(note));
        } else if (tie == u"continue") {
            const std::string key = chainKey(note);
            if (RenderedNote* open = chains.find(key)) {
                *open = extendedTo(*open, note);
            } else {
                // A continue without an open chain starts one, so the note is not lost and a later
                // stop can still extend it.
                chains.open(key, untied(note));
            }
        } else if (tie == u"stop") {
            const std::string key = chainKey(note);
            if (chains.find(key) != nullptr) {
                out.push_back(extendedTo(chains.close(key), note));
            } else {
                out.push_back(untied(note));
            }
        } else {
            // An unknown tie text passes through with the note unchanged.
            out.push_back(note);
        }
    }
    // Chains that never met a stop come last. As others were written when they closed, the result
    // is not sorted by start.
    chains.appendOpenTo(out);
    return out;
}

std::vector<RenderedNote> legalizeNoteLifetimes(const std::vector<RenderedNote>& notes) {
    // Groups by (channel, key), in the order they were first met.
    std::unordered_map<std::uint64_t, std::size_t> groupIndex;
    std::vector<std::vector<RenderedNote>> groups;
    for (const RenderedNote& note : notes) {
        if (!note.outputChannel()) {
            throw StateError("MIDI channel must be assigned before legalization");
        }
        const int channel = *note.outputChannel();
        const auto& pitches = note.pitches();
        for (std::size_t i = 0; i < pitches.size(); ++i) {
            const int pitch = pitches[i];
            // Searches only the pitches before this one, so a pitch repeated within a chord yields
            // one note: 62, 66, 62 gives two.
            if (std::find(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(i),
                          pitch) != pitches.begin() + static_cast<std::ptrdiff_t>(i)) {
                continue;
            }
            // Each pitch becomes a note of its own with the chord's timing, so one key can be cut
            // later while the rest of the chord sounds on.
            RenderedNote::Fields single = note.fields();
            single.pitches = {pitch};
            single.decorated = false;
            // The channel fills the upper 32 bits and the pitch the lower. Casting to 32 bits
            // first stops a negative pitch from spreading its sign into the channel's half.
            const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(channel)} << 32) |
                                      static_cast<std::uint32_t>(pitch);
            // `groups.size()` is the index the new group gets when it is appended on the next
            // line; for a known key it is ignored.
            const auto [it, added] = groupIndex.try_emplace(key, groups.size());
            if (added) groups.emplace_back();
            groups[it->second].emplace_back(std::move(single));
        }
    }
    std::vector<RenderedNote> out;
    out.reserve(notes.size());
    for (auto& group : groups) sweepGroup(std::move(group), out);
    // The sweep leaves the notes key by key. Notes split from one chord share start and serial, so
    // stability keeps them in the order their groups were first met, independent of hashing.
    std::stable_sort(out.begin(), out.end(), renderedNoteSortsBefore);
    return out;
}

}  // namespace reelvane::arrangement
