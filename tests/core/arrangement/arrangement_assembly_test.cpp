/*
 * Renders whole sets through PcArrangement::fromSetSources and checks the finished takes.
 * ensembleTake and chordTake compile fixture tunes into harmony sources and build the matching
 * set; a test then passes both with a fixed seed and compares the outcome with a second rendering
 * or with rules for legal MIDI. Sources are shared pointers to constant JSON, so pointer identity
 * shows whether an arrangement kept the source it was given, while comparison by value shows
 * whether it was built from equal harmony. Sources and set entries correspond by position, so a
 * change to one needs the same change to the other.
 */
#include "core/arrangement/abc_fixture.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/arrangement/set_layout.h"
#include "core/harmony/harmony_runtime.h"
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

// Source i belongs to set entry i, so the two members travel together.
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
        // Pushed in the same pass as the entry, which keeps both lists in the same order and at
        // the same length.
        take.sources.push_back(std::make_shared<const Json>(testing::compiledMap(tune)));
    }
    f.leadInstrumentProgram = 78;
    f.accompanimentPrograms = {24, 110, 21, -1, 0};
    f.soundfontName = QStringLiteral("reelvane.sf2");
    take.set = TradSet(f);
    return take;
}

// Compares by value what a listener would notice. Harmony sources are left out, so tests that care
// about them check them separately. EXPECT rather than ASSERT lets one run report each list that
// differs.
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
    // std::launch::async forces a second thread; the default policy could defer the work to get()
    // and run it on this one. The lambda borrows `take`, which is constant and outlives the
    // future. The rendering into `here` may overlap this one, so hidden state shared between
    // renderings could show up as a difference.
    auto other = std::async(std::launch::async, [&] {
        return PcArrangement::fromSetSources(take.sources, take.set, 11);
    });
    const PcArrangement here = PcArrangement::fromSetSources(take.sources, take.set, 11);
    expectSameTake(first, here);
    expectSameTake(first, other.get());
    // Guards the equalities above: if the seed were ignored, they would hold for nothing.
    EXPECT_NE(PcArrangement::fromSetSources(take.sources, take.set, 12).actions(), first.actions());
    EXPECT_EQ(first.harmonySources()[0].get(), take.sources[0].get());

    const std::int64_t end = first.durationMilliseconds();
    const auto& actions = first.actions();
    ASSERT_FALSE(actions.empty());
    // Start times of the notes still open, per channel and key. Each note-off closes the oldest
    // open note-on, so repeated strikes of one key are paired first in, first out.
    std::map<std::pair<int, int>, std::deque<std::int64_t>> sounding;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const MidiAction& action = actions[i];
        ASSERT_GE(action.timeMilliseconds(), 0);
        ASSERT_LE(action.timeMilliseconds(), end);
        ASSERT_TRUE(first.programs().containsChannel(action.channel())) << action;
        if (i > 0) {
            // Asks only that no action sorts before its predecessor, so actions that tie are
            // allowed in either order.
            ASSERT_FALSE(actionSortsBefore(action, actions[i - 1])) << action;
        }
        // Looking up an unseen key creates an empty queue. A stray note-off then fails the ASSERT
        // below instead of reaching front() or pop_front() on an empty deque, which is undefined
        // behaviour.
        auto& ons = sounding[{action.channel(), action.key()}];
        if (action.isOn()) {
            ASSERT_GE(action.velocity(), 1);
            ASSERT_LE(action.velocity(), 127);
            ons.push_back(action.timeMilliseconds());
        } else {
            ASSERT_EQ(action.velocity(), 0);
            ASSERT_FALSE(ons.empty()) << "note-off without its note-on: " << action;
            // Strict, so a note switched on and off in the same millisecond fails.
            ASSERT_LT(ons.front(), action.timeMilliseconds()) << action;
            ons.pop_front();
        }
    }
    // A start time left over here is a note that would never be switched off.
    for (const auto& [key, ons] : sounding)
        EXPECT_TRUE(ons.empty()) << key.first << "/" << key.second;

    const auto& events = first.performanceEvents();
    ASSERT_FALSE(events.empty());
    // Events are ordered by time, then by the numeric value of their type, so reordering the
    // enumeration changes which orders pass. Equal pairs are allowed.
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

// Both renderings share sources, set and seed 3, so a difference in their actions can only come
// from the override.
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

/// A whistle-led reel with the guitar on a user SoundFont, whose source carries a whole-tune
/// chord plan (kept beside its legacy harmony) unless `wholeTune` is false.
struct ChordTake {
    std::vector<PcArrangement::HarmonySource> sources;
    TradSet set;
};

