/*
 * Runs DemoSets::build on a small in-memory catalogue and checks the sets it returns, how it
 * treats a repeated path or an absent version, and whether a built set survives a trip through
 * JSON. The version list is the shared key: the catalogue turns it into asset paths, and the first
 * test derives the expected entries from the same list. Each test makes its own catalogue and base
 * set, so the tests can run in any order.
 */
#include "features/set_builder/domain/demo_sets.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace reelvane::set_builder {
namespace {

using library::Tune;

// The order matters. Sets take the versions three at a time, so entry e of set s is index s * 3 +
// e; the first reel set starts at index 6, 4369/10373. The six jigs must stay in front, because
// demoCatalogue picks the rhythm by index.
const std::vector<const char*> kDemoVersions{
    "11467/26996", "16347/38832", "4310/10156",  "14750/35046", "12153/28766", "4015/9316",
    "4369/10373",  "4298/10099",  "13695/32505", "5871/13857",  "20674/49106", "22959/54218"};

Tune catalogueTune(const char* version, const char* rhythm, const char* meter) {
    Tune::Fields f;
    f.assetPath = QStringLiteral("library-db/") + QLatin1String(version) + QStringLiteral(".abc");
    f.title = QLatin1String(version);
    f.rhythm = QLatin1String(rhythm);
    f.meter = QLatin1String(meter);
    f.referenceNumber = QStringLiteral("1");
    return Tune(f);
}

// The twelve demo versions (jigs first, then reels) among other catalogue tunes.
std::vector<Tune> demoCatalogue() {
    // The polka takes index 0, so demo version i sits at tunes[i + 1] and a build that picked
    // tunes by position would fail.
    std::vector<Tune> tunes{catalogueTune("1/1", "Polka", "2/4")};
    for (std::size_t i = 0; i < kDemoVersions.size(); ++i) {
        const bool jig = i < 6;
        tunes.push_back(catalogueTune(kDemoVersions[i], jig ? "Jig" : "Reel", jig ? "6/8" : "4/4"));
    }
    return tunes;
}

// The lead program and the pulse of 100 differ from the expected noLead and 120, so those checks
// need build to replace them. The accompaniment and ornament level must come through unchanged.
TradSet baseSet() {
    return TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                   .storedSessionPulseBpm = 100.0,
                                   .tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160"),
                                   .leadInstrumentProgram = 110,
                                   .accompanimentPrograms = {24, 0},
                                   .ornamentLevel = QStringLiteral("full")});
}

TEST(DemoSetsBuild, FourSetsOfThreeVersionsWithoutLeadAt120) {
    const std::vector<SavedTradSet> sets = DemoSets::build(demoCatalogue(), baseSet());

    // Stops the test here on a wrong count, since the loop below would index ids and names out of
    // range.
    ASSERT_EQ(sets.size(), 4u);
    const std::vector<QString> ids{"demo-db-v3-jig-1", "demo-db-v3-jig-2", "demo-db-v3-reel-1",
                                   "demo-db-v3-reel-2"};
    const std::vector<QString> names{"Jig Set 1", "Jig Set 2", "Reel Set 1", "Reel Set 2"};
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const TradSet& set = sets[s].set();
        EXPECT_EQ(sets[s].id(), ids[s]);
        EXPECT_EQ(set.storedName(), names[s]);
        EXPECT_EQ(set.leadInstrumentProgram(), programs::noLead);
        EXPECT_EQ(set.sessionPulseBpm(), 120.0);
        // The base set's accompaniment stays.
        EXPECT_EQ(set.accompanimentPrograms(), (std::vector<int>{24, 0}));
        EXPECT_EQ(set.ornamentLevel(), u"full");
        // Guards the inner loop, which reads three entries by index.
        ASSERT_EQ(set.entries().size(), 3u);
        for (std::size_t e = 0; e < 3; ++e) {
            const SetEntry& entry = set.entries()[e];
            EXPECT_EQ(entry.tune().assetPath(), QStringLiteral("library-db/") +
                                                    QLatin1String(kDemoVersions[s * 3 + e]) +
                                                    QStringLiteral(".abc"));
            EXPECT_EQ(entry.repeats(), 2);
            EXPECT_EQ(entry.numberedBasis(), u"G");
            EXPECT_EQ(entry.pulseBpmOverride(), std::nullopt);
            EXPECT_EQ(entry.tempoMultiplier(), 1.0);
        }
    }
    // A literal path checks the list itself: set 1, entry 2 is index 5.
    EXPECT_EQ(sets[1].set().entries()[2].tune().assetPath(), u"library-db/4015/9316.abc");
}

TEST(DemoSetsBuild, ALaterTuneWithTheSamePathWins) {
    std::vector<Tune> tunes = demoCatalogue();
    // tunes[1] is the first demo version. Copying its fields keeps the path, so only the title
    // tells the two tunes apart in the first entry of the first set.
    Tune::Fields replacement = tunes[1].fields();
    replacement.title = QStringLiteral("Replacement");
    tunes.push_back(Tune(replacement));
    EXPECT_EQ(DemoSets::build(tunes, baseSet())[0].set().entries()[0].tune().title(),
              u"Replacement");
}

TEST(DemoSetsBuild, AMissingVersionStopsTheWholeBuild) {
    std::vector<Tune> tunes = demoCatalogue();
    // This version closes the second jig set, so the first set could still be filled; build must
    // throw instead of returning a partial list.
    std::erase_if(tunes,
                  [](const Tune& t) { return t.assetPath() == u"library-db/4015/9316.abc"; });
    try {
        DemoSets::build(tunes, baseSet());
        // Reached only when build returns normally. An exception of another type passes the catch
        // below and also fails the test.
        FAIL() << "expected a StateError";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Missing demo database version: 4015/9316");
    }
}

TEST(SavedTradSetJson, IdAndSetRoundTrip) {
    const std::vector<Tune> tunes = demoCatalogue();
    const SavedTradSet saved = DemoSets::build(tunes, baseSet())[2];
    const nlohmann::ordered_json written = saved.toJson();
    // ordered_json keeps insertion order, so this checks that the id is written first.
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ(written["id"], "demo-db-v3-reel-1");

    // Matches on the path alone and ignores the other two arguments. It holds tunes by reference,
    // so the catalogue must outlive it.
    const auto resolver = [&](const QString& path, int, const QString&) -> std::optional<Tune> {
        for (const Tune& tune : tunes) {
            if (tune.assetPath() == path) return tune;
        }
        return std::nullopt;
    };
    const SavedTradSet read = SavedTradSet::fromJson(written, resolver);
    EXPECT_EQ(read.id(), saved.id());
    EXPECT_EQ(read.set().entries().size(), 3u);
    EXPECT_EQ(read.set().entries()[1].tune(), saved.set().entries()[1].tune());
    // The set is valid here and only the id is absent, so the error shows that the id is required.
    EXPECT_THROW(SavedTradSet::fromJson(nlohmann::ordered_json{{"set", written["set"]}}, resolver),
                 TypeError);
}

}  // namespace
}  // namespace reelvane::set_builder
