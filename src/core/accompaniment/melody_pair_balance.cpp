/*
 * Shifts the controller 102 gain of fiddle and accordion channels while both sound, so that
 * neither covers the other. melodyPairBalanceFor chooses the mode from lead, roles and volumes.
 * balanceMelodyPair collects note actions, fiddle gains and texture span edges, sorts them and
 * lists the times at which something can change. PairBalancer::walk then steps through those
 * times, tracks the sounding keys of each channel in a Lane and issues gain events. These replace
 * the fiddles' source gains in the merged timeline; if no shift was needed, the timeline comes
 * back untouched.
 */
#include "core/accompaniment/melody_pair_balance.h"

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/soundfont_identity.h"
#include "features/set_builder/domain/instrument_mix.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using set_builder::MelodyRole;

namespace {

constexpr int kAccordion = 21;
constexpr int kWhistle = 78;
constexpr int kUpBowLane = 411;
constexpr int kGainController = 102;
// The gain a channel is taken to have until a source gain says otherwise.
constexpr int kNeutral = 64;
constexpr int kHighFiddleKey = 72;
constexpr int kHighAccordionKey = 60;
constexpr int kGuideLift = 16;
constexpr int kWhistleDip = -12;
constexpr int kSwellStep = 4;
// Age bounds in milliseconds, paired by index with kDips. They must ascend, because attackDip
// takes the first bound above the age. balanceMelodyPair also turns them into time points, so that
// the dip eases off even when no other event falls there.
constexpr std::array<std::int64_t, 3> kDipAges = {40, 55, 70};
constexpr std::array<int, 3> kDips = {16, 10, 5};
// Milliseconds after the latest note-on; each one passed adds kSwellStep, so a neutral accordion
// climbs through 68, 72 and 76 to 80.
constexpr std::array<std::int64_t, 4> kSwellSteps = {60, 70, 80, 90};

bool isWhistleVoice(int program) {
    return program == kWhistle || program == 178 || program == 278 || program == 378;
}

/// Programs whose fresh high notes make the accordion dip.
bool attacksHigh(int program) {
    return program == set_builder::programs::fiddle || program == kUpBowLane;
}

bool isSourceGain(const MidiPerformanceEvent& event) {
    return event.type() == MidiPerformanceEventType::controlChange &&
           event.controller() == kGainController;
}

/// One watched channel while the time points are walked.
struct Lane {
    int channel = 0;
    int program = 0;
    /// Sounding keys with their note-on times.
    std::vector<std::pair<int, std::int64_t>> sounding;
    /// The last source gain value passed (fiddles only; the accordion stays at 64).
    int base = kNeutral;
    // Starting at neutral keeps a channel silent in the output until its gain first leaves 64.
    int lastIssued = kNeutral;
    // True only for the time point at which a source gain arrived. It makes issue write the value
    // even if it is unchanged.
    bool sourceGainNow = false;

    bool sounds() const { return !sounding.empty(); }
    bool soundsAtOrAbove(int key) const {
        return std::any_of(sounding.begin(), sounding.end(),
                           [key](const auto& note) { return note.first >= key; });
    }
    // Keeps at most one entry per key. A repeated note-on restarts the key's age, and a note-off
    // for a key that is not sounding is ignored.
    void apply(const MidiAction& action, std::int64_t time) {
        const auto found = std::find_if(sounding.begin(), sounding.end(), [&](const auto& note) {
            return note.first == action.key();
        });
        if (action.isOn()) {
            if (found != sounding.end())
                found->second = time;
            else
                sounding.emplace_back(action.key(), time);
        } else if (found != sounding.end()) {
            sounding.erase(found);
        }
    }
};

// Ages 0..39 give 16, 40..54 give 10, 55..69 give 5, and from 70 on the dip is over.
int attackDip(std::int64_t age) {
    for (std::size_t i = 0; i < kDipAges.size(); ++i)
        if (age < kDipAges[i]) return kDips[i];
    return 0;
}

class PairBalancer {
public:
    // Only the first accordion channel is watched, but each fiddle channel gets a lane. Whistle
    // lanes exist in dualUnderWhistle mode alone, which is what keeps the whistle dip out of the
    // other modes.
    PairBalancer(MelodyPairBalance mode, const arrangement::ChannelProgramMap& channelPrograms)
        : mode_(mode) {
        for (const auto& [channel, program] : channelPrograms)
            if (audio::SoundfontIdentity::isFiddleVoice(program))
                fiddles_.push_back(Lane{.channel = channel, .program = program, .sounding = {}});
        if (const auto channel = channelPrograms.firstChannelFor(kAccordion))
            accordion_ = Lane{.channel = *channel, .program = kAccordion, .sounding = {}};
        if (mode == MelodyPairBalance::dualUnderWhistle)
            for (const auto& [channel, program] : channelPrograms)
                if (isWhistleVoice(program))
                    whistles_.push_back(
                        Lane{.channel = channel, .program = program, .sounding = {}});
    }

