/*
 * Checks how score requests for library tunes travel from the assets service through the port's
 * lookups to a compiling worker, and how long the resulting maps live. The fixture wires real
 * services to a worker that only logs its calls, so a test can tell a compile from a cache hit by
 * the length of that log. Lookups must be configured before the first request, which the fixture
 * does during set-up. Weak pointers to the returned maps show which ones the caches still own.
 */
#include "core/state/collaborators/pc_score_assets_port.h"

#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/concurrency/background.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "support/memory_bundle.h"

namespace reelvane::state::pc_score_assets_port_tests {
namespace {

using library::Tune;

/// Records each compile and answers a map naming the tune's path.
class RecordingWorker : public score::ScoreSourceWorker {
public:
    using ScoreSourceWorker::ScoreSourceWorker;
    struct Compile {
        QString path;
        bool bundled;
        bool autoRepair;
        // Lets a test compare a logged call, or the whole log, with an expected value in one
        // assertion.
        bool operator==(const Compile&) const = default;
    };
    std::vector<Compile> compiles;
    /// The events each compiled map carries.
    std::size_t events = 0;

    // Logs the call before building the answer, then returns an already finished future, so no
    // thread or event loop is involved. Each call allocates a new map, so a map's lifetime can be
    // followed separately from any other's.
    QFuture<score::ScoreSource> compile(const Tune& tune, bool bundled, bool autoRepair) override {
        compiles.push_back({tune.assetPath(), bundled, autoRepair});
        nlohmann::ordered_json map{{"name", tune.assetPath().toStdString()}};
        // With a count of zero the map has no "events" key at all, rather than an empty array.
        if (events > 0) map["events"] = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < events; ++i) map["events"].push_back(i);
        return QtFuture::makeReadyFuture<score::ScoreSource>(
            std::make_shared<const nlohmann::ordered_json>(std::move(map)));
    }
};

// Tunes built here share their notation and title and differ only in path, so the path is what
// tells their maps apart.
Tune catalogueTune(const QString& path) {
    Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = QStringLiteral("X:1\nK:D\nDEF|\n");
    fields.title = QStringLiteral("T");
    return Tune(fields);
}

class PortTest : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse: the services below take
    // references to the bundle, executor and worker, so those have to come first.
    QTemporaryDir folder;
    reelvane::testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    RecordingWorker worker{executor};
    score::NotationSemantics notation{bundle, executor, folder.path()};
    score::PcScoreAssets assets{bundle, executor, worker, notation};
    PcScoreAssetsPort port{assets, worker};
    Tune known = catalogueTune("library-db/9/9.abc");
    /// The library's imported tunes, by path.
    std::map<QString, Tune> imported;

    void SetUp() override {
        // The lookups capture the fixture and read its members at call time, so a test can add or
        // clear imported tunes later without configuring the port again.
        port.configureLibrarySources(LibrarySourceLookups{
            .byPath = [this](const QString& path) -> std::optional<Tune> {
                if (path == known.assetPath()) return known;
                return std::nullopt;
            },
            .byTune = [this](const Tune& tune) -> std::optional<Tune> {
                if (tune == known) return known;
                return std::nullopt;
            },
            .importedByPath = [this](const QString& path) -> std::optional<Tune> {
                const auto found = imported.find(path);
                if (found == imported.end()) return std::nullopt;
                return found->second;
            },
        });
    }
};

TEST_F(PortTest, CatalogueTunesCompileAsBuiltInSourcesWithRepairOnlyByTune) {
    const score::ScoreSource plain = assets.forTune(known, {false, false, std::nullopt}).result();
    EXPECT_EQ(plain->at("name"), "library-db/9/9.abc");
    EXPECT_EQ(worker.compiles,
              (std::vector<RecordingWorker::Compile>{{"library-db/9/9.abc", true, false}}));

    // The first request flag arrives at the worker as autoRepair. Turning it on leads to a second
    // compile although the plain map was just produced, so the two results are not
    // interchangeable.
    assets.forTune(known, {true, false, std::nullopt}).result();
    ASSERT_EQ(worker.compiles.size(), 2u);
    EXPECT_EQ(worker.compiles.back(), (RecordingWorker::Compile{"library-db/9/9.abc", true, true}));
}

TEST_F(PortTest, ATuneTheLibraryDoesNotNameIsNotCompiledByTheLookups) {
    // This path is neither the known tune's nor an imported one, so all three lookups answer
    // nullopt. The failure is carried by the future and thrown when it is waited on.
    QFuture<score::ScoreSource> unknown =
        assets.forTune(catalogueTune("library-db/1/1.abc"), {false, false, std::nullopt});
    EXPECT_ANY_THROW(unknown.waitForFinished()) << "no precompiled map either";
    EXPECT_TRUE(worker.compiles.empty());
}