// Compiles the tune once as legacy harmony. With `wholeTune` the source is what
// HarmonyRuntime::apply makes of it; otherwise the compiled map itself is the source.
ChordTake chordTake(set_builder::GuitarChordMode mode, bool wholeTune = true) {
    const library::Tune tune = testing::fixtureTune(QStringLiteral("plain_reel.abc"));
    auto legacy = std::make_shared<const Json>(testing::compiledMap(tune));
    TradSet::Fields f;
    set_builder::SetEntry::Fields entry;
    entry.tune = tune;
    f.entries.emplace_back(entry);
    f.leadInstrumentProgram = 78;
    f.accompanimentPrograms = {24, 0};
    f.guitarChordMode = mode;
    f.soundfontName = QStringLiteral("mine.sf2");
    if (!wholeTune) return {{legacy}, TradSet(f)};
    return {{harmony::HarmonyRuntime::apply(legacy, harmony::HarmonyProfile::rich,
                                            harmony::HarmonyPolicy::phraseAwareReel,
                                            harmony::HarmonyProfile::legacy)},
            TradSet(f)};
}

TEST(ArrangementAssemblyTest, AWholeTuneTakeTheGuitarCannotKeepIsArrangedFromLegacyHarmony) {
    const ChordTake take = chordTake(set_builder::GuitarChordMode::wholeTuneC);
    ASSERT_TRUE(harmony::HarmonyRuntime::isWholeTune(take.sources));
    const auto legacySources = harmony::HarmonyRuntime::fallbackToLegacy(take.sources);
    // If the two sources were equal, the comparisons below would pass even without a fallback.
    ASSERT_NE(*legacySources[0], *take.sources[0]);

    const PcArrangement arranged = PcArrangement::fromSetSources(take.sources, take.set, 4);
    expectSameTake(arranged, PcArrangement::fromSetSources(legacySources, take.set, 4));
    ASSERT_EQ(arranged.harmonySources().size(), 1u);
    // Compared by value because `legacySources` comes from this test's own call and was not handed
    // to the arrangement under test.
    EXPECT_EQ(*arranged.harmonySources()[0], *legacySources[0]);
    EXPECT_FALSE(harmony::HarmonyRuntime::isWholeTune(arranged.harmonySources()));
}

// Each case lacks one of the two conditions for falling back: the first has a whole-tune plan but
// not mode C, the second has mode C but no plan. Pointer identity then proves that the original
// source was kept.
TEST(ArrangementAssemblyTest, OtherTakesKeepTheirFirstArrangement) {
    struct Case {
        const char* name;
        set_builder::GuitarChordMode mode;
        bool wholeTune;
    };
    for (const Case& c :
         {Case{"chord mode A", set_builder::GuitarChordMode::currentA, true},
          Case{"no whole-tune plan", set_builder::GuitarChordMode::wholeTuneC, false}}) {
        SCOPED_TRACE(c.name);
        const ChordTake take = chordTake(c.mode, c.wholeTune);
        const PcArrangement arranged = PcArrangement::fromSetSources(take.sources, take.set, 4);
        ASSERT_EQ(arranged.harmonySources().size(), 1u);
        EXPECT_EQ(arranged.harmonySources()[0].get(), take.sources[0].get());
    }
}

// The crafted source still counts as whole-tune after the fallback. Whether to arrange again must
// therefore not depend on that check alone, or the fallback could repeat without end.
TEST(ArrangementAssemblyTest, SourcesStillWholeTuneAfterTheFallbackAreArrangedOnlyOnceMore) {
    ChordTake take = chordTake(set_builder::GuitarChordMode::wholeTuneC, false);
    // The shared source is constant, so the harmony record is replaced in a copy.
    Json crafted = *take.sources[0];
    crafted["runtime"]["harmony"] = Json{{"effectivePolicy", "phraseRouteV1"},
                                         {"legacyProfile", "legacy"},
                                         {"applicationStatus", "applied"}};
    take.sources = {std::make_shared<const Json>(std::move(crafted))};

    const PcArrangement arranged = PcArrangement::fromSetSources(take.sources, take.set, 4);
    ASSERT_EQ(arranged.harmonySources().size(), 1u);
    const PcArrangement::HarmonySource& second = arranged.harmonySources()[0];
    EXPECT_NE(second.get(), take.sources[0].get());
    // at() throws on an absent key, so a source without this record fails the test cleanly.
    EXPECT_EQ(second->at("runtime").at("harmony").at("applicationStatus"), "fallback");
    EXPECT_TRUE(harmony::HarmonyRuntime::isWholeTune(*second));
}

}  // namespace
}  // namespace reelvane::arrangement::arrangement_assembly_tests