    // Must hold before walk is called, since walk dereferences the accordion lane without testing
    // it.
    bool applies() const {
        return mode_ != MelodyPairBalance::off && accordion_ && !fiddles_.empty();
    }

    // Returns nullptr for a channel that is not watched. The pointer leads into the balancer's own
    // lanes, which are not added to or removed after construction.
    Lane* laneFor(int channel) {
        if (accordion_ && accordion_->channel == channel) return &*accordion_;
        if (Lane* fiddle = fiddleLaneFor(channel)) return fiddle;
        return findIn(whistles_, channel);
    }
    Lane* fiddleLaneFor(int channel) { return findIn(fiddles_, channel); }

    /// Walks the sorted time points; the new events come out in time order.
    void walk(const std::vector<std::int64_t>& points,
              const std::vector<std::pair<std::int64_t, const MidiAction*>>& actions,
              const std::vector<const MidiPerformanceEvent*>& sourceGains,
              const std::vector<std::pair<std::int64_t, bool>>& spanValues, std::int64_t duration) {
        // Each cursor moves only over entries whose time equals the current point. The lists must
        // therefore be sorted and each of their times must be among the points; otherwise a cursor
        // would stop for good.
        std::size_t nextAction = 0;
        std::size_t nextGain = 0;
        std::size_t nextSpan = 0;
        bool bothSupport = false;
        bool previousWasSwell = false;
        std::int64_t swellStart = 0;
        for (std::size_t p = 0; p < points.size(); ++p) {
            const std::int64_t t = points[p];
            // Notes, gains and span values of one moment are all taken in before anything is
            // issued, so a note change within a single millisecond does not cause a brief false
            // gain.
            for (; nextAction < actions.size() && actions[nextAction].first == t; ++nextAction)
                laneFor(actions[nextAction].second->channel())
                    ->apply(*actions[nextAction].second, t);
            for (Lane& fiddle : fiddles_) fiddle.sourceGainNow = false;
            for (; nextGain < sourceGains.size() && sourceGains[nextGain]->timeMilliseconds() == t;
                 ++nextGain) {
                // Never null here, because balanceMelodyPair passes on gains of fiddle channels
                // only.
                Lane* lane = fiddleLaneFor(sourceGains[nextGain]->channel());
                lane->base = sourceGains[nextGain]->value();
                lane->sourceGainNow = true;
            }
            // The value holds until the next span edge. In accordionGuide mode there are no span
            // values, so bothSupport stays false and the fiddle lift is the only shift that can
            // occur.
            for (; nextSpan < spanValues.size() && spanValues[nextSpan].first == t; ++nextSpan)
                bothSupport = spanValues[nextSpan].second;

            // At the end of the timeline each shift is dropped, which returns the lanes to their
            // base gain.
            const bool atEnd = t == duration;
            const bool accordionHigh = accordion_->soundsAtOrAbove(kHighAccordionKey);
            const bool pairSounding = bothSupport && accordion_->sounds() &&
                                      std::any_of(fiddles_.begin(), fiddles_.end(),
                                                  [](const Lane& f) { return f.sounds(); });
            const bool underWhistle =
                pairSounding && std::any_of(whistles_.begin(), whistles_.end(),
                                            [](const Lane& w) { return w.sounds(); });

            int dip = 0;
            bool fiddleHigh = false;
            for (Lane& fiddle : fiddles_) {
                const bool high = fiddle.soundsAtOrAbove(kHighFiddleKey);
                fiddleHigh = fiddleHigh || high;
                int change = 0;
                if (!atEnd) {
                    // The lift needs a high note on both sides: an accordion key of at least 60
                    // and a key of at least 72 on this very fiddle. From neutral it gives 80, and
                    // the whistle dip gives 52.
                    if (mode_ == MelodyPairBalance::accordionGuide && accordionHigh && high)
                        change = kGuideLift;
                    else if (underWhistle)
                        change = kWhistleDip;
                }
                issue(fiddle, t, change);
                // The largest dip wins, so the youngest high fiddle note decides. For a note-on at
                // 1000 the accordion goes to 48, then 54 at 1040, 59 at 1055 and back to 64 at
                // 1070.
                if (pairSounding && accordionHigh && attacksHigh(fiddle.program))
                    for (const auto& [key, on] : fiddle.sounding)
                        if (key >= kHighFiddleKey) dip = std::max(dip, attackDip(t - on));
            }
            // The two reductions add up: a fresh attack under a whistle gives -16 - 12 = -28, so a
            // neutral accordion falls to 36.
            const int accordionChange = -dip + (underWhistle ? kWhistleDip : 0);

            // The swell belongs to low passages. It requires accordionHigh to be false, so the
            // attack dip is 0 here and accordionChange is either 0 or the whistle dip.
            const bool swell = pairSounding && !accordionHigh && !fiddleHigh && !atEnd;
            if (!swell) {
                issue(*accordion_, t, atEnd ? 0 : accordionChange);
                previousWasSwell = false;
                continue;
            }
            // Remembered only on entering a swell; later points of the same swell keep the first
            // time.
            if (!previousWasSwell) swellStart = t;
            previousWasSwell = true;
            // The count starts at the newest note-on of the accordion or a fiddle, but not before
            // the swell itself began. A new note thus sends the accordion back to the bottom of
            // the climb.
            std::int64_t latest = swellStart;
            for (const Lane* lane : soundingPair())
                for (const auto& note : lane->sounding) latest = std::max(latest, note.second);
            // Steps already due at this point are applied at once: with latest 1000 and t 1075,
            // 1060 and 1070 have passed, so the shift is +8.
            std::size_t reached = 0;
            while (reached < kSwellSteps.size() && latest + kSwellSteps[reached] <= t) ++reached;
            issue(*accordion_, t, accordionChange + kSwellStep * static_cast<int>(reached));
            // Duration is always a point, and a swell point lies before it.
            const std::int64_t next = points[p + 1];
            // Further steps are written ahead only up to the next point, because the state may
            // change there; that point works out its own count. Continuing the example with a next
            // point at 1085, 1080 gets +12 and 1090 is left to the later point. This also keeps
            // the issued events in time order.
            for (std::size_t s = reached; s < kSwellSteps.size(); ++s) {
                const std::int64_t at = latest + kSwellSteps[s];
                if (at >= next) break;
                issue(*accordion_, at, accordionChange + kSwellStep * static_cast<int>(s + 1));
            }
        }
    }

