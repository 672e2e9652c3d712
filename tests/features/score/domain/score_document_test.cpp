/*
 * Checks how a score document converts between playback progress and quarters, finds tune
 * boundaries, and reuses its tempo map. A fixture builds documents whose tempo map comes from a
 * callback that counts its calls, so the tests can tell a reused map from a rebuilt one. The
 * remaining tests cover the equality of tempo signatures and the copying of sections.
 */
#include "features/score/domain/score_document.h"

#include "core/audio/tempo_map.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace reelvane::score::score_document_tests {
namespace {

using audio::TempoMap;
using audio::TempoSpan;
using set_builder::SetEntry;
using set_builder::TradSet;

TradSet setOf(int entryCount) {
    std::vector<SetEntry> entries;
    for (int i = 0; i < entryCount; ++i) {
        library::Tune::Fields tune;
        tune.assetPath = QStringLiteral("user-abc/%1.abc").arg(i);
        tune.rhythm = QStringLiteral("reel");
        tune.meter = QStringLiteral("4/4");
        entries.emplace_back(library::Tune(tune));
    }
    return TradSet(TradSet::Fields{.entries = entries});
}

ScoreSection section(int entry, double start, double length) {
    ScoreSection s;
    s.entryIndex = entry;
    s.startQuarter = start;
    s.durationQuarter = length;
    return s;
}

// A document of the sections whose tempo map is one span over `mapEnd` quarters at a
// quarter rate of 120 (500 ms a quarter); counts the maps it builds.
struct Fixture {
    // The counter is shared with the callback stored in the document, so calls made through the
    // document show up here. It is declared before the document and is ready when the constructor
    // body captures it.
    std::shared_ptr<int> builds = std::make_shared<int>(0);
    std::shared_ptr<const ScoreDocument> document;

    Fixture(std::vector<ScoreSection> sections, double mapEnd) {
        // The total is taken first because the sections are moved away in the constructor call
        // below. back() needs at least one section, hence the check for an empty list.
        const double total = sections.empty() ? 0.0 : sections.back().endQuarter();
        document = std::make_shared<const ScoreDocument>(
            std::vector<ScoreEvent>{}, std::move(sections), std::vector<ScoreChord>{}, total,
            [builds = builds, mapEnd](const TradSet&) {
                ++*builds;
                if (mapEnd <= 0) return TempoMap({}, 0);
                return TempoMap({TempoSpan(0, mapEnd, 60, 2, 4)}, 0);
            });
    }
};

TEST(ScoreDocumentTest, ProgressAndQuartersMapThroughTheTempoMapClamped) {
    const TradSet set = setOf(1);
    const Fixture f({section(0, 0, 8), section(0, 8, 8)}, 16);
    const auto& doc = *f.document;
    EXPECT_DOUBLE_EQ(doc.quarterForProgress(set, -0.5), 0);
    // The tempo is constant over 16 quarters, so progress is proportional: 0.25 gives quarter 4,
    // and quarter 12 gives 0.75. Values outside the range are clamped to 0 and 16, or to a
    // progress of 1.
    EXPECT_DOUBLE_EQ(doc.quarterForProgress(set, 0.25), 4);
    EXPECT_DOUBLE_EQ(doc.quarterForProgress(set, 1.5), 16);
    EXPECT_DOUBLE_EQ(doc.progressForQuarter(set, 12), 0.75);
    EXPECT_DOUBLE_EQ(doc.progressForQuarter(set, 40), 1);
    // Both sections belong to entry 0, so the change of section at 8 is not a boundary between
    // tunes.
    EXPECT_TRUE(doc.tuneBoundaryProgressFor(set).empty());

    // With no sections and an empty tempo map, both conversions return 0 and do not divide by a
    // zero length.
    const Fixture empty({}, 0);
    EXPECT_EQ(empty.document->progressForQuarter(set, 3), 0);
    EXPECT_EQ(empty.document->quarterForProgress(set, 0.5), 0);
}

TEST(ScoreDocumentTest, BoundariesLieStrictlyInsideTheSet) {
    const TradSet set = setOf(3);
    // Entry 1 starts at 4 of 16 quarters, which is 0.25. Its second section at 12 adds nothing,
    // and entry 2 starts at 16, the very end, so it is left out.
    const Fixture f({section(0, 0, 4), section(1, 4, 8), section(1, 12, 4), section(2, 16, 0)}, 16);
    EXPECT_EQ(f.document->tuneBoundaryProgressFor(set), (std::vector<double>{0.25}));
    // Entry 1 starts at progress 0 because entry 0 has no length, and that boundary is dropped as
    // well. Entry 2 at 8 of 16 gives 0.5.
    const Fixture atStart({section(0, 0, 0), section(1, 0, 8), section(2, 8, 8)}, 16);
    EXPECT_EQ(atStart.document->tuneBoundaryProgressFor(set), (std::vector<double>{0.5}));
}

TEST(ScoreDocumentTest, TheTempoMapIsRebuiltOnlyForOtherTempoSettings) {
    const TradSet set = setOf(2);
    const Fixture f({section(0, 0, 8), section(1, 8, 8)}, 16);
    const auto first = f.document->tempoMapFor(set);
    EXPECT_EQ(f.document->tempoMapFor(set), first);
    // A separately built set with equal settings gets the same map, so reuse depends on the
    // settings and not on the identity of the set.
    EXPECT_EQ(f.document->tempoMapFor(setOf(2)), first);
    EXPECT_EQ(*f.builds, 1);

    std::vector<SetEntry> entries = set.entries();
    entries[1] = entries[1].copyWith(SetEntry::Changes{.tempoMultiplier = 1.1});
    const TradSet faster = set.copyWith(TradSet::Changes{.entries = entries});
    const auto second = f.document->tempoMapFor(faster);
    EXPECT_NE(second, first);
    EXPECT_EQ(f.document->tempoMapFor(faster), second);
    EXPECT_EQ(*f.builds, 2);
}

TEST(ScoreDocumentTest, AnAbsentPulseOverrideDiffersFromEveryNumber) {
    ScoreTempoSignature absent{"p", "d", 1, 100, {{std::nullopt, 1.0}}};
    ScoreTempoSignature zero = absent;
    // The absent value must not be stored as 0: an empty optional and one holding 0.0 compare
    // unequal, which keeps the two signatures apart.
    zero.entries[0].first = 0.0;
    EXPECT_NE(absent, zero);
    EXPECT_EQ(absent, (ScoreTempoSignature{"p", "d", 1, 100, {{std::nullopt, 1.0}}}));
}

TEST(ScoreDocumentTest, SectionCopyReplacesOnlyTheNamedFields) {
    ScoreSection s = section(1, 4, 8);
    s.sourceTuneId = QStringLiteral("27");
    const ScoreSection longer = s.copyWith(9.5);
    EXPECT_EQ(longer.durationQuarter, 9.5);
    EXPECT_EQ(longer.sourceTuneId, s.sourceTuneId);
    // The first nullopt keeps the duration of 8. The empty optional string is a value in its own
    // right and clears the id, whereas leaving that argument out, as above, keeps it.
    const ScoreSection cleared = s.copyWith(std::nullopt, std::optional<QString>());
    EXPECT_EQ(cleared.durationQuarter, 8);
    EXPECT_EQ(cleared.sourceTuneId, std::nullopt);
}

}  // namespace
}  // namespace reelvane::score::score_document_tests
