#include "core/state/collaborators/pc_score_assets_port.h"

#include <QTemporaryDir>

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
        bool operator==(const Compile&) const = default;
    };
    std::vector<Compile> compiles;

    QFuture<score::ScoreSource> compile(const Tune& tune, bool bundled, bool autoRepair) override {
        compiles.push_back({tune.assetPath(), bundled, autoRepair});
        return QtFuture::makeReadyFuture<score::ScoreSource>(
            std::make_shared<const nlohmann::ordered_json>(
                nlohmann::ordered_json{{"name", tune.assetPath().toStdString()}}));
    }
};

Tune catalogueTune(const QString& path) {
    Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = QStringLiteral("X:1\nK:D\nDEF|\n");
    fields.title = QStringLiteral("T");
    return Tune(fields);
}

class PortTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    reelvane::testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    RecordingWorker worker{executor};
    score::NotationSemantics notation{bundle, executor, folder.path()};
    score::PcScoreAssets assets{bundle, executor, worker, notation};
    PcScoreAssetsPort port{assets, worker};
    Tune known = catalogueTune("library-db/9/9.abc");

    void SetUp() override {
        port.configureLibrarySources(LibrarySourceLookups{
            .byPath = [this](const QString& path) -> std::optional<Tune> {
                if (path == known.assetPath()) return known;
                return std::nullopt;
            },
            .byTune = [this](const Tune& tune) -> std::optional<Tune> {
                if (tune == known) return known;
                return std::nullopt;
            },
        });
    }
};

TEST_F(PortTest, CatalogueTunesCompileAsBuiltInSourcesWithRepairOnlyByTune) {
    const score::ScoreSource plain = assets.forTune(known, {false, false, std::nullopt}).result();
    EXPECT_EQ(plain->at("name"), "library-db/9/9.abc");
    EXPECT_EQ(worker.compiles,
              (std::vector<RecordingWorker::Compile>{{"library-db/9/9.abc", true, false}}));

    assets.forTune(known, {true, false, std::nullopt}).result();
    ASSERT_EQ(worker.compiles.size(), 2u);
    EXPECT_EQ(worker.compiles.back(), (RecordingWorker::Compile{"library-db/9/9.abc", true, true}));
}

TEST_F(PortTest, ATuneTheLibraryDoesNotNameIsNotCompiledByTheLookups) {
    QFuture<score::ScoreSource> unknown =
        assets.forTune(catalogueTune("library-db/1/1.abc"), {false, false, std::nullopt});
    EXPECT_ANY_THROW(unknown.waitForFinished()) << "no precompiled map either";
    EXPECT_TRUE(worker.compiles.empty());
}

}  // namespace
}  // namespace reelvane::state::pc_score_assets_port_tests