    bool changed() const { return changed_; }
    std::vector<MidiPerformanceEvent>& events() { return events_; }
    bool isFiddleChannel(int channel) const {
        return std::any_of(fiddles_.begin(), fiddles_.end(),
                           [channel](const Lane& f) { return f.channel == channel; });
    }

private:
    static Lane* findIn(std::vector<Lane>& lanes, int channel) {
        const auto found = std::find_if(lanes.begin(), lanes.end(),
                                        [channel](const Lane& l) { return l.channel == channel; });
        return found == lanes.end() ? nullptr : &*found;
    }

    // Lists the accordion and all fiddle lanes, silent ones included; those have no notes and so
    // do not affect the latest note-on.
    std::vector<const Lane*> soundingPair() const {
        std::vector<const Lane*> lanes{&*accordion_};
        for (const Lane& fiddle : fiddles_) lanes.push_back(&fiddle);
        return lanes;
    }

    void issue(Lane& lane, std::int64_t time, int change) {
        // Set before the early return below, so it records that a shift was asked for and not that
        // an event was written. Merely repeating source gains leaves it false.
        if (change != 0) changed_ = true;
        // The shift is applied to the base and not to the last issued value, so shifts do not
        // accumulate. A base of 120 with the guide lift stops at 127.
        const int value = std::clamp(lane.base + change, 0, 127);
        // An unchanged value is normally left out, but a source gain has to be written again,
        // because the merge removes the original event.
        if (value == lane.lastIssued && !lane.sourceGainNow) return;
        events_.emplace_back(time, MidiPerformanceEventType::controlChange, lane.channel,
                             kGainController, value);
        lane.lastIssued = value;
    }

