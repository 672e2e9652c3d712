// The whole start-up load with this build's catalogue, from the first step to progress 1.0:
// from an empty store (budget 1 s on one core), from a realistic one (budget 2 s): 200 saved
// sets, 100 imported tunes, a player queue of 50 blocks and a practice session of three sets,
// in the preference file and the user database on disk, and from a user database of 1,000
// saved sets (what the checks of the database at open and load cost), and from one of 1,500
// saved sets and 20 play lists, where the figure is the UI thread's longest turn of the event
// loop once the user database's restore began (the window must keep turning: goal under 50 ms).
// The controller and the score loader are stand-ins; everything else is the program's. The label
// names the slowest step, or for the large database the steps begun in the longest turn.
// Two stores of imported tunes within every limit a share file or a backup checks: 180 tunes of
// 26 KB of ABC each, and 20,000 small scores. Their figures are the whole load and the UI
// thread's longest turn of it (budgets: within 1.5 s of the empty store's load; no turn over
// 250 ms).
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/state/player_blocks.h"
#include "../tests/support/state/state_fakes.h"
#include "core/data/reelvane_repository.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/state/collaborators/json_preference_store_opener.h"
#include "core/state/collaborators/tune_catalogue_source.h"
#include "core/state/startup/library_loader.h"
#include "core/state/startup/make_app_state.h"
#include "features/library/services/tune_catalog.h"
#include "support/catalogue_tunes.h"
#include "support/controller_stage.h"

namespace {

using reelvane::library::Tune;
using reelvane::set_builder::SavedTradList;
using reelvane::set_builder::SavedTradSet;
using reelvane::set_builder::TradSet;
namespace state = reelvane::state;
namespace fakes = reelvane::state::testing;

constexpr const char* kPreferencesFile = "reelvane_preferences.json";

/// One start's files: the preference file and the databases folder.
struct StartFiles {
    QTemporaryDir dir;
    QString preferences() const { return dir.filePath(QString::fromLatin1(kPreferencesFile)); }
    QString databases() const { return dir.path(); }
};

/// Time spent in each step of the load, summed over the runs.
struct StepTimes {
    std::map<std::string, double> milliseconds;
    QElapsedTimer clock;
    std::string current;
    qint64 since = 0;

    void begin(const char* step) {
        close();
        current = step;
        since = clock.nsecsElapsed();
    }
    void close() {
        if (!current.empty()) milliseconds[current] += (clock.nsecsElapsed() - since) / 1e6;
        current.clear();
    }
    std::string slowest(int runs) const {
        auto top = milliseconds.begin();
        for (auto it = milliseconds.begin(); it != milliseconds.end(); ++it)
            if (it->second > top->second) top = it;
        if (top == milliseconds.end() || runs == 0) return {};
        return "slowest step " + top->first + ": " + std::to_string(top->second / runs) + " ms";
    }
};

/// The UI thread's turns of the event loop during a load: each pass delivers every event
/// waiting then, as one wake-up of the program's loop does. The longest of the whole load, and
/// the longest after the turn in which the step `from` began, with the steps begun in it.
struct TurnMeter {
    explicit TurnMeter(const char* from) : from_(from) {}

    void step(const char* name) {
        if (std::strcmp(name, from_) == 0) fromBegan_ = true;
        steps_.emplace_back(name);
    }
    /// Runs the event loop until `future` finishes, sleeping a little between passes.
    void runUntil(const QFuture<void>& future) {
        QElapsedTimer pass;
        while (!future.isFinished()) {
            steps_.clear();
            const bool counted = fromBegan_;
            pass.start();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const double held = static_cast<double>(pass.nsecsElapsed()) / 1e6;
            loadLongestMs = std::max(loadLongestMs, held);
            if (counted && held > longestMs) {
                longestMs = held;
                longestSteps.clear();
                for (const std::string& name : steps_)
                    longestSteps += (longestSteps.empty() ? "" : ",") + name;
            }
            QThread::usleep(500);
        }
    }

