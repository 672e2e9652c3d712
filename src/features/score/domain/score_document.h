// The drawable, time-mapped score of a set: every note of every played repeat on one axis of
// document quarters, with the mapping between playback progress and those quarters.
#pragma once

#include "features/score/domain/score_chord.h"
#include "features/score/domain/score_event.h"
#include "features/score/domain/score_section.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::audio {
class TempoMap;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::score {

class ScoreAccentIndices;
struct ScoreLoopMeasure;

/// A document's practice-loop measures, shared and never changed once built.
using ScoreLoopMeasures = std::shared_ptr<const std::vector<ScoreLoopMeasure>>;

/// The tempo settings of a set that its tempo map depends on. An absent pulse override
/// differs from every number.
struct ScoreTempoSignature {
    QString tempoPolicyVersion;
    QString danceProfileVersion;
    double tempoScale = 0.0;
    double sessionPulseBpm = 0.0;
    /// Per entry in order: pulse BPM override and tempo multiplier.
    std::vector<std::pair<std::optional<double>, double>> entries;

    static ScoreTempoSignature of(const set_builder::TradSet& set);

    bool operator==(const ScoreTempoSignature&) const = default;
};

/// An immutable document, built once (by `ScoreDocumentLoader`) and shared as
/// `std::shared_ptr<const ScoreDocument>`. Its tempo map, accents and loop measures are
/// computed at first use and kept with it; every slot is guarded, so a document may be read
/// from any thread.
class ScoreDocument {
public:
    /// Builds the document's tempo map for a set of the entries it was built from.
    using TempoMapBuilder = std::function<audio::TempoMap(const set_builder::TradSet&)>;

    ScoreDocument(std::vector<ScoreEvent> events, std::vector<ScoreSection> sections,
                  std::vector<ScoreChord> chords, double totalQuarters,
                  TempoMapBuilder tempoMapBuilder);
    ~ScoreDocument();
    ScoreDocument(const ScoreDocument&) = delete;
    ScoreDocument& operator=(const ScoreDocument&) = delete;

    /// Notes and rests in playing order.
    const std::vector<ScoreEvent>& events() const { return events_; }
    /// One per played repeat, contiguous from 0.
    const std::vector<ScoreSection>& sections() const { return sections_; }
    const std::vector<ScoreChord>& chords() const { return chords_; }
    /// The end of the last section; 0 without sections.
    double totalQuarters() const { return totalQuarters_; }

    /// A new document with `sections` in place of these; events, chords, length and the tempo
    /// map's builder are the same (the kept slots are not carried over).
    std::shared_ptr<const ScoreDocument> withSections(std::vector<ScoreSection> sections) const;

    /// The tempo map for the set (the entries the document was built from, with any tempo
    /// settings): the kept map while the set's tempo signature is unchanged, else a new one.
    /// Errors of the builder pass to the caller.
    std::shared_ptr<const audio::TempoMap> tempoMapFor(const set_builder::TradSet& set) const;

    /// The document quarter at a progress (clamped to 0..1) of the set's performed length.
    double quarterForProgress(const set_builder::TradSet& set, double progress) const;
    /// The progress (0..1) of a document quarter; 0 for a map of no length.
    double progressForQuarter(const set_builder::TradSet& set, double quarter) const;
    /// Progresses strictly between 0 and 1 at which a new set entry begins.
    std::vector<double> tuneBoundaryProgressFor(const set_builder::TradSet& set) const;

    /// The accent result: the kept one, else `build`'s, kept from then on.
    std::shared_ptr<const ScoreAccentIndices> accents(
        const std::function<std::shared_ptr<const ScoreAccentIndices>()>& build) const;
    /// The practice-loop measures: the kept list, else `build`'s, kept from then on.
    ScoreLoopMeasures loopMeasures(const std::function<ScoreLoopMeasures()>& build) const;

private:
    std::vector<ScoreEvent> events_;
    std::vector<ScoreSection> sections_;
    std::vector<ScoreChord> chords_;
    double totalQuarters_;
    TempoMapBuilder tempoMapBuilder_;

    mutable std::mutex tempoMutex_;
    mutable std::shared_ptr<const audio::TempoMap> tempoMap_;
    mutable std::optional<ScoreTempoSignature> tempoSignature_;

    mutable std::mutex accentMutex_;
    mutable std::shared_ptr<const ScoreAccentIndices> accents_;

    mutable std::mutex loopMeasureMutex_;
    mutable ScoreLoopMeasures loopMeasures_;
};

}  // namespace reelvane::score
