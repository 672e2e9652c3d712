// Voice slots, rings and damping of the bodhrán's strokes.
#include "core/accompaniment/bodhran_voice_planner.h"

#include "core/accompaniment/bodhran_sample_map.h"
#include "core/arrangement/channel_program_map.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace reelvane::accompaniment {

using arrangement::MidiAction;

namespace {

// Turns the note-ons of the bodhrán channels into voices with a slot, a key and an end time, then
// writes each voice back as a note-on and a note-off. bodhranChannels picks out the channels to
// hand to apply, which copies other channels through and runs planChannel once per distinct
// channel. planChannel must walk the strokes in time order, because damping and stealing look back
// at voices planned earlier and shorten them. Slots and cursor start afresh for each channel, so
// channels neither damp nor steal from each other.
constexpr int kSlots = 8;
constexpr int kKeysPerSlot = 9;
constexpr std::int64_t kOpenRing = 2200;
constexpr std::int64_t kAccentRing = 500;
constexpr std::int64_t kOtherRing = 850;
constexpr std::int64_t kSlotRest = 120;  // a slot is reused this long after its voice ended
constexpr std::int64_t kStealGap = 15;   // a stolen voice stops this long before the new stroke

bool inKeySpace(int key) { return key >= 36 && key <= 107; }

std::int64_t ringOf(int folded) {
    if (folded >= 36 && folded <= 38) return kOpenRing;
    if (folded == 44) return kAccentRing;
    return kOtherRing;
}

bool damps(int folded) { return (folded >= 39 && folded <= 41) || folded == 44; }

// The voices of one channel's strokes, in creation order.
std::vector<DrumVoice> planChannel(std::vector<MidiAction> onsets, int channel,
                                   std::int64_t duration) {
    std::stable_sort(onsets.begin(), onsets.end(), [](const MidiAction& a, const MidiAction& b) {
        return a.timeMilliseconds() < b.timeMilliseconds();
    });
    std::vector<DrumVoice> voices;
    // Holds indexes into voices rather than pointers, since push_back may move the elements.
    std::array<std::optional<std::size_t>, kSlots> slots{};
    int cursor = 0;
    for (const MidiAction& onset : onsets) {
        const std::int64_t t = onset.timeMilliseconds();
        const int key = onset.key();
        const int folded = BodhranSampleMap::foldedKey(key);

        // A closed or accent stroke ends the open strokes still sounding at t; strokes that start
        // at the same millisecond are spared.
        if (damps(folded)) {
            for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
                if (it->start < t && it->end > t && it->ringsOpen) it->end = t;
                // Starts only fall when walking backwards and an open voice lasts at most 2200 ms,
                // so older voices cannot still be ringing.
                if (t - it->start > kOpenRing) break;
            }
        }

        // Takes the first slot from the cursor on that is empty or whose voice ended at least 120
        // ms ago: an end at 1000 frees the slot from 1120. With none free, the slot at the cursor
        // is stolen.
        int slot = cursor;
        for (int i = 0; i < kSlots; ++i) {
            const int candidate = (cursor + i) % kSlots;
            const std::optional<std::size_t>& held = slots[static_cast<std::size_t>(candidate)];
            if (!held || t >= voices[*held].end + kSlotRest) {
                slot = candidate;
                break;
            }
        }
        if (const std::optional<std::size_t> held = slots[static_cast<std::size_t>(slot)]) {
            DrumVoice& stolen = voices[*held];
            // Leaves the stolen voice at least 1 ms long: for a stroke at 1100, a voice begun at
            // 1000 ends at 1085, one begun at 1090 ends at 1091.
            if (stolen.end > t - kStealGap) stolen.end = std::max(stolen.start + 1, t - kStealGap);
        }

        // The slot picks the bank of nine keys, so folded key 38 in slot 2 sounds as 56.
        DrumVoice voice{.start = t,
                        .key = inKeySpace(key) ? folded + kKeysPerSlot * slot : key,
                        .velocity = onset.velocity(),
                        .channel = channel,
                        .end = std::min(t + ringOf(folded), duration),
                        .ringsOpen = folded >= 36 && folded <= 38};
        // A stroke dropped for starting at or after the duration takes no slot and leaves the
        // cursor alone.
        if (t < voice.end) {
            slots[static_cast<std::size_t>(slot)] = voices.size();
            voices.push_back(voice);
            cursor = (slot + 1) % kSlots;
        }
    }
    return voices;
}

}  // namespace

std::vector<int> BodhranVoicePlanner::bodhranChannels(
    const arrangement::ChannelProgramMap& channels) {
    std::vector<int> result;
    for (const auto& [channel, program] : channels) {
        if (program == -1) result.push_back(channel);
    }
    return result;
}

std::vector<MidiAction> BodhranVoicePlanner::apply(const std::vector<MidiAction>& actions,
                                                   std::span<const int> bodhranChannels,
                                                   std::int64_t durationMilliseconds) {
    const std::set<int> drumChannels(bodhranChannels.begin(), bodhranChannels.end());
    std::vector<MidiAction> result;
    result.reserve(actions.size());
    for (const MidiAction& action : actions) {
        if (!drumChannels.contains(action.channel())) result.push_back(action);
    }
    std::set<int> done;
    for (const int channel : bodhranChannels) {
        // A channel listed twice would otherwise have its strokes planned and written twice.
        if (!done.insert(channel).second) continue;
        std::vector<MidiAction> onsets;
        for (const MidiAction& action : actions) {
            if (action.channel() == channel && action.isOn()) onsets.push_back(action);
        }
        for (const DrumVoice& voice :
             planChannel(std::move(onsets), channel, durationMilliseconds)) {
            result.emplace_back(voice.start, voice.channel, voice.key, true, voice.velocity, 0);
            result.emplace_back(voice.end, voice.channel, voice.key, false, 0, 0);
        }
    }
    arrangement::sortActions(result);
    return result;
}

}  // namespace reelvane::accompaniment