    double loadLongestMs = 0.0;
    double longestMs = 0.0;
    std::string longestSteps;

private:
    const char* from_;
    bool fromBegan_ = false;
    std::vector<std::string> steps_;
};

/// The built archive and the catalogue's working copy, shared by every start of a benchmark.
class StartupStage {
public:
    reelvane::concurrency::FakeTime time;
    std::shared_ptr<reelvane::bench::ArchiveBundle> bundle = std::make_shared<
        reelvane::bench::ArchiveBundle>(QStringLiteral(REELVANE_BUILT_ARCHIVE));
    QTemporaryDir catalogueFolder;

    /// A state over the program's store, database and catalogue in `files`.
    std::unique_ptr<state::AppState> start(const StartFiles& files) {
        return state::makeAppState(state::AppState::Collaborators{
            .playback = std::make_unique<fakes::FakePlayback>(),
            .ambience = std::make_unique<fakes::FakeAmbience>(),
            .nowPlaying = std::make_unique<fakes::FakeNowPlaying>(),
            .scoreAssets = std::make_shared<fakes::FakeScoreAssets>(),
            .repository = std::make_unique<reelvane::data::SqliteReelVaneRepository>(files.databases()),
            .storeOpener = std::make_unique<state::JsonPreferenceStoreOpener>(files.preferences()),
            .catalogue = std::make_unique<state::TuneCatalogueSource>(
                std::make_unique<reelvane::library::TuneCatalog>(*bundle, catalogueFolder.path()),
                reelvane::library::TuneCatalog::releaseHash()),
            .soundfonts = std::make_unique<fakes::FakeSoundfonts>(),
            .assets = bundle,
            .executor = nullptr,
            .timers = &time,
        });
    }

