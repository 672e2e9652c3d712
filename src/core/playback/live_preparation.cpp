/*
 * Prepares a live change in two stages: a snapshot of the arrangement, then the audio timeline and
 * segments made from it. A tempo switch enters at retimeLiveTake, which gets its snapshot from
 * retimedLiveSnapshot and hands it to prepareLiveTake. At a pulse the sounding timeline is carried
 * over with its times moved; without one the audio is built from the retimed arrangement.
 */
#include "core/playback/live_preparation.h"

#include <utility>

#include "core/arrangement/midi_retiming.h"
#include "core/arrangement/set_tempo_map.h"
#include "core/playback/prepared_take.h"

namespace reelvane::playback {

PreparedLiveTake prepareLiveTake(LiveSnapshot snapshot, std::optional<MetronomeVolume> metronome,
                                 const std::vector<int>& playable,
                                 std::optional<accompaniment::BodhranAudioTimeline> continuous) {
    // Clicks go in only when the audio is built here from the arrangement. A continued timeline is
    // used as it stands, so `playing` goes without them too, while the result still records the
    // requested `metronome`.
    const std::optional<MetronomeVolume> clicks = continuous ? std::nullopt : metronome;
    arrangement::PcArrangement playing =
        clicks ? withPracticeMetronome(*snapshot.base, *clicks) : *snapshot.base;
    accompaniment::BodhranAudioTimeline audio =
        continuous ? std::move(*continuous) : playing.forAudio();
    std::vector<PlaybackSegment> segments =
        playbackSegmentsFor(playing, audio.leadInMilliseconds(), playable);
    return PreparedLiveTake{.snapshot = std::move(snapshot),
                            .playing = std::move(playing),
                            .audio = std::move(audio),
                            .segments = std::move(segments),
                            .metronome = metronome};
}

LiveSnapshot retimedLiveSnapshot(
    const arrangement::PcArrangement& playing,
    const std::vector<arrangement::PcArrangementHarmonySource>& sources,
    const audio::TempoMap& sounding, std::shared_ptr<const LiveSettingsRequest> request,
    std::optional<double> seam) {
    audio::TempoMap tempoMap = arrangement::compileTempoMap(sources, *request->set,
                                                            playing.segments(),
                                                            sounding.grooveSeed());
    // The seam is a position in quarters, not milliseconds; retimeLiveTake passes the pulse's
    // quarter.
    if (seam) tempoMap = sounding.retimeAfter(tempoMap, *seam);
    return LiveSnapshot{.base = std::make_shared<const arrangement::PcArrangement>(
                            playing.retimed(tempoMap)),
                        .sources = sources,
                        .target = std::move(request)};
}

PreparedLiveTake retimeLiveTake(const LiveTempoInputs& inputs) {
    LiveSnapshot snapshot =
        retimedLiveSnapshot(*inputs.arrangement, inputs.sources, inputs.sounding, inputs.request,
                            inputs.pulse ? std::optional(inputs.pulse->quarter) : std::nullopt);
    if (!inputs.pulse) return prepareLiveTake(std::move(snapshot), inputs.metronome, inputs.playable);

    const audio::TempoMap& newMap = snapshot.base->tempoMap();
    // `newMap` lives in the arrangement that `snapshot.base` keeps alive, so this mapping is
    // applied before the snapshot is handed on.
    const arrangement::MillisecondMap moved = [&](std::int64_t time) {
        return detail::liveRetimedMilliseconds(time, inputs.pulse->milliseconds, inputs.leadIn,
                                               inputs.sounding, newMap);
    };
    // Actions, duration and performance events go through the same mapping, so they stay aligned;
    // the lead-in is passed on unmoved.
    accompaniment::BodhranAudioTimeline continuous(
        arrangement::retimeMidiActions(inputs.actions, moved), moved(inputs.duration),
        inputs.leadIn, arrangement::retimeMidiPerformance(inputs.performanceEvents, moved));
    return prepareLiveTake(std::move(snapshot), inputs.metronome, inputs.playable,
                           std::move(continuous));
}

}  // namespace reelvane::playback
