/*
 * Tests where the score of a tune comes from and which cache answers a repeated request. A request
 * goes through registered user maps, library resolvers, precompiled bundle files or a compile,
 * then through harmonising and, if asked, notation. The counting worker and notation stand in for
 * the costly steps, so each test can tell by counters whether work was done again. Pointer
 * equality shows that a cached map was handed out, and the name inside a map shows which source it
 * came from. The last test runs the real worker.
 */
#include "features/score/services/pc_score_assets.h"

#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "features/library/domain/tune.h"
#include "features/score/score_test_support.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/score_source_worker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>

namespace reelvane::score {
namespace {

using Json = nlohmann::ordered_json;
using harmony::HarmonyPolicy;
using harmony::HarmonyProfile;
using harmony::HarmonyRequest;

// The arpeggio entry gives the precompiled map something to unify. Leaving out source_abc yields a
// map the real worker hands back unharmonised.
ScoreSource mapNamed(const std::string& name, bool withAbc = true) {
    Json map{{"name", name},
             {"runtime", {{"guitars", {{"arpeggio", {{"parts", Json::object()}}}}}}}};
    if (withAbc) map["source_abc"] = "X:1\n";
    return std::make_shared<const Json>(std::move(map));
}

// Path, ABC text and source version are the parts the tests vary; a source version marks a version
// of the tune local to a set.
library::Tune tune(const QString& path, const QString& abc = QStringLiteral("X:1\nK:D\nDEF|\n"),
                   std::optional<QString> sourceVersionId = std::nullopt) {
    library::Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = abc;
    fields.title = QStringLiteral("T");
    fields.rhythm = QStringLiteral("reel");
    fields.meter = QStringLiteral("4/4");
    fields.key = QStringLiteral("D");
    fields.sourceVersionId = std::move(sourceVersionId);
    return library::Tune(std::move(fields));
}

// Counts the work; compiles from a table and harmonises into a new map that names the request.
class CountingWorker : public ScoreSourceWorker {
public:
    using ScoreSourceWorker::ScoreSourceWorker;

    // Notes the flags at the time of the call, then runs compileAs through the executor, so what
    // it throws reaches the caller through the future's result().
    QFuture<ScoreSource> compile(const library::Tune& t, bool bundled, bool autoRepair) override {
        ++compiles;
        lastBundled = bundled;
        lastAutoRepair = autoRepair;
        return concurrency::runInBackground(executor(), compileAs, t);
    }

    QFuture<ScoreSource> harmonize(ScoreSource map, const HarmonyRequest& request) override {
        // Maps that need no harmony come back as the same pointer and are not counted, which the
        // source order test relies on.
        if (map && keepsMap(*map, request)) return QtFuture::makeReadyFuture(map);
        ++harmonizes;
        return concurrency::runInBackground(
            executor(),
            [fail = failHarmonize](const ScoreSource& m, const QString& key) -> ScoreSource {
                if (fail) throw StateError("harmoniser failed");
                Json copy = *m;
                copy["harmonised"] = key.toStdString();
                return std::make_shared<const Json>(std::move(copy));
            },
            map, request.cacheKey());
    }

    std::function<ScoreSource(const library::Tune&)> compileAs = [](const library::Tune&) {
        return mapNamed("compiled");
    };
    bool failHarmonize = false;
    int compiles = 0;
    int harmonizes = 0;
    bool lastBundled = false;
    bool lastAutoRepair = false;
};

// Marks the maps it enriches and counts the enrichments.
class CountingNotation : public NotationSemantics {
public:
    using NotationSemantics::NotationSemantics;
    // Enriches without looking at the asset path and dereferences the map, which must not be null.
    QFuture<ScoreSource> enrich(const QString&, ScoreSource map) override {
        ++enrichments;
        Json copy = *map;
        copy["notation"] = Json::object();
        return QtFuture::makeReadyFuture<ScoreSource>(
            std::make_shared<const Json>(std::move(copy)));
    }
    int enrichments = 0;
};

constexpr const char* kCatalogue = "library-db/104/2291.abc";
// The path's folder and number are joined by two underscores: 104/2291 becomes 104__2291.
constexpr const char* kPrecompiled = "assets/scores/104__2291.json.gz";

class PcScoreAssetsTest : public ::testing::Test {
protected:
    PcScoreAssetsTest() {
        // Every test starts with this one precompiled score in the bundle.
        bundle.assets.insert(kPrecompiled, testing::gzip(mapNamed("precompiled")->dump()));
    }