    /// Loads and ends a state; false when the load did not reach 1.0.
    static bool loadFully(state::AppState& s) {
        reelvane::bench::await(s.loadLibrary(), 0);
        return !s.health().loadError && s.health().loadProgress == 1.0;
    }
    static void end(std::unique_ptr<state::AppState> s) {
        state::AppState::awaitShutdown(s->dispose(), std::chrono::seconds(30));
    }
};

Tune importedAbcTune(int n) {
    Tune::Fields f;
    f.assetPath = QStringLiteral("user-abc/imported-%1.abc").arg(n);
    f.title = QStringLiteral("Imported %1").arg(n);
    f.rhythm = QStringLiteral("jig");
    f.meter = QStringLiteral("6/8");
    f.key = QStringLiteral("D");
    f.referenceNumber = QStringLiteral("1");
    f.abc = QStringLiteral("X:1\nT:Imported %1\nR:jig\nM:6/8\nL:1/8\nK:D\n").arg(n);
    for (int bar = 0; bar < 8; ++bar) f.abc += QStringLiteral("|:d2e fed|cAA BAG|FAA GBB|A3 A3:|\n");
    return Tune(f);
}

/// An imported jig of about `size` characters of ABC: bars of a chord, a grace note and a
/// chord symbol, as dense as a share file may carry.
Tune denseImportedTune(int n, int size) {
    static const char* const bars[] = {"\"G\"[GA]BB {g}G2B |", "\"D\"[Bd]cA {a}F2D |",
                                       "\"Em\"[EG]FE {f}D2E |", "\"C\"[ce]dc {g}B2A |"};
    Tune::Fields f;
    f.assetPath = QStringLiteral("user-abc/dense-%1.abc").arg(n);
    f.title = QStringLiteral("Dense %1").arg(n);
    f.rhythm = QStringLiteral("jig");
    f.meter = QStringLiteral("6/8");
    f.key = QStringLiteral("G");
    f.referenceNumber = QStringLiteral("1");
    f.abc = QStringLiteral("X:1\nT:Dense %1\nR:jig\nM:6/8\nL:1/8\nK:G\n").arg(n);
    for (int bar = 0; f.abc.size() < size - 30; ++bar) {
        f.abc += QString::fromLatin1(bars[bar % 4]);
        f.abc += bar % 8 == 7 ? u'\n' : u' ';
    }
    f.abc += u'\n';
    return Tune(f);
}

/// A small imported reel, as a backup of many scores carries it.
Tune smallImportedTune(int n) {
    Tune::Fields f;
    f.assetPath = QStringLiteral("user-abc/s%1.abc").arg(n);
    f.title = QStringLiteral("Score %1").arg(n);
    f.rhythm = QStringLiteral("reel");
    f.meter = QStringLiteral("4/4");
    f.key = QStringLiteral("D");
    f.referenceNumber = QStringLiteral("1");
    f.abc = QStringLiteral("X:1\nT:Score %1\nR:reel\nM:4/4\nL:1/8\nK:D\n"
                           "|:dfaf gfed|cABc dAFA|dfaf gfed|cABc d2d2:|\n")
                .arg(n);
    return Tune(f);
}

/// Writes the catalogue and `imported` into `files` through a state of its own.
bool writeImportedTunes(StartupStage& stage, const StartFiles& files,
                        const std::vector<Tune>& imported) {
    std::unique_ptr<state::AppState> s = stage.start(files);
    if (!StartupStage::loadFully(*s)) return false;
    std::vector<Tune> tunes = *s->library().tunes;
    tunes.insert(tunes.end(), imported.begin(), imported.end());
    s->library().setTunes(std::move(tunes));
    s->library().invalidateTuneCatalogCaches();
    reelvane::bench::await(s->persist(), 0);
    reelvane::bench::await(s->flushPersistence(), 0);
    const bool written = !s->health().saveError;
    StartupStage::end(std::move(s));
    return written;
}

/// A set of three catalogue tunes from `first` on.
TradSet catalogueSet(const std::vector<Tune>& catalogue, std::size_t first, const QString& name) {
    TradSet::Fields f;
    f.storedName = name;
    for (std::size_t k = 0; k < 3; ++k) f.entries.emplace_back(catalogue[(first + k) % catalogue.size()]);
    return TradSet(f);
}

/// Writes the realistic user data into `files` through a state of its own.
bool writeRealisticStore(StartupStage& stage, const StartFiles& files) {
    std::unique_ptr<state::AppState> s = stage.start(files);
    if (!StartupStage::loadFully(*s)) return false;
    const std::vector<Tune> catalogue = *s->library().tunes;
    if (catalogue.size() < 10) return false;

    std::vector<SavedTradSet> sets;
    for (int i = 0; i < 200; ++i) {
        sets.emplace_back(QStringLiteral("set%1").arg(i),
                          catalogueSet(catalogue, static_cast<std::size_t>(i) * 7,
                                       QStringLiteral("Set %1").arg(i)));
    }
    s->collections().savedSets = std::move(sets);
    std::vector<Tune> tunes = catalogue;
    for (int i = 0; i < 100; ++i) tunes.push_back(importedAbcTune(i));
    s->library().setTunes(std::move(tunes));
    s->library().invalidateTuneCatalogCaches();
    reelvane::bench::await(s->persist(), 0);

    auto queue = std::make_shared<std::vector<reelvane::player::PlayerQueueBlock>>();
    for (int i = 0; i < 50; ++i) {
        queue->push_back(reelvane::player::PlayerQueueBlock(
            {.id = QStringLiteral("block%1").arg(i),
             .sourceType = reelvane::player::PlayerSourceType::set,
             .title = QStringLiteral("Block %1").arg(i),
             .set = catalogueSet(catalogue, static_cast<std::size_t>(i) * 11, {})}));
    }
    s->player().playerQueue = std::move(queue);
    reelvane::bench::await(s->player().persistPlayerState(), 0);

    std::vector<TradSet> session;
    for (int i = 0; i < 3; ++i) session.push_back(s->collections().savedSets[i].set());
    s->practice().loadPracticeQueue(session, state::PracticeKind::list, QStringLiteral("Session"));
    reelvane::bench::await(s->practice().workspace.writeWorkspace(), 0);
    reelvane::bench::await(s->flushPersistence(), 0);
    const bool written = !s->health().saveError;
    StartupStage::end(std::move(s));
    return written;
}

/// Writes 1,000 saved sets of three catalogue tunes each into the database of `files`.
bool writeThousandSets(StartupStage& stage, const StartFiles& files) {
    std::unique_ptr<state::AppState> s = stage.start(files);
    if (!StartupStage::loadFully(*s)) return false;
    const std::vector<Tune> catalogue = *s->library().tunes;
    if (catalogue.size() < 10) return false;
    std::vector<SavedTradSet> sets;
    for (int i = 0; i < 1000; ++i) {
        sets.emplace_back(QStringLiteral("set%1").arg(i),
                          catalogueSet(catalogue, static_cast<std::size_t>(i) * 7,
                                       QStringLiteral("Set %1").arg(i)));
    }
    s->collections().savedSets = std::move(sets);
    reelvane::bench::await(s->persist(), 0);
    reelvane::bench::await(s->flushPersistence(), 0);
    const bool written = !s->health().saveError;
    StartupStage::end(std::move(s));
    return written;
}

/// Writes 1,500 saved sets of three catalogue tunes each and 20 play lists of 20 of them into
/// the database of `files`.
bool writeLargeDatabase(StartupStage& stage, const StartFiles& files) {
    std::unique_ptr<state::AppState> s = stage.start(files);
    if (!StartupStage::loadFully(*s)) return false;
    const std::vector<Tune> catalogue = *s->library().tunes;
    if (catalogue.size() < 10) return false;
    std::vector<SavedTradSet> sets;
    for (int i = 0; i < 1500; ++i) {
        sets.emplace_back(QStringLiteral("set%1").arg(i),
                          catalogueSet(catalogue, static_cast<std::size_t>(i) * 7,
                                       QStringLiteral("Set %1").arg(i)));
    }
    std::vector<SavedTradList> lists;
    for (int i = 0; i < 20; ++i) {
        QStringList ids;
        for (int k = 0; k < 20; ++k) ids.append(sets[static_cast<std::size_t>(i * 20 + k)].id());
        lists.emplace_back(QStringLiteral("list%1").arg(i), QStringLiteral("List %1").arg(i), ids);
    }
    s->collections().savedSets = std::move(sets);
    s->collections().savedLists = std::move(lists);
    reelvane::bench::await(s->persist(), 0);
    reelvane::bench::await(s->flushPersistence(), 0);
    const bool written = !s->health().saveError;
    StartupStage::end(std::move(s));
    return written;
}

/// The user data a run starts from.
enum class UserData { none, realistic, thousandSets, largeDatabase, denseTunes, manyScores };

void copyInto(const QString& from, const QString& to) {
    QFile::remove(to);
    QFile::copy(from, to);
}

void runLoads(benchmark::State& bench, UserData data) {
    const bool realistic = data == UserData::realistic;
    reelvane::bench::benchApplication();
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)))
        return bench.SkipWithError("this build has no resource archive");
    StartupStage stage;
    // The first start of a release copies the catalogue database once; every later one reads
    // that copy, as these runs do.
    {
        StartFiles warm;
        std::unique_ptr<state::AppState> s = stage.start(warm);
        if (!StartupStage::loadFully(*s)) return bench.SkipWithError("the catalogue did not load");
        StartupStage::end(std::move(s));
    }
    StartFiles prepared;
    if (realistic && !writeRealisticStore(stage, prepared))
        return bench.SkipWithError("the realistic store could not be written");
    if (data == UserData::thousandSets && !writeThousandSets(stage, prepared))
        return bench.SkipWithError("the 1,000 sets could not be written");
    if (data == UserData::largeDatabase && !writeLargeDatabase(stage, prepared))
        return bench.SkipWithError("the 1,500 sets could not be written");
    std::size_t importedCount = 0;
    if (data == UserData::denseTunes || data == UserData::manyScores) {
        std::vector<Tune> imported;
        const int count = data == UserData::denseTunes ? 180 : 20000;
        imported.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            imported.push_back(data == UserData::denseTunes ? denseImportedTune(i, 26000)
                                                            : smallImportedTune(i));
        importedCount = imported.size();
        if (!writeImportedTunes(stage, prepared, imported))
            return bench.SkipWithError("the imported tunes could not be written");
    }
    // Loads whose every turn of the event loop is measured.
    const bool turnsMeasured = data == UserData::largeDatabase || importedCount > 0;
    const QString database = QString::fromLatin1(reelvane::data::ReelVaneRepository::fileName);

    StepTimes steps;
    steps.clock.start();
    int runs = 0;
    std::size_t tunes = 0;
    double longestTurnMs = 0.0;
    double loadLongestTurnMs = 0.0;
    std::string longestTurnSteps;
    for (auto _ : bench) {
        bench.PauseTiming();
        StartFiles files;
        if (data != UserData::none) {
            copyInto(prepared.preferences(), files.preferences());
            copyInto(QDir(prepared.databases()).filePath(database),
                     QDir(files.databases()).filePath(database));
        }
        std::unique_ptr<state::AppState> s = stage.start(files);
        auto turns = std::make_unique<TurnMeter>(state::LibraryLoader::loadSteps[14]);
        s->loader().setStepTrace([&steps, meter = turns.get()](const char* step) {
            steps.begin(step);
            meter->step(step);
        });
        bench.ResumeTiming();

        bool loaded = false;
        if (turnsMeasured) {
            turns->runUntil(s->loadLibrary());
            loaded = !s->health().loadError && s->health().loadProgress == 1.0;
        } else {
            loaded = StartupStage::loadFully(*s);
        }
        steps.close();
        loadLongestTurnMs = std::max(loadLongestTurnMs, turns->loadLongestMs);
        if (turns->longestMs > longestTurnMs) {
            longestTurnMs = turns->longestMs;
            longestTurnSteps = turns->longestSteps;
        }
        turns.reset();
        s->loader().setStepTrace({});

        bench.PauseTiming();
        if (!loaded) {
            bench.SkipWithError("the load failed");
            bench.ResumeTiming();
            break;
        }
        tunes = s->library().tunes->size();
        ++runs;
        if (realistic && (s->collections().savedSets.size() != 200 ||
                          s->library().catalogIndex().importedTunes().size() != 100 ||
                          s->player().playerQueue->size() != 50 ||
                          s->practice().practiceQueue.size() != 3))
            bench.SkipWithError("the user's data did not come back");
        if (data == UserData::thousandSets && s->collections().savedSets.size() != 1000)
            bench.SkipWithError("the 1,000 sets did not come back");
        if (data == UserData::largeDatabase && (s->collections().savedSets.size() != 1500 ||
                                                s->collections().savedLists.size() != 20))
            bench.SkipWithError("the 1,500 sets and 20 lists did not come back");
        if (importedCount > 0 &&
            s->library().catalogIndex().importedTunes().size() != importedCount)
            bench.SkipWithError("the imported tunes did not come back");
        StartupStage::end(std::move(s));
        bench.ResumeTiming();
    }
    bench.counters["tunes"] = static_cast<double>(tunes);
    // The step that opens, checks and loads the user database.
    if (runs > 0) bench.counters["repository_ms"] = steps.milliseconds["restoreRepositoryState"] / runs;
    if (importedCount > 0) {
        bench.counters["load_longest_turn_ms"] = loadLongestTurnMs;
        return bench.SetLabel(steps.slowest(runs));
    }
    if (data != UserData::largeDatabase) return bench.SetLabel(steps.slowest(runs));
    // The UI thread's longest turn after the one that asks for the user database's restore (the
    // catalogue's steps before it run in that turn) to the end of the load, and the longest of
    // the whole load.
    bench.counters["restore_longest_turn_ms"] = longestTurnMs;
    bench.counters["load_longest_turn_ms"] = loadLongestTurnMs;
    bench.SetLabel("longest turn after the restore began: " +
                   (longestTurnSteps.empty() ? std::string("no step began") : longestTurnSteps));
}

void BM_StartupLoadEmptyStore(benchmark::State& bench) { runLoads(bench, UserData::none); }
BENCHMARK(BM_StartupLoadEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupLoadRealisticStore(benchmark::State& bench) { runLoads(bench, UserData::realistic); }
BENCHMARK(BM_StartupLoadRealisticStore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupLoadThousandSetDatabase(benchmark::State& bench) {
    runLoads(bench, UserData::thousandSets);
}
BENCHMARK(BM_StartupLoadThousandSetDatabase)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartupRestoreLargeDatabaseLongestTurn(benchmark::State& bench) {
    runLoads(bench, UserData::largeDatabase);
}
BENCHMARK(BM_StartupRestoreLargeDatabaseLongestTurn)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupLoadDenseImportedTunes(benchmark::State& bench) {
    runLoads(bench, UserData::denseTunes);
}
BENCHMARK(BM_StartupLoadDenseImportedTunes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupLoadTwentyThousandImportedScores(benchmark::State& bench) {
    runLoads(bench, UserData::manyScores);
}
BENCHMARK(BM_StartupLoadTwentyThousandImportedScores)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