    MelodyPairBalance mode_;
    std::vector<Lane> fiddles_;
    std::optional<Lane> accordion_;
    std::vector<Lane> whistles_;
    std::vector<MidiPerformanceEvent> events_;
    bool changed_ = false;
};

}  // namespace

QString melodyPairBalanceText(MelodyPairBalance mode) {
    switch (mode) {
        case MelodyPairBalance::off:
            return QStringLiteral("MelodyPairBalance.off");
        case MelodyPairBalance::accordionGuide:
            return QStringLiteral("MelodyPairBalance.accordionGuide");
        case MelodyPairBalance::dual:
            return QStringLiteral("MelodyPairBalance.dual");
        case MelodyPairBalance::dualUnderWhistle:
            return QStringLiteral("MelodyPairBalance.dualUnderWhistle");
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, MelodyPairBalance mode) {
    return out << melodyPairBalanceText(mode).toStdString();
}

// The checks run in order, and the first match wins. A muted accordion or fiddle switches
// balancing off whatever the roles are, and so does a fiddle that leads or does not support.
MelodyPairBalance melodyPairBalanceFor(const set_builder::TradSet& set) {
    const int lead = set.leadInstrumentProgram();
    if (set.mixFor(kAccordion).volume() == 0 ||
        set.mixFor(set_builder::programs::fiddle).volume() == 0)
        return MelodyPairBalance::off;
    if (lead == set_builder::programs::fiddle ||
        set.melodyRoleFor(set_builder::programs::fiddle) != MelodyRole::support)
        return MelodyPairBalance::off;
    if (lead == kAccordion || set.melodyRoleFor(kAccordion) == MelodyRole::guide)
        return MelodyPairBalance::accordionGuide;
    // A whistle lead at volume 0 does not count and leads to the plain dual mode.
    if (lead == kWhistle && set.mixFor(kWhistle).volume() > 0)
        return MelodyPairBalance::dualUnderWhistle;
    return MelodyPairBalance::dual;
}

BodhranAudioTimeline balanceMelodyPair(MelodyPairBalance mode,
                                       const arrangement::ChannelProgramMap& channelPrograms,
                                       const arrangement::TexturePlan& texturePlan,
                                       const ScoreQuarterMilliseconds& millisecondsForScoreQuarter,
                                       BodhranAudioTimeline timeline) {
    PairBalancer balancer(mode, channelPrograms);
    if (!balancer.applies()) return timeline;
    const std::int64_t duration = timeline.durationMilliseconds();
    const bool guide = mode == MelodyPairBalance::accordionGuide;

    // The duration is always a point, so the walk reaches the moment at which shifts are taken
    // back.
    std::vector<std::int64_t> points{duration};
    // Holds pointers into the timeline's actions, as sourceGains does into its events; the
    // timeline must stay unmodified until the merge is done.
    std::vector<std::pair<std::int64_t, const MidiAction*>> watched;
    for (const MidiAction& action : timeline.actions()) {
        if (!balancer.laneFor(action.channel())) continue;
        const std::int64_t t = action.timeMilliseconds();
        watched.emplace_back(t, &action);
        points.push_back(t);
        const auto program = channelPrograms.programFor(action.channel());
        // Extra points are needed only where attackDip can apply: outside guide mode, for a high
        // note-on of a program that triggers the dip. Those at or past the end are left out.
        if (!guide && action.isOn() && action.key() >= kHighFiddleKey && program &&
            attacksHigh(*program))
            for (const std::int64_t age : kDipAges)
                if (t + age < duration) points.push_back(t + age);
    }
    std::vector<const MidiPerformanceEvent*> sourceGains;
    for (const MidiPerformanceEvent& event : timeline.performanceEvents())
        if (isSourceGain(event) && balancer.isFiddleChannel(event.channel())) {
            sourceGains.push_back(&event);
            points.push_back(event.timeMilliseconds());
        }
    std::vector<std::pair<std::int64_t, bool>> spanValues;
    if (!guide) {
        // Converts a score quarter to timeline time by adding the lead-in: a quarter at 1500 ms
        // with a lead-in of 2000 lands at 3500. Edges after the end are dropped.
        const auto spanPoint = [&](double quarter, bool value) {
            const std::int64_t t =
                std::llround(millisecondsForScoreQuarter(quarter)) + timeline.leadInMilliseconds();
            if (t > duration) return;
            spanValues.emplace_back(t, value);
            points.push_back(t);
        };
        for (const arrangement::TextureEvent& span : texturePlan.events()) {
            const auto& supports = span.melodySupportPrograms();
            const bool both =
                std::find(supports.begin(), supports.end(), kAccordion) != supports.end() &&
                std::find(supports.begin(), supports.end(), set_builder::programs::fiddle) !=
                    supports.end();
            // Each span sets its value at its start and clears it at its end, so a gap between
            // spans counts as no shared support.
            spanPoint(span.start(), both);
            spanPoint(span.end(), false);
        }
    }
    const auto byTime = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Stability matters: a note-off and a note-on of the same key in one millisecond must reach
    // the lane in the timeline's order, or the key would end up in the wrong state.
    std::stable_sort(watched.begin(), watched.end(), byTime);
    std::stable_sort(sourceGains.begin(), sourceGains.end(), [](const auto* a, const auto* b) {
        return a->timeMilliseconds() < b->timeMilliseconds();
    });
    // Equal times keep their order, so the later span's value is applied last.
    std::stable_sort(spanValues.begin(), spanValues.end(), byTime);
    std::sort(points.begin(), points.end());
    // One visit per time is enough, since walk takes in all entries of that time together.
    points.erase(std::unique(points.begin(), points.end()), points.end());

    balancer.walk(points, watched, sourceGains, spanValues, duration);
    if (!balancer.changed()) return timeline;

    const std::vector<MidiPerformanceEvent>& added = balancer.events();
    std::vector<MidiPerformanceEvent> merged;
    merged.reserve(timeline.performanceEvents().size() + added.size());
    auto next = added.begin();
    for (const MidiPerformanceEvent& event : timeline.performanceEvents()) {
        // The fiddles' own gains are left out because the balancer has already reissued them with
        // the shift included.
        if (isSourceGain(event) && balancer.isFiddleChannel(event.channel())) continue;
        // The strict comparison puts an event of the timeline before an added one of the same
        // time.
        for (; next != added.end() && next->timeMilliseconds() < event.timeMilliseconds(); ++next)
            merged.push_back(*next);
        merged.push_back(event);
    }
    // Appends the added events that come after the timeline's last kept one.
    merged.insert(merged.end(), next, added.end());
    return BodhranAudioTimeline(timeline.actions(), duration, timeline.leadInMilliseconds(),
                                std::move(merged));
}

}  // namespace reelvane::accompaniment
