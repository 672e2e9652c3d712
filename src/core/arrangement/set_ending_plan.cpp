// Choosing the final chord's instruments, and its velocity, gain and attack tables.
#include "core/arrangement/set_ending_plan.h"

#include "core/foundation/containers.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace reelvane::arrangement {

namespace {

namespace programs = set_builder::programs;

// A program already in the list keeps its first position, so the order in which programs are
// offered is the order of the chord.
void addOnce(std::vector<int>& chosen, int program) {
    if (!contains(chosen, program)) chosen.push_back(program);
}

}  // namespace

// Drops repeats and keeps first positions: {24, 0, 24} becomes {24, 0}. Equality compares the
// stored order too, so {24, 0} and {0, 24} are different plans.
EndingPlan::EndingPlan(std::vector<int> programs) {
    for (const int program : programs) addOnce(programs_, program);
}

EndingPlan EndingPlan::build(QStringView family, const std::optional<TextureEvent>& lastEvent,
                             const std::set<int>& percussionReady,
                             const std::map<int, double>& latestStarts,
                             const std::set<int>& soundingPrograms,
                             const set_builder::TradSet& set) {
    const std::vector<int> enabled = set.enabledMusicalPrograms();
    std::vector<int> candidates;
    // Walking a std::set makes the candidates distinct and ascending.
    for (const int program : soundingPrograms) {
        if (contains(enabled, program)) candidates.push_back(program);
    }
    // Without a lead, the sentinel must not be matched as if it were a program, so lead tests also
    // check hasLead.
    const int lead = set.leadInstrumentProgram();
    const bool hasLead = lead != programs::noLead;

    std::vector<int> chosen;
    if (hasLead && contains(candidates, lead)) chosen.push_back(lead);

    std::vector<int> pitched;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(pitched),
                 [](int program) { return program != programs::bodhran; });
    const auto isLead = [&](int program) { return hasLead && program == lead; };
    const auto isPrimary = [&](int program) {
        return lastEvent && lastEvent->roleFor(program) == InstrumentRole::primary;
    };
    // A program without a recorded start gets minus infinity and so ranks behind one that has a
    // start.
    const auto latest = [&](int program) {
        const auto it = latestStarts.find(program);
        return it == latestStarts.end() ? -std::numeric_limits<double>::infinity() : it->second;
    };
    // Each rule decides only when the two programs differ in it. The program number settles what
    // is left: 24 and 0, neither lead nor primary and both last starting at 30.0, come out as 0,
    // 24.
    std::stable_sort(pitched.begin(), pitched.end(), [&](int a, int b) {
        if (isLead(a) != isLead(b)) return isLead(a);
        if (isPrimary(a) != isPrimary(b)) return isPrimary(a);
        if (latest(a) != latest(b)) return latest(a) > latest(b);
        return a < b;
    });

    // The limit is checked against chosen, which may already hold the lead: a sparse set with a
    // sounding lead has one place left.
    const std::size_t limit = set.ensembleDensity() == u"sparse" ? 2 : 3;
    for (const int program : pitched) {
        if (chosen.size() >= limit) break;
        addOnce(chosen, program);
    }
    // Added after the limited loop, so the bodhrán takes no pitched instrument's place and the
    // chord can reach four programs, or three when sparse.
    if (contains(candidates, programs::bodhran) && percussionReady.contains(programs::bodhran) &&
        family != u"air") {
        addOnce(chosen, programs::bodhran);
    }
    return EndingPlan(std::move(chosen));
}

// The match is exact; an unknown or empty role gets -7, between support and harmony.
int EndingPlan::velocityDeltaForRole(QStringView role) {
    if (role == u"lead") return -3;
    if (role == u"support") return -6;
    if (role == u"harmony") return -8;
    if (role == u"percussion") return -10;
    return -7;
}

// From three voices to seven each further voice takes off 1 dB; seven or more share -5.5.
double EndingPlan::groupGainDbFor(int voiceCount) {
    if (voiceCount <= 2) return 0.0;
    switch (voiceCount) {
        case 3:
            return -1.5;
        case 4:
            return -2.5;
        case 5:
            return -3.5;
        case 6:
            return -4.5;
        default:
            return -5.5;
    }
}

// Velocity 100 at -3.5 dB is 66.8 and becomes 67. Clamping comes before the cast, so a large
// product cannot overflow the int, and velocity 0 comes out as 1.
int EndingPlan::applyGain(int velocity, double gainDb) {
    const double scaled = std::round(velocity * std::pow(10.0, gainDb / 20.0));
    return static_cast<int>(std::clamp(scaled, 1.0, 127.0));
}

// Only the bodhrán comes before the beat; a program without a case attacks on it.
int EndingPlan::endingAttackMilliseconds(int program) {
    switch (program) {
        case programs::piano:
            return 9;
        case programs::buttonAccordion:
            return 7;
        case programs::guitar:
            return 14;
        case programs::fiddle:
            return 3;
        case programs::bodhran:
            return -3;
        default:
            return 0;
    }
}

std::ostream& operator<<(std::ostream& out, const EndingPlan& plan) {
    out << "EndingPlan(";
    for (std::size_t i = 0; i < plan.programs().size(); ++i) {
        out << (i == 0 ? "" : ", ") << plan.programs()[i];
    }
    return out << ")";
}

}  // namespace reelvane::arrangement
