// What a live switch installs, made before its tick (on a worker): the snapshot's take with its
// audio timeline and segments. The switching tick then only swaps the prepared take in, so the
// tick's work does not grow with the length of the take.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/accompaniment/bodhran_audio_timeline.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/audio/tempo_map.h"
#include "core/playback/live_playback_settings.h"
#include "core/playback/playback_segment.h"
#include "core/playback/practice_metronome.h"

namespace reelvane::playback {

/// A snapshot ready to become the take: the arrangement that sounds (the snapshot's, with the
/// practice metronome's clicks when they sound), its audio timeline and its segments.
struct PreparedLiveTake {
    LiveSnapshot snapshot;
    arrangement::PcArrangement playing;
    accompaniment::BodhranAudioTimeline audio;
    std::vector<PlaybackSegment> segments;
    /// The practice metronome it was made for: its volume while it sounds, none otherwise.
    std::optional<MetronomeVolume> metronome;
};

/// `snapshot` ready to publish: its arrangement with the metronome's clicks at `metronome` when
/// given, and that arrangement's audio timeline (or `continuous`, the sounding timeline already
/// retimed, which then stands unchanged and gets no clicks); segments through `playable`.
PreparedLiveTake prepareLiveTake(LiveSnapshot snapshot, std::optional<MetronomeVolume> metronome,
                                 const std::vector<int>& playable,
                                 std::optional<accompaniment::BodhranAudioTimeline> continuous =
                                     std::nullopt);

/// The playing arrangement on `request`'s tempo (compiled from the sounding take's sources and
/// groove seed), joined to the sounding tempo map at `seam` when given. Raises the tempo map's
/// errors.
LiveSnapshot retimedLiveSnapshot(
    const arrangement::PcArrangement& playing,
    const std::vector<arrangement::PcArrangementHarmonySource>& sources,
    const audio::TempoMap& sounding, std::shared_ptr<const LiveSettingsRequest> request,
    std::optional<double> seam);

/// What a tempo switch at a pulse is prepared from: the sounding take and the request.
struct LiveTempoInputs {
    std::shared_ptr<const arrangement::PcArrangement> arrangement;
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    audio::TempoMap sounding;
    std::shared_ptr<const LiveSettingsRequest> request;
    std::vector<int> playable;
    std::optional<MetronomeVolume> metronome;
    /// The pulse (take ms and tempo-map quarter) at which the timeline continues retimed; none
    /// for a practice loop's switch, which publishes the retimed take whole.
    std::optional<detail::LivePulseBoundary> pulse;
    std::int64_t leadIn = 0;
    std::int64_t duration = 0;
    std::vector<arrangement::MidiAction> actions;
    std::vector<arrangement::MidiPerformanceEvent> performanceEvents;
};

/// The take a tempo switch publishes: the retimed snapshot and, at a pulse, the sounding
/// timeline with every time after the pulse moved onto the new tempo (the times before it
/// unchanged). Raises the tempo map's errors.
PreparedLiveTake retimeLiveTake(const LiveTempoInputs& inputs);

}  // namespace reelvane::playback