TEST_F(PortTest, ImportedTunesCompileWhenAskedAndOnlyAFewMapsStayAlive) {
    constexpr int kTunes = 60;
    for (int i = 0; i < kTunes; ++i) {
        const QString path = QStringLiteral("user-abc/%1.abc").arg(i);
        imported.emplace(path, catalogueTune(path));
    }
    std::vector<std::weak_ptr<const nlohmann::ordered_json>> maps;
    // The map iterates in string order, not numeric order: "user-abc/9.abc" sorts after
    // "user-abc/59.abc", so it is compiled last and is also what rbegin() yields below.
    for (const auto& [path, tune] : imported) {
        // This strong reference ends with each pass; only the weak pointer is kept, so the test
        // itself does not prolong a map's life.
        const score::ScoreSource map = assets.forTune(tune, {false, false, std::nullopt}).result();
        ASSERT_TRUE(map);
        EXPECT_EQ(map->at("name"), path.toStdString());
        maps.push_back(map);
    }
    ASSERT_EQ(worker.compiles.size(), static_cast<std::size_t>(kTunes));
    for (const RecordingWorker::Compile& compile : worker.compiles) {
        EXPECT_FALSE(compile.bundled) << "compiled as the user's own";
        EXPECT_FALSE(compile.autoRepair);
    }
    // Only the bounded caches hold maps once no one uses them.
    const auto alive = std::count_if(maps.begin(), maps.end(),
                                     [](const auto& map) { return !map.expired(); });
    EXPECT_LE(static_cast<std::size_t>(alive), score::PcScoreAssets::recentCapacity);
    EXPECT_FALSE(maps.front().lock()) << "the first tune's map went";
    EXPECT_TRUE(maps.back().lock()) << "the last tune's map is still at hand";

    // A changed tune is compiled again; a tune the library no longer holds has no score.
    // A copy: the library's own entry goes below, and the lookup is asked for it after that.
    const Tune last = imported.rbegin()->second;
    assets.forTune(last, {false, false, std::nullopt}).result();
    EXPECT_EQ(worker.compiles.size(), static_cast<std::size_t>(kTunes)) << "served from the cache";
    // Drops the cached map for this one path, so the next request compiles again and the count
    // goes from 60 to 61.
    port.forgetUserSource(last.assetPath());
    assets.forTune(last, {false, false, std::nullopt}).result();
    EXPECT_EQ(worker.compiles.size(), static_cast<std::size_t>(kTunes) + 1);
    imported.clear();
    // Emptying the library is not enough by itself, since a cached map can answer without a new
    // compile, as shown above. With the caches dropped too, the request has to go back to the
    // lookups, which now find nothing.
    port.forgetUserSources();
    EXPECT_ANY_THROW(assets.forTune(last, {false, false, std::nullopt}).waitForFinished());
}

TEST_F(PortTest, TheCachesKeepFewDenseMaps) {
    // Maps of 12,000 events each: some 80 MB apiece when compiled from a dense tune.
    worker.events = 12000;
    std::vector<std::weak_ptr<const nlohmann::ordered_json>> maps;
    for (int i = 0; i < 8; ++i) {
        const QString path = QStringLiteral("user-abc/dense-%1.abc").arg(i);
        imported.emplace(path, catalogueTune(path));
        // The future and its result are temporaries, gone at the end of the statement, so from
        // then on only the caches can keep the map alive.
        maps.push_back(assets.forTune(imported.at(path), {false, false, std::nullopt}).result());
    }
    const auto alive = std::count_if(maps.begin(), maps.end(),
                                     [](const auto& map) { return !map.expired(); });
    // Two maps make 24,000 events and fit the budget; a third would make 36,000, so three is the
    // most that can remain when the newest is kept regardless.
    EXPECT_LE(alive, 3) << "the caches hold no more than 30,000 events and the newest map";
    EXPECT_TRUE(maps.back().lock());
}

TEST_F(PortTest, RegisteredAuditionMapsAreServedAndBounded) {
    const auto named = [](const char* name) {
        return std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"name", name}});
    };
    // The path is in neither the library nor the imports, so the lookups could not supply it; the
    // answer has to come from the registration, which the empty compile log confirms.
    port.registerUserSource("user-abc/audition.abc", named("audition"));
    EXPECT_EQ(assets.forTune(catalogueTune("user-abc/audition.abc"), {false, false, std::nullopt})
                  .result()
                  ->at("name"),
              "audition");
    EXPECT_TRUE(worker.compiles.empty());
    // Together with the audition map this registers eleven distinct paths. Testing for equality
    // shows that the registry fills up to its capacity and then stays there.
    for (int i = 0; i < 10; ++i)
        port.registerUserSource(QStringLiteral("user-abc/more-%1.abc").arg(i), named("more"));
    EXPECT_EQ(assets.registeredSources(), score::PcScoreAssets::registeredCapacity);
}

}  // namespace
}  // namespace reelvane::state::pc_score_assets_port_tests
