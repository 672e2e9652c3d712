/*
 * Turns performance event types into row kinds and puts a batch of rows into sending order. The
 * batch function sorts indices instead of rows, marks overtaken note-ons in a backward pass over
 * that order, then copies out the survivors, so the input stays untouched.
 */
#include "core/playback/native_event_rows.h"

#include <algorithm>
#include <unordered_set>

namespace reelvane::playback {

namespace {

constexpr std::int32_t kindOf(const SynthEventRow& row) { return row[1]; }

/// Note-offs first, then controllers, bends and sway, then note-ons and anything else.
int kindClass(std::int32_t kind) {
    switch (static_cast<NativeEventKind>(kind)) {
        case NativeEventKind::noteOff:
            return 0;
        case NativeEventKind::controlChange:
        case NativeEventKind::pitchBend:
        case NativeEventKind::stageSway:
            return 1;
        case NativeEventKind::noteOn:
            break;
    }
    return 2;
}

}  // namespace

NativeEventKind nativeEventKind(arrangement::MidiPerformanceEventType type) {
    switch (type) {
        case arrangement::MidiPerformanceEventType::controlChange:
            return NativeEventKind::controlChange;
        case arrangement::MidiPerformanceEventType::pitchBend:
            return NativeEventKind::pitchBend;
        case arrangement::MidiPerformanceEventType::stageSway:
            break;
    }
    return NativeEventKind::stageSway;
}

std::vector<SynthEventRow> prepareNativeMidiBatch(const std::vector<SynthEventRow>& rows) {
    std::vector<std::size_t> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Shorter rows are left out, so the fixed entries can be read below without a size check.
        if (rows[i].size() >= 5) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&rows](std::size_t a, std::size_t b) {
        const SynthEventRow& x = rows[a];
        const SynthEventRow& y = rows[b];
        if (x[0] != y[0]) return x[0] < y[0];
        const int cx = kindClass(kindOf(x));
        const int cy = kindClass(kindOf(y));
        if (cx != cy) return cx < cy;
        // std::sort is not stable; the index as last key keeps equal rows in input order.
        return a < b;
    });

    // A note-on already past whose own release is due now never sounds.
    std::vector<bool> dropped(order.size(), false);
    std::unordered_set<std::int64_t> released;
    // Walking backwards, `released` holds only releases that sort after the current row. A note-on
    // at -10 with its note-off at -3 is dropped; a note-off at -10 followed by a note-on at -3
    // keeps the note.
    for (std::size_t i = order.size(); i-- > 0;) {
        const SynthEventRow& row = rows[order[i]];
        if (row[0] > 0) continue;
        // Channel and key in one number: channel 1, key 60 gives 188.
        const std::int64_t keyId = static_cast<std::int64_t>(row[2]) * 128 + row[3];
        const auto kind = static_cast<NativeEventKind>(kindOf(row));
        if (kind == NativeEventKind::noteOff) {
            released.insert(keyId);
        } else if (kind == NativeEventKind::noteOn && row[0] < 0 && released.contains(keyId)) {
            dropped[i] = true;
        }
    }

    std::vector<SynthEventRow> prepared;
    prepared.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (dropped[i]) continue;
        SynthEventRow row = rows[order[i]];
        // Raised only now, because the sort and the drop test need the negative times. Rows at -8
        // and -3 both become 0 and keep their order.
        row[0] = std::max<std::int32_t>(row[0], 0);
        prepared.push_back(std::move(row));
    }
    return prepared;
}

}  // namespace reelvane::playback