    ScoreSource get(const library::Tune& t, PcScoreAssets::Options options = {}) {
        return assets.forTune(t, options).result();
    }
    // No repair, no notation and no harmony request of its own, so the profile set on the assets
    // object applies. The default options used by get do add notation.
    static PcScoreAssets::Options plain() { return {false, false, std::nullopt}; }
    static std::string nameOf(const ScoreSource& map) { return map->at("name").get<std::string>(); }

    QTemporaryDir folder;
    testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    CountingWorker worker{executor};
    CountingNotation notation{bundle, executor, folder.path()};
    // Built from the four members above it, so it has to stay below them.
    PcScoreAssets assets{bundle, executor, worker, notation};
};

TEST_F(PcScoreAssetsTest, EqualRequestsShareOneLoadFromTheMemoTheRecentOrTheRetainedCache) {
    // The first request reads the bundle once and harmonises once; the two later hits must add to
    // neither count.
    const ScoreSource first = get(tune(kCatalogue), plain());
    EXPECT_EQ(get(tune(kCatalogue), plain()), first);                    // memo
    EXPECT_THROW(get(tune("library-db/1/1.abc"), plain()), StateError);  // replaces the memo
    EXPECT_EQ(get(tune(kCatalogue), plain()), first);                    // recent cache
    EXPECT_EQ(worker.harmonizes, 1);
    // One read for the catalogue score and one for the missing score. The missing one fails before
    // harmonising, so harmonizes stays at 1.
    EXPECT_EQ(bundle.loads, 2);

    bundle.assets.insert("assets/scores/a__1.json.gz", testing::gzip(mapNamed("a")->dump()));
    assets.configureRetainedAssets({"library-db/a/1.abc"});
    const ScoreSource retained = get(tune("library-db/a/1.abc"), plain());
    // Empties the memo, so that the next request has to be answered by a cache behind it.
    assets.clearLastRequest();
    EXPECT_EQ(get(tune("library-db/a/1.abc"), plain()), retained);  // retained cache
    EXPECT_EQ(assets.retainedCacheAssets(), (std::vector<QString>{"library-db/a/1.abc"}));

    QSet<QString> five;
    for (int i = 1; i <= 5; ++i) five.insert(QStringLiteral("library-db/r/%1.abc").arg(i));
    assets.configureRetainedAssets(five);
    // None of these five is in the bundle, so their loads fail, yet they still take places in the
    // cache. The futures are dropped because just the order of the keys matters.
    for (int i = 1; i <= 5; ++i) assets.forTune(tune(QStringLiteral("library-db/r/%1.abc").arg(i)));
    // The cache holds four, so the fifth pushes out the oldest. The earlier entry is gone as well,
    // since it is no longer in the retained set.
    EXPECT_EQ(assets.retainedCacheAssets(),
              (std::vector<QString>{"library-db/r/2.abc", "library-db/r/3.abc",
                                    "library-db/r/4.abc", "library-db/r/5.abc"}));
}

TEST_F(PcScoreAssetsTest, FindsEachSourceInItsOrder) {
    // This legacy request makes the worker keep the map as it is, so a source can be recognised by
    // its pointer.
    const PcScoreAssets::Options keep{
        false, false, HarmonyRequest(HarmonyProfile::legacy, HarmonyPolicy::legacy151)};
    const ScoreSource user = mapNamed("user");
    assets.registerUserSource("user-abc/mine.abc", user);
    EXPECT_EQ(get(tune("user-abc/mine.abc"), keep), user);

    // Without resolvers a catalogue path reads its precompiled map, unified to one guitar map.
    const ScoreSource precompiled = get(tune(kCatalogue), keep);
    EXPECT_EQ(nameOf(precompiled), "precompiled");
    EXPECT_TRUE(precompiled->at("runtime").at("guitars").contains("strum"));
    EXPECT_FALSE(precompiled->at("runtime").at("guitars").contains("arpeggio"));

    const ScoreSource resolved = mapNamed("resolved");
    int asked = 0;
    // The resolver is asked before the bundle. Setting it also drops what was cached for the path,
    // or the next request would still give the precompiled map.
    assets.configureLibrarySourceResolver(
        [&](const QString& asset) -> std::optional<QFuture<ScoreSource>> {
            ++asked;
            if (asset != kCatalogue) return std::nullopt;  // answering nothing is fine
            return QtFuture::makeReadyFuture(resolved);
        },
        nullptr);
    EXPECT_EQ(get(tune(kCatalogue), keep), resolved);
    bundle.assets.insert("assets/scores/7__8.json.gz", testing::gzip(mapNamed("seven")->dump()));
    // The resolver answers nothing for this path, so the precompiled file is read.
    EXPECT_EQ(nameOf(get(tune("library-db/7/8.abc"), keep)), "seven");
    EXPECT_EQ(asked, 2);

    // Neither a registered user map nor a catalogue path, so there is no source to turn to.
    EXPECT_THROW(get(tune("pasted.abc"), keep), StateError);
}

TEST_F(PcScoreAssetsTest, ARepairWithoutRepairsFallsBackToTheOrdinaryMap) {
    worker.compileAs = [](const library::Tune&) {
        Json repaired = *mapNamed("repaired");
        // A non-empty abc_repairs list is what makes a compiled map count as repaired.
        repaired["abc_repairs"] = Json::array({"meter_signature"});
        return std::make_shared<const Json>(std::move(repaired));
    };
    const PcScoreAssets::Options repair{true, false, std::nullopt};
    EXPECT_EQ(nameOf(get(tune(kCatalogue), repair)), "repaired");
    EXPECT_TRUE(worker.lastBundled);
    EXPECT_TRUE(worker.lastAutoRepair);

    worker.compileAs = [](const library::Tune&) { return mapNamed("nothing repaired"); };
    // The ABC text is part of the request; without a new text the repaired map above would be
    // returned again.
    const library::Tune edited = tune(kCatalogue, "X:1\nK:D\nFED|\n");
    const ScoreSource ordinary = get(edited, repair);
    EXPECT_EQ(nameOf(ordinary), "precompiled");
    EXPECT_EQ(get(edited, repair), ordinary);  // cached under the repairing key

    // A text that cannot be parsed counts as nothing repaired and falls back to the ordinary map.
    worker.compileAs = [](const library::Tune&) -> ScoreSource { throw FormatException("bad"); };
    EXPECT_EQ(nameOf(get(tune(kCatalogue, "X:1\nK:D\nAAA|\n"), repair)), "precompiled");
    // Other errors are passed on and do not fall back.
    worker.compileAs = [](const library::Tune&) -> ScoreSource { throw StateError("broken"); };
    EXPECT_THROW(get(tune(kCatalogue, "X:1\nK:D\nBBB|\n"), repair), StateError);
}

TEST_F(PcScoreAssetsTest, RevisionsInvalidateWhatTheyMust) {
    // A set-local transposition: its unharmonised map is a compile.
    const library::Tune transposed = tune(kCatalogue, "X:1\nK:E\nEF^G|\n", QStringLiteral("v2"));
    // Setting this profile leaves the revision at 0, so it was already in force; the change to
    // rich raises it to 1.
    assets.setHarmonyProfile(HarmonyProfile::normal);
    EXPECT_EQ(assets.harmonyRevision(), 0);
    const ScoreSource normal = get(transposed, plain());
    assets.setHarmonyProfile(HarmonyProfile::rich);
    EXPECT_EQ(assets.harmonyRevision(), 1);
    const ScoreSource rich = get(transposed, plain());
    EXPECT_NE(rich, normal);
    // Each profile needs its own harmonising, but both start from the same unharmonised map.
    EXPECT_EQ(worker.harmonizes, 2);
    EXPECT_EQ(worker.compiles, 1);  // the unharmonised map came from the raw cache
    EXPECT_FALSE(worker.lastBundled);

    const ScoreSource m1 = mapNamed("m1");
    const ScoreSource m2 = mapNamed("m2");
    assets.registerUserSource("user-abc/a.abc", m1);
    EXPECT_EQ(nameOf(get(tune("user-abc/a.abc"), plain())), "m1");
    // Read after the first registration, so the next check measures just the replacement.
    const int revision = assets.sourceRevision();
    assets.registerUserSource("user-abc/a.abc", m2);
    EXPECT_EQ(assets.sourceRevision(), revision + 1);
    EXPECT_EQ(nameOf(get(tune("user-abc/a.abc"), plain())), "m2");
}

TEST_F(PcScoreAssetsTest, FailuresStayWhereTheSpecifiedCachesHoldThem) {
    worker.failHarmonize = true;
    EXPECT_THROW(get(tune(kCatalogue), plain()), StateError);
    worker.failHarmonize = false;
    // The cause is gone, but the memo still holds the failed future, and harmonizes stays at 1.
    EXPECT_THROW(get(tune(kCatalogue), plain()), StateError);  // the memo's failure
    EXPECT_EQ(worker.harmonizes, 1);
    assets.clearLastRequest();
    // Once the memo is cleared the request is tried again, so the caches behind it did not keep
    // the harmonising failure.
    EXPECT_EQ(nameOf(get(tune(kCatalogue), plain())), "precompiled");
    EXPECT_EQ(worker.harmonizes, 2);

    // A failed read stays in the raw cache until the catalogue resolvers change.
    const library::Tune missing = tune("library-db/5/5.abc");
    EXPECT_THROW(get(missing, plain()), StateError);
    assets.clearLastRequest();
    EXPECT_THROW(get(missing, plain()), StateError);
    // One read for the catalogue score, whose raw map served both harmonising attempts, and one
    // for the missing score, asked for twice.
    EXPECT_EQ(bundle.loads, 2);
    // Even setting empty resolvers counts as a change and drops the raw cache, so the next request
    // reads again.
    assets.configureLibrarySourceResolver(nullptr, nullptr);
    EXPECT_THROW(get(missing, plain()), StateError);
    EXPECT_EQ(bundle.loads, 3);
}

TEST_F(PcScoreAssetsTest, NotationIsAddedOncePerMapAndOnlyWhenAsked) {
    const ScoreSource harmonised = get(tune(kCatalogue), plain());
    EXPECT_FALSE(harmonised->contains("notation"));
    const ScoreSource enriched = get(tune(kCatalogue));
    EXPECT_TRUE(enriched->contains("notation"));
    // The enriched map is remembered for its harmonised map, so asking directly gives the same
    // pointer and no second enrichment.
    EXPECT_EQ(assets.withNotation(kCatalogue, harmonised).result(), enriched);
    EXPECT_EQ(notation.enrichments, 1);
    // Paths outside the catalogue get their own map back.
    EXPECT_EQ(assets.withNotation("user-abc/x.abc", harmonised).result(), harmonised);
}

TEST(ScoreSourceWorkerTest, HarmonisesOnlyWhatNeedsIt) {
    concurrency::InlineExecutor executor;
    ScoreSourceWorker worker(executor);
    const ScoreSource map = mapNamed("m");
    // The legacy profile asks for no new harmony, so the map is returned as it is.
    EXPECT_EQ(
        worker.harmonize(map, HarmonyRequest(HarmonyProfile::legacy, HarmonyPolicy::legacy151))
            .result(),
        map);
    const ScoreSource bare = mapNamed("bare", false);
    // Without source_abc there is no text to analyse, so even the rich profile leaves the map
    // alone.
    EXPECT_EQ(worker.harmonize(bare, HarmonyRequest(HarmonyProfile::rich, HarmonyPolicy::legacy151))
                  .result(),
              bare);

    const ScoreSource compiled =
        worker
            .compile(tune("user-abc/c.abc",
                          "X:1\nT:T\nR:reel\nM:4/4\nL:1/8\nK:D\nDEFG ABcd|dcBA GFED|\n"))
            .result();
    ASSERT_TRUE(compiled->contains("source_abc"));
    const ScoreSource harmonised =
        worker.harmonize(compiled, HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::legacy151))
            .result();
    // Harmonising produces a new map and leaves the compiled one to its other holders.
    EXPECT_NE(harmonised, compiled);
    EXPECT_EQ(harmonised->at("runtime").at("harmony_source"), "structure-aware-analysis");
}

}  // namespace
}  // namespace reelvane::score
