#include "core/arrangement/abc_fixture.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/arrangement/set_layout.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <future>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace reelvane::arrangement::arrangement_assembly_tests {
namespace {

using Json = nlohmann::ordered_json;
using set_builder::TradSet;

struct Take {
    std::vector<PcArrangement::HarmonySource> sources;
    TradSet set;
};

/// Three short reels of our own, each played twice, by a whistle and the whole ensemble.
Take ensembleTake() {
    Take take;
    TradSet::Fields f;
    for (const char* file : {"plain_reel.abc", "pickup_reel.abc", "short_end_reel.abc"}) {
        const library::Tune tune = testing::fixtureTune(QString::fromLatin1(file));
        set_builder::SetEntry::Fields entry;
        entry.tune = tune;
        entry.repeats = 2;
        f.entries.emplace_back(entry);
        take.sources.push_back(std::make_shared<const Json>(testing::compiledMap(tune)));
    }
    f.leadInstrumentProgram = 78;
    f.accompanimentPrograms = {24, 110, 21, -1, 0};
    f.soundfontName = QStringLiteral("reelvane.sf2");
    take.set = TradSet(f);
    return take;
}

void expectSameTake(const PcArrangement& a, const PcArrangement& b) {
    EXPECT_EQ(a.actions(), b.actions());
    EXPECT_EQ(a.performanceEvents(), b.performanceEvents());
    EXPECT_EQ(a.ornamentRanges(), b.ornamentRanges());
    EXPECT_EQ(a.programs(), b.programs());
    EXPECT_EQ(a.durationMilliseconds(), b.durationMilliseconds());
}

TEST(ArrangementAssemblyTest, ATakeIsReproducibleOnAnyThreadAndLegal) {
    const Take take = ensembleTake();
    const PcArrangement first = PcArrangement::fromSetSources(take.sources, take.set, 11);
    auto other = std::async(std::launch::async, [&] {
        return PcArrangement::fromSetSources(take.sources, take.set, 11);
    });
    const PcArrangement here = PcArrangement::fromSetSources(take.sources, take.set, 11);
    expectSameTake(first, here);
    expectSameTake(first, other.get());
    EXPECT_NE(PcArrangement::fromSetSources(take.sources, take.set, 12).actions(), first.actions());
    EXPECT_EQ(first.harmonySources()[0].get(), take.sources[0].get());

    const std::int64_t end = first.durationMilliseconds();
    const auto& actions = first.actions();
    ASSERT_FALSE(actions.empty());
    std::map<std::pair<int, int>, std::deque<std::int64_t>> sounding;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const MidiAction& action = actions[i];
        ASSERT_GE(action.timeMilliseconds(), 0);
        ASSERT_LE(action.timeMilliseconds(), end);
        ASSERT_TRUE(first.programs().containsChannel(action.channel())) << action;
        if (i > 0) {
            ASSERT_FALSE(actionSortsBefore(action, actions[i - 1])) << action;
        }
        auto& ons = sounding[{action.channel(), action.key()}];
        if (action.isOn()) {
            ASSERT_GE(action.velocity(), 1);
            ASSERT_LE(action.velocity(), 127);
            ons.push_back(action.timeMilliseconds());
        } else {
            ASSERT_EQ(action.velocity(), 0);
            ASSERT_FALSE(ons.empty()) << "note-off without its note-on: " << action;
            ASSERT_LT(ons.front(), action.timeMilliseconds()) << action;
            ons.pop_front();
        }
    }
    for (const auto& [key, ons] : sounding)
        EXPECT_TRUE(ons.empty()) << key.first << "/" << key.second;

    const auto& events = first.performanceEvents();
    ASSERT_FALSE(events.empty());
    for (std::size_t i = 1; i < events.size(); ++i) {
        ASSERT_LE(
            std::tuple(events[i - 1].timeMilliseconds(), static_cast<int>(events[i - 1].type())),
            std::tuple(events[i].timeMilliseconds(), static_cast<int>(events[i].type())));
    }
    for (const OrnamentRange& range : first.ornamentRanges()) {
        EXPECT_GE(range.startMilliseconds(), 0);
        EXPECT_LE(range.startMilliseconds(), end);
    }
}

TEST(ArrangementAssemblyTest, ASoloWhistleRendersWithoutHumanTimingUnlessAsked) {
    Take take = ensembleTake();
    TradSet::Fields f = take.set.fields();
    f.accompanimentPrograms = {};
    f.soundfontName = QStringLiteral("other.sf2");
    take.set = TradSet(f);
    const PcArrangement plain = PcArrangement::fromSetSources(take.sources, take.set, 3);
    ArrangementOptions options;
    options.leadHumanFeelOverride = true;
    const PcArrangement felt = PcArrangement::fromSetSources(take.sources, take.set, 3, options);
    EXPECT_NE(plain.actions(), felt.actions());
}

}  // namespace
}  // namespace reelvane::arrangement::arrangement_assembly_tests
