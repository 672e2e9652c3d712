/*
 * Holds a score's events, sections and chords and converts between quarters and progress, the
 * share of playing time from 0 to 1. The conversions use a tempo map built for a given set and
 * kept until the set's tempo values differ. Accents and loop measures are kept too, computed on
 * first request by functions the callers pass in. Each of these three slots has its own mutex,
 * held while its value is built.
 */
#include "features/score/domain/score_document.h"

#include "core/audio/tempo_map.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>

namespace reelvane::score {

ScoreTempoSignature ScoreTempoSignature::of(const set_builder::TradSet& set) {
    // These values decide whether a stored tempo map is reused: whatever the map builder reads
    // from a set must be represented here, or changing it would still return the old map.
    ScoreTempoSignature signature{set.tempoPolicyVersion(),
                                  set.danceProfileVersion(),
                                  set.tempoScale(),
                                  set.sessionPulseBpm(),
                                  {}};
    signature.entries.reserve(set.entries().size());
    for (const auto& entry : set.entries()) {
        signature.entries.emplace_back(entry.pulseBpmOverride(), entry.tempoMultiplier());
    }
    return signature;
}

ScoreDocument::ScoreDocument(std::vector<ScoreEvent> events, std::vector<ScoreSection> sections,
                             std::vector<ScoreChord> chords, double totalQuarters,
                             TempoMapBuilder tempoMapBuilder)
    : events_(std::move(events)),
      sections_(std::move(sections)),
      chords_(std::move(chords)),
      totalQuarters_(totalQuarters),
      tempoMapBuilder_(std::move(tempoMapBuilder)) {}

ScoreDocument::~ScoreDocument() = default;

std::shared_ptr<const ScoreDocument> ScoreDocument::withSections(
    std::vector<ScoreSection> sections) const {
    // The events are copied unchanged, so the new sections must keep the positions that the
    // events' section indices refer to.
    return std::make_shared<const ScoreDocument>(events_, std::move(sections), chords_,
                                                 totalQuarters_, tempoMapBuilder_);
}

std::shared_ptr<const audio::TempoMap> ScoreDocument::tempoMapFor(
    const set_builder::TradSet& set) const {
    ScoreTempoSignature signature = ScoreTempoSignature::of(set);
    const std::lock_guard lock(tempoMutex_);
    // One map is kept at a time, so alternating between sets with different tempo values rebuilds
    // it on each switch; maps already handed out stay valid through their shared pointer.
    if (tempoMap_ && tempoSignature_ == signature) return tempoMap_;
    auto map = std::make_shared<const audio::TempoMap>(tempoMapBuilder_(set));
    tempoMap_ = map;
    tempoSignature_ = std::move(signature);
    return map;
}

double ScoreDocument::quarterForProgress(const set_builder::TradSet& set, double progress) const {
    const auto map = tempoMapFor(set);
    // With a duration of 60000 ms, 0.25 asks for the quarter at 15000 ms, which need not be a
    // quarter of the way through the notes.
    return map->quarterAtMilliseconds(map->durationMilliseconds() * std::clamp(progress, 0.0, 1.0));
}

double ScoreDocument::progressForQuarter(const set_builder::TradSet& set, double quarter) const {
    const auto map = tempoMapFor(set);
    const double duration = map->durationMilliseconds();
    if (duration <= 0.0) return 0.0;
    return std::clamp(map->millisecondsAt(quarter) / duration, 0.0, 1.0);
}

std::vector<double> ScoreDocument::tuneBoundaryProgressFor(const set_builder::TradSet& set) const {
    std::vector<double> boundaries;
    if (set.entries().size() < 2 || totalQuarters_ <= 0.0) return boundaries;
    const auto map = tempoMapFor(set);
    const double duration = map->durationMilliseconds();
    if (duration <= 0.0) return boundaries;
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        // Entry indices 0, 0, 1, 2 give boundaries at the third and fourth sections.
        if (sections_[i].entryIndex == sections_[i - 1].entryIndex) continue;
        const double progress = map->millisecondsAt(sections_[i].startQuarter) / duration;
        if (progress > 0.0 && progress < 1.0) boundaries.push_back(progress);
    }
    return boundaries;
}

std::shared_ptr<const ScoreAccentIndices> ScoreDocument::accents(
    const std::function<std::shared_ptr<const ScoreAccentIndices>()>& build) const {
    const std::lock_guard lock(accentMutex_);
    // The build must not ask this document for its accents, as the lock is held and the slot still
    // unset. A null result is not kept: the next call builds again.
    if (!accents_) accents_ = build();
    return accents_;
}

ScoreLoopMeasures ScoreDocument::loopMeasures(
    const std::function<ScoreLoopMeasures()>& build) const {
    const std::lock_guard lock(loopMeasureMutex_);
    if (!loopMeasures_) loopMeasures_ = build();
    return loopMeasures_;
}

}  // namespace reelvane::score
