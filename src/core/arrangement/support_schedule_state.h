// The phrase-by-phrase choice of which melody instruments support the lead when both the fiddle
// and the concertina can, shared by every repeat of a set.
#pragma once

#include "core/arrangement/texture_event.h"

#include <QStringView>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace reelvane::arrangement {

/// How much a dance calls for the fiddle and for the concertina as supporting instruments.
class SupportDanceProfile {
public:
    SupportDanceProfile(double fiddleDensity, double concertinaDensity)
        : fiddleDensity_(fiddleDensity), concertinaDensity_(concertinaDensity) {}

    /// The profile of a rhythm text: lower-cased and kept to the letters a to z, it takes the
    /// row of the first dance name it contains ("slipjig" before "jig"); 0.65 and 0.70 when
    /// it names none.
    static SupportDanceProfile forRhythm(QStringView rhythm);

    double fiddleDensity() const { return fiddleDensity_; }
    double concertinaDensity() const { return concertinaDensity_; }

    bool operator==(const SupportDanceProfile&) const = default;

private:
    double fiddleDensity_;
    double concertinaDensity_;
};

/// The schedule's memory: the last choice, the number of choices made and the last five,
/// oldest first. One schedule serves one set arrangement and changes only in `select`.
class SupportScheduleState {
public:
    /// The most recent choices remembered.
    static constexpr std::size_t historyLength = 5;

    /// A fresh schedule: no choice yet, no decisions, empty history.
    SupportScheduleState() = default;
    /// A schedule resumed at a given state; the history keeps its last `historyLength` choices.
    SupportScheduleState(std::optional<MelodySupportState> current, std::int64_t decisions,
                         const std::vector<MelodySupportState>& recent);

    std::optional<MelodySupportState> current() const { return current_; }
    std::int64_t decisions() const { return decisions_; }
    const std::deque<MelodySupportState>& recent() const { return recent_; }

    /// The programs that support the lead for one phrase group. Unless the candidates (the
    /// repeat's melody-support programs, ascending) hold both 110 and 21 they come back
    /// distinct in their order and nothing is recorded. Otherwise a seeded choice of {110},
    /// {21} or {110, 21} weighted by the dance profile and the ensemble density text
    /// ("sparse", "full", anything else medium), never the same single instrument twice in a
    /// row, and steered back when the recent choices lean too far to one side.
    std::vector<int> select(QStringView density, int phrase, const SupportDanceProfile& profile,
                            int repeat, std::int64_t seed, const std::vector<int>& programs,
                            int entryIndex);

private:
    MelodySupportState choose(QStringView density, int phrase, const SupportDanceProfile& profile,
                              int repeat, std::int64_t seed, int entryIndex);
    void remember(MelodySupportState choice);

    std::optional<MelodySupportState> current_;
    std::int64_t decisions_ = 0;
    std::deque<MelodySupportState> recent_;
};

}  // namespace reelvane::arrangement
