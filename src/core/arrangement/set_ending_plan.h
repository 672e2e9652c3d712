// Which instruments play a set's final chord, and the tables that shape that chord.
#pragma once

#include "core/arrangement/texture_event.h"

#include <QStringView>

#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::arrangement {

/// The programs of the final chord: distinct, lead first when it plays.
class EndingPlan {
public:
    explicit EndingPlan(std::vector<int> programs);

    const std::vector<int>& programs() const { return programs_; }

    /// Chooses the final chord's instruments among the programs sounding in the closing window
    /// that the set enables: the lead when it sounds, then the pitched instruments ranked lead
    /// first, primary in `lastEvent` next, latest start in the window next, lower program
    /// last, up to 2 programs when the ensemble density is "sparse" and 3 otherwise (the lead
    /// included); the bodhrán joins on top when `percussionReady` holds it and the dance
    /// family is not "air".
    static EndingPlan build(QStringView family, const std::optional<TextureEvent>& lastEvent,
                            const std::set<int>& percussionReady,
                            const std::map<int, double>& latestStarts,
                            const std::set<int>& soundingPrograms, const set_builder::TradSet& set);

    /// Velocity offset of a role text ("lead", "support", "harmony", "percussion", other).
    static int velocityDeltaForRole(QStringView role);
    /// Gain in decibels that keeps a chord of this many notes from sounding louder than a
    /// thin one.
    static double groupGainDbFor(int voiceCount);
    /// The velocity scaled by the gain, rounded half away from zero, within 1..127.
    static int applyGain(int velocity, double gainDb);
    /// How much later (positive) or earlier than the ending beat an instrument attacks its
    /// final chord, in milliseconds.
    static int endingAttackMilliseconds(int program);

    bool operator==(const EndingPlan&) const = default;

private:
    std::vector<int> programs_;
};

std::ostream& operator<<(std::ostream& out, const EndingPlan& plan);

}  // namespace reelvane::arrangement
