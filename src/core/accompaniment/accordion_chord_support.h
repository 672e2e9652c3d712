// Now and then a chord under the accordion's held note, as a player adds with the left hand,
// when the accordion is the only melody instrument supporting the lead.
#pragma once

#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"
#include "core/arrangement/texture_plan.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace reelvane::audio {
class PerformanceTimingMap;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::accompaniment {

/// A half-bar pulse of a jig or reel where the accordion supports in the foreground and one
/// harmony chord covers the pulse. Quarters are set quarters.
struct ChordSpan {
    /// The harmony plan's id, ":", the index of the chord in the plan's list.
    QString chordId;
    /// The chord's pitch classes, in the plan's order.
    std::vector<int> classes;
    double start = 0.0;
    /// Cut at the end of the chord and of the texture span.
    double end = 0.0;
    /// The four-bar group within the repeat.
    int group = 0;
    /// Start of the first and end of the last texture span of the span's phrase.
    double phraseStart = 0.0;
    double phraseEnd = 0.0;
    /// The harmony plan's id, or the empty text.
    QString planId;
    /// Half the bar: 1.5 for a jig, 2 for a reel.
    double pulse = 0.0;
    int root = 0;
    /// Entry index, ":", repeat number.
    QString take;

    bool operator==(const ChordSpan&) const = default;
};

/// Diagnostic entries of the chords made, by the chord note's serial.
using ChordSupportDiagnostics = std::map<std::int64_t, nlohmann::ordered_json>;

/// The three steps of the accordion's chord support over one arrangement.
class AccordionChordSupport {
public:
    AccordionChordSupport() = delete;

    /// The program of the accordion (also the concertina).
    static constexpr int program = 21;

    /// Whether the set wants chord support: a sounding supporting accordion that is not the
    /// lead, and no fiddle that also supports.
    static bool eligible(const set_builder::TradSet& set);

    /// The chord spans of one played repeat in time order. `runtimeBlock` carries the bar
    /// grid, `source` is the entry's playback map (its runtime "rhythm" and "harmony"), `take`
    /// the text "entry:repeat", `plan` the repeat's texture plan and `offset` the set quarter
    /// of the tune's quarter 0. Only full bars of 3 quarters in a jig or 4 in a reel count
    /// towards the four-bar groups. Raises TypeError for a value of the wrong kind.
    static std::vector<ChordSpan> spans(const nlohmann::ordered_json& runtimeBlock,
                                        const nlohmann::ordered_json& source, const QString& take,
                                        const arrangement::TexturePlan& plan, double offset);

    /// Makes at most one chord note per four-bar group of a take and appends them to the
    /// accordion's rendered part, which loses the companions of the held notes the chords
    /// replace. Chord notes take serials from `nextChordSerial` downwards (-1 for the first
    /// of an arrangement) and each gets an entry in `diagnostics`. `runtime` holds every
    /// program's runtime notes and `rendered` every program's rendered notes; `defaultAdvance`
    /// gives chords without a held note an audio advance of 5 ms.
    static void apply(ChordSupportDiagnostics& diagnostics,
                      const std::map<int, std::vector<arrangement::RuntimeNote>>& runtime,
                      std::map<int, std::vector<arrangement::RenderedNote>>& rendered,
                      bool defaultAdvance, const set_builder::TradSet& set,
                      const std::vector<ChordSpan>& spans,
                      const audio::PerformanceTimingMap& timing, std::int64_t& nextChordSerial);
};

}  // namespace reelvane::accompaniment
