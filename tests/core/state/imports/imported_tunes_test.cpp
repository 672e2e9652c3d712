/*
 * Follows tunes a user imports as ABC text through import, storage, start-up restore, edits and
 * deletion, judging each step by the app state, the recording fakes and the stored JSON. A Session
 * loads a whole state over a store the fixture owns, so opening a second Session on that store
 * stands for a restart. Where timing matters, a held executor keeps work back until the test runs
 * it; the test looks at the state in between, then alternates running that work with turning the
 * event loop. Failed writes are staged by naming a key the store must refuse, and they have to
 * leave the state as it was.
 */
#include "core/state/imports/imported_tunes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>

#include "core/concurrency/background.h"
#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collections/active_set_editing_session.h"
#include "core/state/collections/set_editing_state.h"
#include "core/state/library/library_state.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::imported_tunes_tests {

namespace keys = config::keys;
namespace {

using library::Tune;
using player::PlayerCursor;
using player::PlayerQueueBlock;
using player::PlayerSourceType;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using set_builder::TradSet;
using testing::catalogueVersion;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// The title is the only part that varies. The restart test reads the X:3 back as reference number
// "3", and the bars are full 6/8 bars of six eighths (GAB cBA, or BGE E3 with its three-eighth E),
// so the text compiles.
QString jigAbc(const QString& title) {
    return QStringLiteral("X:3\nT:%1\nM:6/8\nL:1/8\nR:jig\nK:G\n|:GAB cBA|BGE EDE|GAB cBA|BGE E3:|\n")
        .arg(title);
}

// The form repeats what the header of jigAbc says, with the title in both places. A test that
// needs a refusal changes one field of a form that is otherwise accepted.
ImportedTunes::ImportRequest jigForm(const QString& title) {
    return {.title = title,
            .source = jigAbc(title),
            .rhythm = QStringLiteral("jig"),
            .meter = QStringLiteral("6/8"),
            .key = QStringLiteral("G")};
}

/// The error text a future failed with, or "ok".
template <class T>
QString outcome(QFuture<T> future) {
    // The wait comes first because the work may need the event loop to finish. On a finished
    // future waitForFinished rethrows the stored exception, and since no result is read, the same
    // code serves QFuture<void>.
    EXPECT_TRUE(waitFor(QFuture<void>(future)));
    try {
        future.waitForFinished();
        return QStringLiteral("ok");
    } catch (const std::exception& error) {
        // what() is taken as UTF-8, which the Chinese messages compared below depend on.
        return QString::fromUtf8(error.what());
    }
}

/// A loaded state over a store that outlives it, so a test can start again over the store.
struct Session {
    StateHarness harness;
    // Declared after harness because members are initialised in declaration order and this
    // reference binds to the state the harness holds.
    AppState& state = *harness.state;

    // The store and the catalogue have to be in the fakes before loadLibrary runs, since the load
    // reads from both.
    Session(std::shared_ptr<RecordingPreferenceStore> store, std::vector<Tune> catalogue) {
        harness.storeOpener->store = std::move(store);
        harness.catalogue->tunes = std::move(catalogue);
        EXPECT_TRUE(waitFor(state.loadLibrary()));
        // The message is evaluated only when the expectation fails, that is when loadError holds a
        // value, so the dereference never meets an empty optional.
        EXPECT_FALSE(state.health().loadError) << state.health().loadError->toStdString();
    }

    ImportedTunes& tunes() { return state.importedTunes(); }

    // Goes through outcome before reading the result: a failed import is then reported with its
    // error text, whereas result() alone would only throw.
    Tune import(const QString& title) {
        QFuture<ImportedTunes::ImportResult> future = tunes().importUserAbc(jigForm(title));
        EXPECT_EQ(outcome(future), "ok");
        return future.result().tune;
    }

    // The path prefix tells the two kinds apart: "user-abc/" for imported tunes,
    // "missing-catalog/" for placeholders. Matches come back as copies in library order.
    std::vector<Tune> tunesAt(const QString& prefix) const {
        std::vector<Tune> found;
        for (const Tune& tune : *harness.state->library().tunes) {
            if (tune.assetPath().startsWith(prefix)) found.push_back(tune);
        }
        return found;
    }

    // Looks up by id and not by text, so a tune edited in place still counts as held.
    bool holds(const Tune& tune) { return state.library().tuneForId(tune.id()).has_value(); }

    /// The imported tune the library hands the score assets to compile for `path`.
    std::optional<Tune> importedSource(const QString& path) {
        // A nullopt can mean that no lookup was handed over as well as that the path is unknown.
        // The restart test therefore also asks for a path that must be found.
        const auto& lookups = harness.scoreAssets->lookups;
        if (!lookups || !lookups->importedByPath) return std::nullopt;
        return lookups->importedByPath(path);
    }

    // Gives each tune a fresh entry in the order passed and takes the remaining fields from the
    // current settings' defaults.
    TradSet setOf(const std::vector<Tune>& entries) {
        std::vector<SetEntry> setEntries;
        for (const Tune& tune : entries) setEntries.emplace_back(tune);
        return state.settings().defaults.copyWith({.name = "Queued", .entries = setEntries});
    }

    /// Puts the blocks in the player's queue, the first one current.
    void queue(std::vector<PlayerQueueBlock> blocks) {
        // Needs at least one block, because front() of an empty vector is undefined. The id is
        // read before the vector is moved away below. playerTuneIndex stays as it was, so a test
        // that cares about the cursor sets it itself.
        player::PlayerState& player = state.player();
        player.playerQueueItemId = blocks.front().id();
        player.playerBlockIndex = 0;
        player.playerQueue =
            std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
    }

    // When entry ids are given they run parallel to the set's entries: the deletion test passes
    // "m1" and "b1" for its first and second tune.
    static PlayerQueueBlock block(const QString& id, PlayerSourceType type, const QString& title,
                                  TradSet set, std::vector<QString> entryIds = {}) {
        return PlayerQueueBlock({.id = id,
                                 .sourceType = type,
                                 .title = title,
                                 .set = std::move(set),
                                 .entryIds = std::move(entryIds)});
    }

    // Adds the set to the state in memory only; nothing is written to the store here.
    void save(const QString& id, const QString& name, const std::vector<Tune>& entries) {
        std::vector<SetEntry> setEntries;
        for (const Tune& tune : entries) setEntries.emplace_back(tune);
        state.collections().savedSets.emplace_back(
            id, state.settings().defaults.copyWith({.name = name, .entries = setEntries}));
    }
};

// The store is shared and outlives each Session, which is what lets a test load again over the
// records an earlier one wrote.
class ImportedTunesTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingPreferenceStore> store = std::make_shared<RecordingPreferenceStore>();
    const Tune kesh = catalogueVersion("The Kesh", "t1", "101");
    const Tune banshee = catalogueVersion("The Banshee", "t2", "102");

    /// Stores `count` imported jigs, "Stored 0" onwards, as a start-up finds them.
    void storeJigRecords(int count) {
        // Each record goes through the real compile and storedRecord, so the stored text has the
        // shape the import writes. It must be called before the state loads, as the restore reads
        // the key during the load.
        json::Json records = json::Json::array();
        for (int i = 0; i < count; ++i) {
            const QString title = QStringLiteral("Stored %1").arg(i);
            records.push_back(library::UserAbcImport::storedRecord(
                library::UserAbcImport::compile({.assetPath = QStringLiteral("user-abc/s%1.abc").arg(i),
                                                 .source = jigAbc(title),
                                                 .title = title,
                                                 .rhythm = "jig",
                                                 .meter = "6/8",
                                                 .key = "G"})
                    .tune()));
        }
        store->set(keys::userAbc, QString::fromStdString(json::dumpCompact(records)));
    }
};

TEST_F(ImportedTunesTest, AnImportedTuneAndAPlaceholderSurviveARestart) {
    Tune imported;
    {
        // The inner scope destroys the first state before the second one loads, so whatever the
        // second holds can only have come from the store.
        Session first(store, {kesh});
        QFuture<ImportedTunes::ImportResult> future =
            first.tunes().importUserAbc(jigForm(QStringLiteral("  the   KESH ")));
        ASSERT_EQ(outcome(future), "ok");
        // The form's title differs from the catalogue's "The Kesh" in case, outer blanks and
        // doubled inner blanks, and still counts as the same title.
        EXPECT_TRUE(future.result().existingTitle);
        imported = future.result().tune;
        // The file name is 32 lower-case hex digits and owes nothing to the title, so two imports
        // with one title need not share a path.
        static const QRegularExpression userPath("^user-abc/[0-9a-f]{32}\\.abc$");
        EXPECT_TRUE(userPath.match(imported.assetPath()).hasMatch());
        EXPECT_EQ(imported.source(), "用户导入");
        // Taken from the X:3 line of the ABC; the form has no field for it.
        EXPECT_EQ(imported.referenceNumber(), "3");
        EXPECT_TRUE(first.holds(imported));
        // No map is kept for it: the score assets compile the library's tune when asked.
        EXPECT_TRUE(first.harness.scoreAssets->userSources.empty());
        EXPECT_EQ(first.importedSource(imported.assetPath()), imported);
        // The counterpart of the first import: a title no tune has must leave the flag false. It
        // is also the second of the two user tunes counted after the restart.
        QFuture<ImportedTunes::ImportResult> fresh =
            first.tunes().importUserAbc(jigForm("Fresh title"));
        ASSERT_EQ(outcome(fresh), "ok");
        EXPECT_FALSE(fresh.result().existingTitle);
    }
    // A placeholder of a catalogue tune this library lacks, as a share import leaves it.
    store->set(keys::missingCatalog,
               QStringLiteral(R"([{"catalog_tune_id":"t9","catalog_setting_id":"909",)"
                              R"("title":"Far away","rhythm":"reel","key":"D","abc_hash":"h","x":"1"}])"));

    Session second(store, {kesh});
    // An assertion, not an expectation, because the next line dereferences the lookup's result.
    ASSERT_TRUE(second.holds(imported));
    const Tune restored = *second.state.library().tuneForId(imported.id());
    EXPECT_EQ(restored.abc(), imported.abc());
    EXPECT_EQ(restored.title(), imported.title());
    EXPECT_EQ(second.tunesAt("user-abc/").size(), 2u);
    ASSERT_EQ(second.tunesAt("missing-catalog/").size(), 1u);
    EXPECT_EQ(second.tunesAt("missing-catalog/").front().title(), "Far away");
    EXPECT_TRUE(second.harness.scoreAssets->userSources.empty());
    // The counter belongs to this session's own harness, so 1 means a single load clears the score
    // assets once.
    EXPECT_EQ(second.harness.scoreAssets->forgottenAll, 1);
    EXPECT_EQ(second.importedSource(imported.assetPath()), restored);
    // A placeholder sits in the library but has no ABC to compile, so the lookup must not offer it
    // as a source.
    EXPECT_EQ(second.importedSource("missing-catalog/909.abc"), std::nullopt);
    // The library stays in title order.
    const auto& all = *second.state.library().tunes;
    // The order ignores case. is_sorted accepts equal neighbours, so titles that match apart from
    // case cannot fail it in either order.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const Tune& a, const Tune& b) {
        return a.title().toLower() < b.title().toLower();
    }));

    // A further full write keeps both records.
    ASSERT_TRUE(waitFor(second.state.persist()));
    // That persist reported no error is not enough: a full write that dropped the placeholder's
    // record would show only in the third session, so the counts 2 and 1 are checked again there.
    EXPECT_FALSE(second.state.health().saveError);
    Session third(store, {kesh});
    EXPECT_TRUE(third.holds(imported));
    EXPECT_EQ(third.tunesAt("user-abc/").size(), 2u);
    EXPECT_EQ(third.tunesAt("missing-catalog/").size(), 1u);
}

TEST_F(ImportedTunesTest, TheRestoreSkipsBrokenRecordsAndPlaceholdersTheCatalogueHas) {
    const json::Json good = library::UserAbcImport::storedRecord(
        library::UserAbcImport::compile({.assetPath = "user-abc/good.abc",
                                         .source = jigAbc("Good"),
                                         .title = "Good",
                                         .rhythm = "jig",
                                         .meter = "6/8",
                                         .key = "G"})
            .tune());
    // A copy of the good record with its own path and a text that is no tune, so the text alone is
    // the reason it is skipped.
    json::Json broken = good;
    broken["asset_path"] = "user-abc/broken.abc";
    broken["abc"] = "no tune here";
    // One record reads and three do not: the text that does not compile, a number, and an object
    // without fields. Each of the three costs one warning and the good one still loads.
    json::Json records = json::Json::array({good, broken, 7, json::Json::object()});
    // Setting 101 is in the catalogue ids passed last, so its placeholder is dropped without a
    // warning. 909 is kept. The entry without a tune id and the bare string give one warning each,
    // which with the three from the ABC records makes five.
    const RestoredUserTunes restored = ImportedTunes::decodeUserTuneRecords(
        QString::fromStdString(records.dump()),
        QStringLiteral(R"([{"catalog_tune_id":"t1","catalog_setting_id":"101"},)"
                       R"({"catalog_tune_id":"t9","catalog_setting_id":"909"},)"
                       R"({"catalog_setting_id":"910"}, "x"])"),
        {QStringLiteral("101")});

    ASSERT_EQ(restored.tunes.size(), 2u);
    EXPECT_EQ(restored.tunes[0].assetPath(), "user-abc/good.abc");
    EXPECT_EQ(restored.tunes[1].assetPath(), "missing-catalog/909.abc");
    EXPECT_EQ(restored.tunes[1].title(), "需要更新曲库的曲目");
    ASSERT_EQ(restored.warnings.size(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(restored.warnings[i].startsWith("跳过一份损坏的用户 ABC:")) << i;
    }
    EXPECT_TRUE(restored.warnings[3].startsWith("跳过一条损坏的共享曲目引用:"));

    // Text that is not JSON at all gives neither tunes nor warnings and does not throw; warnings
    // are for single records within a list that can be read.
    const RestoredUserTunes nothing =
        ImportedTunes::decodeUserTuneRecords(QStringLiteral("{not json"), std::nullopt, {});
    EXPECT_TRUE(nothing.tunes.empty());
    EXPECT_TRUE(nothing.warnings.isEmpty());

    // At start-up the warning reaches the state and the good record loads.
    store->set(keys::userAbc, QString::fromStdString(records.dump()));
    // The same damaged list, now read by a real load: constructing the Session also expects that
    // loadError stays unset, so a broken record is a warning and not a failed start.
    Session session(store, {kesh});
    EXPECT_EQ(session.tunesAt("user-abc/").size(), 1u);
    EXPECT_TRUE(std::any_of(session.state.health().warnings().begin(),
                            session.state.health().warnings().end(), [](const QString& warning) {
                                return warning.startsWith("跳过一份损坏的用户 ABC:");
                            }));
}

TEST_F(ImportedTunesTest, TheStartUpRestoreReadsTheRecordsOnTheExecutorAndKeepsNoMaps) {
    constexpr int kStored = 300;
    storeJigRecords(kStored);
    // Declared before the harness, which is given its address: locals are destroyed in reverse
    // order, so the executor is still there while the harness goes.
    testing::HeldExecutor executor;
    StateHarness harness(&executor);
    harness.storeOpener->store = store;
    harness.catalogue->tunes = {kesh};
    // Dereferences library().tunes on every call, because the load may put a new list in place of
    // the one seen before.
    const auto importedNow = [&harness] {
        const auto& tunes = *harness.state->library().tunes;
        return std::count_if(tunes.begin(), tunes.end(),
                             [](const Tune& tune) { return LibraryState::isUserTune(tune); });
    };
    QFuture<void> load = harness.state->loadLibrary();
    // The UI thread hands the records to the executor and goes on turning: nothing of them is
    // read on it.
    QElapsedTimer waited;
    waited.start();
    // Ends on whichever comes first: work reaching the executor, the load finishing without it, or
    // five seconds. The assertion after the loop fails in the last two cases.
    while (executor.held.empty() && !load.isFinished() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(executor.held.empty()) << "the restore waits for the executor";
    // The load is under way but its work has not been run, so none of the 300 tunes may be in the
    // library yet.
    EXPECT_EQ(importedNow(), 0);
    // Running the work once may not be enough: an answer comes back through the event loop and can
    // queue more work, so the two alternate until the load ends.
    while (!load.isFinished() && waited.elapsed() < 20000) {
        executor.runAll();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(load.isFinished());
    EXPECT_FALSE(harness.state->health().loadError);
    EXPECT_EQ(importedNow(), kStored);
    // No compiled map is handed over or asked for: scores compile when a page or a take asks.
    EXPECT_TRUE(harness.scoreAssets->userSources.empty());
    EXPECT_TRUE(harness.scoreAssets->scoreRequests.isEmpty());
    EXPECT_EQ(harness.scoreAssets->forgottenAll, 1);
}

/// A stored user-abc record as the import writes it, over `abc`.
json::Json userAbcRecord(int n, const QString& title, const QString& abc) {
    // Filled in by hand and not through the compile, which would refuse the texts without a tune
    // that the long-list test needs to store.
    json::Json record = json::Json::object();
    record["asset_path"] = QStringLiteral("user-abc/r%1.abc").arg(n).toStdString();
    record["abc"] = abc.toStdString();
    record["title"] = title.toStdString();
    record["rhythm"] = "jig";
    record["meter"] = "6/8";
    record["key"] = "G";
    record["abc_hash"] = "";
    record["reference_number"] = "1";
    return record;
}

// Keeps the order, so comparing two of these lists checks the sequence of the tunes as well as
// which ones are there.
std::vector<QString> pathsOf(const std::vector<Tune>& tunes) {
    std::vector<QString> paths;
    for (const Tune& tune : tunes) paths.push_back(tune.assetPath());
    return paths;
}

// A long list is read in runs of records side by side: the same tunes and warnings, in the
// same order, as read whole; and a list that does not read whole keeps, either way, every
// record that reads on its own.
TEST(ImportedTunesRecords, ALongListReadInRunsReadsAsTheWholeList) {
    json::Json records = json::Json::array();
    for (int i = 0; i < 1300; ++i) {
        // Titles with the characters the scan for the records' bounds must see through.
        const QString title = QStringLiteral("Reel %1, \"the\" [first] {one} \\ ]},").arg(i);
        // One broken record near the start, one in the middle and one at the very end, so warnings
        // from different parts of the list have to be joined in the right order.
        const bool broken = i == 3 || i == 700 || i == 1299;
        records.push_back(userAbcRecord(i, title, broken ? QStringLiteral("no tune here")
                                                         : jigAbc(QStringLiteral("R%1").arg(i))));
    }
    // A bare number among the objects, which the scan for record bounds must also count as an
    // element. The list now has 1301 elements, four of them unusable: 1297 tunes and 4 warnings.
    records.insert(records.begin() + 900, json::Json(7));
    const std::string text = json::dumpCompact(records);
    concurrency::ThreadPoolExecutor pool;
    // Without an executor the list is read in one piece; this reading is the yardstick for the one
    // that gets the pool.
    const DecodedUserTuneRecords whole =
        ImportedTunes::decodeStoredRecords(QString::fromStdString(text), std::nullopt, nullptr);
    const DecodedUserTuneRecords runs =
        ImportedTunes::decodeStoredRecords(QString::fromStdString(text), std::nullopt, &pool);
    ASSERT_EQ(whole.imported.size(), 1297u);
    EXPECT_EQ(pathsOf(runs.imported), pathsOf(whole.imported));
    // Paths alone would not show titles or texts attached to the wrong record. Index 500 is record
    // 501, because broken record 3 left a gap before it.
    EXPECT_EQ(runs.imported[500].title(), whole.imported[500].title());
    EXPECT_EQ(runs.imported[500].abc(), whole.imported[500].abc());
    ASSERT_EQ(whole.importedWarnings.size(), 4);
    EXPECT_EQ(runs.importedWarnings, whole.importedWarnings);

    // The records without their enclosing brackets, so that the list can be closed, opened or
    // joined wrongly below.
    const std::string body = text.substr(1, text.size() - 2);
    // A value the scan passes over that does not parse, in one run of the middle.
    std::string badValue = text;
    // The search starts halfway through the text, and the nine characters of "key":"G" are
    // replaced by the same pair with a bare G. Brackets and quotes still balance, so the record's
    // bounds can be found although its value does not parse.
    badValue.replace(badValue.find(R"("key":"G")", text.size() / 2), 9, R"("key":G)");
    // In order: a trailing comma, text after the end, a list cut short, an empty element between
    // two copies of the list, a wrong closing bracket, a wrong opening bracket, and the bad value.
    for (const std::string& damaged :
         {"[" + body + ",]", "[" + body + "] x", text.substr(0, text.size() - 40),
          "[" + body + ",," + body + "]", "[" + body + "}", "{" + body + "]", badValue}) {
        const QString stored = QString::fromStdString(damaged);
        const DecodedUserTuneRecords read =
            ImportedTunes::decodeStoredRecords(stored, std::nullopt, &pool);
        const DecodedUserTuneRecords alone =
            ImportedTunes::decodeStoredRecords(stored, std::nullopt, nullptr);
        EXPECT_EQ(pathsOf(read.imported), pathsOf(alone.imported)) << damaged.substr(damaged.size() - 60);
        EXPECT_EQ(read.importedUnusable, alone.importedUnusable);
        // Agreement alone would also hold if both readings passed over the damage in silence, so
        // at least one unusable record has to be counted for each text.
        EXPECT_GT(read.importedUnusable, 0);
    }
    // The record with the bad value costs itself alone.
    EXPECT_EQ(ImportedTunes::decodeStoredRecords(QString::fromStdString(badValue), std::nullopt, &pool)
                  .imported.size(),
              1296u);
    // Blanks around and inside an empty list are no damage, and splitting a list with no records
    // must cope with having nothing to share out.
    EXPECT_TRUE(ImportedTunes::decodeStoredRecords(QStringLiteral(" [ ] "), std::nullopt, &pool)
                    .imported.empty());
}

// The records are read from the moment the store opens, while the catalogue loads; the restore
// takes that work only while the store still holds the texts it read.
TEST_F(ImportedTunesTest, TheRecordsReadAtOpeningAreTakenOnlyWhileTheStoreHoldsThem) {
    const auto recordsOf = [](std::initializer_list<int> numbers) {
        json::Json records = json::Json::array();
        for (int n : numbers) {
            records.push_back(userAbcRecord(n, QStringLiteral("Stored %1").arg(n),
                                            jigAbc(QStringLiteral("Stored %1").arg(n))));
        }
        return QString::fromStdString(json::dumpCompact(records));
    };
    // Both rounds share the fixture's store, so each first writes records 1 and 2 again; otherwise
    // the second round would depend on what the first left. The executor and the state are new
    // each time.
    for (const bool changed : {false, true}) {
        store->set(keys::userAbc, recordsOf({1, 2}));
        testing::HeldExecutor executor;
        StateHarness harness(&executor);
        harness.storeOpener->store = store;
        harness.catalogue->tunes = {kesh};
        QFuture<void> preferences = harness.state->loadStartupPreferences();
        QElapsedTimer waited;
        waited.start();
        // Only the event loop turns here and the executor is not run, so the reading of the
        // records stays queued for the check below.
        while (!preferences.isFinished() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_TRUE(preferences.isFinished());
        ASSERT_EQ(executor.held.size(), 1u) << "the records are read once the store opens";
        // Changes the stored text after the reading was queued but before the library loads, so
        // that work now answers for a text the store no longer holds.
        if (changed) store->set(keys::userAbc, recordsOf({3}));
        QFuture<void> load = harness.state->loadLibrary();
        while (!load.isFinished() && waited.elapsed() < 20000) {
            executor.runAll();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_TRUE(load.isFinished());
        std::vector<QString> imported;
        for (const Tune& tune : *harness.state->library().tunes) {
            if (LibraryState::isUserTune(tune)) imported.push_back(tune.assetPath());
        }
        // Sorted by path so that the comparison does not hang on the library's own title order.
        std::sort(imported.begin(), imported.end());
        // After the change only record 3 may appear. A 1 or 2 would mean the outdated work was
        // used, and an empty list that it was thrown away without reading again.
        const std::vector<QString> expected =
            changed ? std::vector<QString>{"user-abc/r3.abc"}
                    : std::vector<QString>{"user-abc/r1.abc", "user-abc/r2.abc"};
        EXPECT_EQ(imported, expected) << changed;
    }
}

// A tune the library gained while the records were read on the executor stays, and the
// restored ones are added to it.
TEST_F(ImportedTunesTest, TheStartUpRestoreKeepsWhatTheLibraryGainedMeanwhile) {
    storeJigRecords(3);
    testing::HeldExecutor executor;
    StateHarness harness(&executor);
    harness.storeOpener->store = store;
    harness.catalogue->tunes = {kesh};
    QFuture<void> load = harness.state->loadLibrary();
    QElapsedTimer waited;
    waited.start();
    while (executor.held.empty() && !load.isFinished() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(executor.held.empty()) << "the restore waits for the executor";
    LibraryState& library = harness.state->library();
    const Tune gained = catalogueVersion("Gained", "g", "g1");
    // The list is copied, extended and set as a whole while the restore is held, as another part
    // of the app might do. A restore that merged into the list it saw at the start would lose
    // "Gained".
    std::vector<Tune> grown = *library.tunes;
    grown.push_back(gained);
    library.setTunes(std::move(grown));
    library.invalidateTuneCatalogCaches();
    while (!load.isFinished() && waited.elapsed() < 20000) {
        executor.runAll();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(load.isFinished());
    EXPECT_FALSE(harness.state->health().loadError);
    EXPECT_TRUE(library.tuneForId(gained.id()));
    EXPECT_TRUE(library.tuneForId(kesh.id()));
    // "Gained" is a catalogue version, so it is not among the three imported tunes even though it
    // arrived during the restore.
    EXPECT_EQ(library.importedTunes().size(), 3u);
    // The shared index has to cover the list as it stands after the merge; one left from before
    // would not find the restored tunes.
    EXPECT_EQ(library.sharedCatalogIndex()->tunes(), library.tunes);
}

TEST_F(ImportedTunesTest, ARefusedWriteTakesTheImportBackOut) {
    Tune kept;
    {
        Session first(store, {kesh});
        kept = first.import("Kept");
    }
    Session session(store, {kesh});
    // From here each write of the imported scores fails, while the record stored by the first
    // session stays in place.
    store->refusedKeys.insert(keys::userAbc);
    EXPECT_EQ(outcome(session.tunes().importUserAbc(jigForm("Lost"))),
              "Could not save imported scores.");
    EXPECT_EQ(session.tunesAt("user-abc/").size(), 1u);
    EXPECT_EQ(session.importedSource(kept.assetPath()), kept);
    // The lost import's path is made up during the call and unknown here, so the test checks that
    // exactly one source was forgotten and that it is not the kept tune's.
    ASSERT_EQ(session.harness.scoreAssets->forgottenSources.size(), 1);
    EXPECT_NE(session.harness.scoreAssets->forgottenSources.front(), kept.assetPath());

    // Bad ABC fails before anything changes.
    ImportedTunes::ImportRequest bad = jigForm("Bad");
    // Only the form's key is wrong; the ABC itself still says K:G. The form's fields are therefore
    // checked in their own right.
    bad.key = "H";
    EXPECT_EQ(outcome(session.tunes().importUserAbc(bad)), "调号必须以 A–G 开头。");

    store->refusedKeys.clear();
    // Loading again shows that the store, and not just the state in memory, holds the kept tune
    // alone.
    Session again(store, {kesh});
    EXPECT_EQ(again.tunesAt("user-abc/").size(), 1u);
    EXPECT_TRUE(again.holds(kept));
}

TEST_F(ImportedTunesTest, EditsGoInPlaceUnlessASavedSetUsesTheTune) {
    Session session(store, {kesh});
    const Tune loose = session.import("Loose");
    const Tune saved = session.import("Saved");
    session.save("s1", "Set", {saved, kesh});
    PracticeSession& practice = session.state.practice();
    // Repeats, entry id and tempo are given marked values, so the edit can be seen to exchange the
    // tune and leave the rest of the entry alone.
    practice.practiceSet = practice.practiceSet.copyWith(
        {.entries = std::vector<SetEntry>{SetEntry(SetEntry::Fields{
            .tune = loose, .repeats = 3, .entryId = QStringLiteral("e1"),
            .tempoMultiplier = 0.9})}});

    // A saved set keeps the old tune; the edit becomes a second imported tune.
    EXPECT_EQ(outcome(session.tunes().updateImportedAbc(saved, jigAbc("Saved v2"), true)), "ok");
    // The two imports and the copy made of the second. The original stays because the saved set
    // still uses it.
    EXPECT_EQ(session.tunesAt("user-abc/").size(), 3u);
    EXPECT_EQ(session.state.collections().savedSets.front().set().entries()[0].tune().id(),
              saved.id());
    // The last argument chooses between a copy (true) and a change in place (false). In place is
    // refused as long as a saved set uses the tune, and the copy made just before does not alter
    // that.
    EXPECT_EQ(outcome(session.tunes().updateImportedAbc(saved, jigAbc("Saved v3"), false)),
              ImportedTunes::usedInSetError);

    // In place: same identity, new text, everywhere it is held; a single-tune block takes the
    // new title, a set block keeps its own.
    session.queue({Session::block("single", PlayerSourceType::single, "Loose",
                                  session.setOf({loose})),
                   Session::block("set", PlayerSourceType::set, "Friday",
                                  session.setOf({loose, kesh}))});
    // The tune is in the second set, which is the session's draft. Open drafts are thus among the
    // places an edit in place must reach.
    session.state.setEditing().activeSetEditingSession =
        ActiveSetEditingSession(session.setOf({kesh}), session.setOf({loose}), std::nullopt);
    // The running take is the practice set, which contains the tune about to change; the edit is
    // expected to stop it.
    session.harness.playback->current = std::make_shared<const TradSet>(practice.practiceSet);
    EXPECT_EQ(outcome(session.tunes().updateImportedAbc(loose, jigAbc("Renamed"), false)), "ok");
    EXPECT_EQ(session.tunesAt("user-abc/").size(), 3u);
    // Found under the old id. The new title can only come from the T: line, since the call carries
    // no title of its own.
    const Tune renamed = *session.state.library().tuneForId(loose.id());
    EXPECT_EQ(renamed.title(), "Renamed");
    const SetEntry& entry = practice.practiceSet.entries().front();
    EXPECT_EQ(entry.tune().title(), "Renamed");
    EXPECT_EQ(entry.repeats(), 3);
    EXPECT_EQ(entry.entryId(), "e1");
    EXPECT_DOUBLE_EQ(entry.tempoMultiplier(), 0.9);
    // The queue is a shared pointer to a constant list, so the edit has to put a new list there.
    // It is read from the player again at this point, not kept from before the edit.
    const auto& blocks = *session.state.player().playerQueue;
    EXPECT_EQ(blocks[0].title(), "Renamed");
    EXPECT_EQ(blocks[0].set().entries()[0].tune().title(), "Renamed");
    EXPECT_EQ(blocks[1].title(), "Friday");
    EXPECT_EQ(blocks[1].set().entries()[0].tune().title(), "Renamed");
    EXPECT_EQ(session.state.setEditing().activeSetEditingSession->draft().entries()[0]
                  .tune().title(),
              "Renamed");
    EXPECT_TRUE(session.harness.playback->calls.contains("stop()")) << "the take played the tune";
    EXPECT_TRUE(store->getString(keys::userAbc)->contains("Renamed"));
    EXPECT_TRUE(store->getString(keys::playerQueue).value_or(QString()).contains("Renamed"))
        << "the stored queue follows the edit";

    // Built directly and never imported, so this library has no tune with its id to update.
    const Tune gone = testing::importedTune("Gone", QString(32, u'e'));
    EXPECT_EQ(outcome(session.tunes().updateImportedAbc(gone, jigAbc("Gone"), false)),
              ImportedTunes::unavailableError);
    store->refusedKeys.insert(keys::userAbc);
    EXPECT_EQ(outcome(session.tunes().updateImportedAbc(loose, jigAbc("Refused"), false)),
              ImportedTunes::notSavedError);
    // The refused write must leave the title of the last edit that was saved, not the one just
    // tried.
    EXPECT_EQ(session.state.library().tuneForId(loose.id())->title(), "Renamed");
    store->refusedKeys.clear();

    // An edit the import's check refuses is refused in place too, in the check's words, and
    // the tune keeps its text.
    EXPECT_EQ(outcome(session.tunes().updateImportedAbc(
                  loose, QStringLiteral("\nT:Unit\nM:4/4\nL:1/0\nK:D\nABc|\n"), false)),
              QStringLiteral("第 4 行第 1 列的单位音长“L:1/0”无法读取，应写成类似 L:1/8 的分数。"));
    EXPECT_EQ(session.state.library().tuneForId(loose.id())->title(), "Renamed");
}

TEST_F(ImportedTunesTest, CompilesRunOnTheExecutorAndChangeNothingUntilTheyAnswer) {
    testing::HeldExecutor executor;
    StateHarness harness(&executor);
    harness.storeOpener->store = store;
    harness.catalogue->tunes = {kesh};
    const QFuture<void> loaded = harness.state->loadLibrary();
    // Bounds the loop, so a load that never ends fails the assertion below instead of hanging the
    // test.
    QDeadlineTimer deadline(5000);
    while (!loaded.isFinished() && !deadline.hasExpired()) {
        executor.runAll();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(loaded.isFinished());
    ImportedTunes& tunes = harness.state->importedTunes();
    LibraryState& library = harness.state->library();
    // Reads library.tunes on each call, as imports and edits may replace the list between two
    // counts.
    const auto userTunes = [&library] {
        return std::count_if(library.tunes->begin(), library.tunes->end(),
                             [](const Tune& tune) { return LibraryState::isUserTune(tune); });
    };

    QFuture<ImportedTunes::ImportResult> added = tunes.importUserAbc(jigForm("Held"));
    EXPECT_FALSE(added.isFinished());
    // Exactly one piece of work is queued, and the zero count after it shows that the library
    // gains the tune only once that work has been run.
    EXPECT_EQ(executor.held.size(), 1u) << "the compile waits on the executor";
    EXPECT_EQ(userTunes(), 0);
    executor.runAll();
    ASSERT_EQ(outcome(added), "ok");
    const Tune held = added.result().tune;
    EXPECT_EQ(userTunes(), 1);

    // In place: the library keeps the old text until the compile has answered.
    QFuture<void> edited = tunes.updateImportedAbc(held, jigAbc("Held v2"), false);
    EXPECT_FALSE(edited.isFinished());
    // Checked between the call and the run, so an edit that changed the library straight away
    // would show here.
    EXPECT_EQ(library.tuneForId(held.id())->title(), "Held");
    executor.runAll();
    EXPECT_EQ(outcome(edited), "ok");
    EXPECT_EQ(library.tuneForId(held.id())->title(), "Held v2");

    // A refused text fails once the executor answered, with nothing changed.
    const QString noKey = QStringLiteral("T:No key\nM:4/4\nABc|\n");
    // The text has no K: field. The call itself still returns a future, and the refusal arrives
    // through it after the executor has run.
    QFuture<void> refused = tunes.updateImportedAbc(held, noKey, false);
    executor.runAll();
    EXPECT_EQ(outcome(refused), "缺少调号 K:。");
    EXPECT_EQ(library.tuneForId(held.id())->title(), "Held v2");

    // A copy: checked and compiled on the executor, then added beside the first.
    QFuture<void> copied = tunes.updateImportedAbc(held, jigAbc("Held copy"), true);
    // The copy is checked and then compiled, and the second step may be queued only after the
    // event loop has delivered the first one's answer, hence several rounds. Five is the limit, so
    // a copy that never ends still reaches the expectation below.
    for (int i = 0; i < 5 && !copied.isFinished(); ++i) {
        executor.runAll();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(outcome(copied), "ok");
    EXPECT_EQ(userTunes(), 2);
}

TEST_F(ImportedTunesTest, PastedTextIsCheckedOnTheExecutor) {
    testing::HeldExecutor executor;
    // Neither a store nor a loaded library is set up: checking pasted text needs only the
    // executor.
    StateHarness harness(&executor);
    ImportedTunes& tunes = harness.state->importedTunes();

    QFuture<library::UserAbcDraft> checked = tunes.inspectUserAbc(jigAbc("Pasted"));
    EXPECT_FALSE(checked.isFinished());
    EXPECT_EQ(executor.held.size(), 1u) << "the check waits on the executor";
    executor.runAll();
    ASSERT_EQ(outcome(checked), "ok");
    EXPECT_EQ(checked.result().title(), "Pasted");
    // The draft returns the pasted text character for character, so the text checked is the text a
    // save would pass on.
    EXPECT_EQ(checked.result().abc(), jigAbc("Pasted"));

    // The length check comes first, then the input check, then what the save runs (the
    // notation's check and the compile); each fails the future.
    const QString tooLong = jigAbc("Long") + QString(library::AbcCompileLimits::maxStoredAbcLength, u'%');
    // Each text has one fault for one stage: too long, no K: field, a unit length of 1/0, and a
    // tune of rests alone. The overlong one is a valid jig followed by a comment of % signs, so
    // its length is the sole reason to refuse it.
    const std::pair<QString, QString> refusals[] = {
        {tooLong, QString::fromUtf8(library::AbcCompileLimits::textTooLongMessage)},
        {QStringLiteral("T:No key\nM:4/4\nABc|\n"), QStringLiteral("缺少调号 K:。")},
        {QStringLiteral("\nT:Unit\nM:4/4\nL:1/0\nK:D\nABc|\n"),
         QStringLiteral("第 4 行第 1 列的单位音长“L:1/0”无法读取，应写成类似 L:1/8 的分数。")},
        {QStringLiteral("T:Rests\nM:4/4\nK:D\nz8|\n"),
         QString::fromUtf8(library::AbcCompileLimits::noNotesMessage)},
    };
    for (const auto& [text, message] : refusals) {
        QFuture<library::UserAbcDraft> refused = tunes.inspectUserAbc(text);
        // Even the refusals that need little work are not known at the call; a caller always gets
        // them through the future.
        EXPECT_FALSE(refused.isFinished());
        executor.runAll();
        EXPECT_EQ(outcome(refused), message);
    }
}

TEST_F(ImportedTunesTest, DeletingLeavesNothingBehindOrPutsEverythingBack) {
    Session session(store, {kesh, banshee});
    const Tune mine = session.import("Mine");
    // One set holds only this tune and the other holds a second one too. The list names only the
    // first set, so deletion has to run on: the tune empties the set, and the missing set empties
    // the list.
    session.save("alone", "Alone", {mine});
    session.save("mixed", "Mixed", {mine, banshee});
    session.state.collections().savedLists.emplace_back("l1", "Only alone",
                                                        QStringList{"alone"});
    FavoritesState& favorites = session.state.favorites();
    // Favourites and learning levels go by the favourite key, ratings by the tune's id, so
    // deletion has to clear the tune under both.
    favorites.favorites.push_back(FavoritesState::favoriteKey(mine));
    favorites.learningLevels.emplace_back(FavoritesState::favoriteKey(mine),
                                          library::FavoriteLearningLevel::learning);
    favorites.ratingOverrides.emplace_back(mine.id(), 4);
    // A stored draft that is not JSON. The deletion meets it on its way and must neither fail on
    // it nor stop.
    store->set(keys::setDraft, QStringLiteral("{broken"));
    // Held beyond the saved collections: practice, the player and the editing session.
    PracticeSession& practice = session.state.practice();
    // The queue and its source ids run in parallel, one id per set, and the current set is the
    // front of the queue. The set also holds kesh, which matters for what is expected to be left.
    practice.practiceQueue = {session.setOf({mine, kesh})};
    practice.practiceSourceIds = {std::nullopt};
    practice.practiceSet = practice.practiceQueue.front();
    session.queue({Session::block("mixed", PlayerSourceType::set, "Mixed",
                                  session.setOf({mine, banshee}), {"m1", "b1"}),
                   Session::block("alone", PlayerSourceType::single, "Mine",
                                  session.setOf({mine}))});
    player::PlayerState& player = session.state.player();
    // Puts the cursor on banshee, the second entry of the first block, so that removing the entry
    // before it has to shift the index.
    player.playerTuneIndex = 1;
    // Three places visited: the entry about to go, one that stays, and one in a block that will be
    // emptied. Only the middle one may survive.
    player.playerHistory = std::make_shared<const std::vector<PlayerCursor>>(
        std::vector<PlayerCursor>{{"mixed", "m1"}, {"mixed", "b1"}, {"alone", "x"}});
    session.state.setEditing().activeSetEditingSession =
        ActiveSetEditingSession(session.setOf({kesh}), session.setOf({mine}), std::nullopt);

    ImportedTunes& tunes = session.tunes();
    EXPECT_TRUE(tunes.importedTuneIsReferenced(mine));
    // With false, a tune still in use is not deleted. The future succeeds and answers false, so no
    // exception has to be caught.
    QFuture<bool> refused = tunes.deleteImportedTune(mine, false);
    ASSERT_TRUE(waitFor(QFuture<void>(refused)));
    EXPECT_FALSE(refused.result());
    EXPECT_TRUE(session.holds(mine));
    EXPECT_EQ(session.state.collections().savedSets.size(), 2u);

    // A refused write puts everything back.
    store->refusedKeys.insert(keys::userAbc);
    // Deletion is allowed this time, but the write of the imported scores fails. The answer is
    // again false, and sets, lists and all three favourites records must be back.
    QFuture<bool> failed = tunes.deleteImportedTune(mine, true);
    ASSERT_TRUE(waitFor(QFuture<void>(failed)));
    EXPECT_FALSE(failed.result());
    EXPECT_TRUE(session.holds(mine));
    EXPECT_EQ(session.state.collections().savedSets.size(), 2u);
    EXPECT_EQ(session.state.collections().savedLists.size(), 1u);
    EXPECT_EQ(favorites.favorites.size(), 1u);
    EXPECT_EQ(favorites.learningLevels.size(), 1u);
    EXPECT_EQ(favorites.ratingOverrides.size(), 1u);

    store->refusedKeys.clear();
    QFuture<bool> deleted = tunes.deleteImportedTune(mine, true);
    ASSERT_TRUE(waitFor(QFuture<void>(deleted)));
    EXPECT_TRUE(deleted.result()) << "a broken stored draft never blocks the deletion";
    EXPECT_FALSE(session.holds(mine));
    ASSERT_EQ(session.state.collections().savedSets.size(), 1u) << "the emptied set is gone";
    const SavedTradSet& mixed = session.state.collections().savedSets.front();
    EXPECT_EQ(mixed.id(), "mixed");
    ASSERT_EQ(mixed.set().entries().size(), 1u);
    EXPECT_EQ(mixed.set().entries().front().tune().id(), banshee.id());
    EXPECT_TRUE(session.state.collections().savedLists.empty()) << "the emptied list is gone";
    EXPECT_TRUE(favorites.favorites.empty());
    EXPECT_TRUE(favorites.learningLevels.empty());
    EXPECT_TRUE(favorites.ratingOverrides.empty());
    // A single entry means the two attempts that came to nothing never told the score assets to
    // forget the tune.
    EXPECT_EQ(session.harness.scoreAssets->forgottenSources, QStringList{mine.assetPath()});
    EXPECT_EQ(session.importedSource(mine.assetPath()), std::nullopt);
    EXPECT_FALSE(store->getString(keys::userAbc)->contains(mine.assetPath()));

    // Practice is emptied as a whole although kesh was in the set too, unlike the player, which
    // keeps its block with the tune left in it.
    EXPECT_TRUE(practice.practiceQueue.empty()) << "the practice session is cleared";
    EXPECT_TRUE(practice.practiceSet.entries().empty());
    ASSERT_EQ(player.playerQueue->size(), 1u) << "the emptied block is dropped";
    const PlayerQueueBlock& kept = player.playerQueue->front();
    ASSERT_EQ(kept.set().entries().size(), 1u);
    // The entry ids shrink along with the entries, so "b1" still belongs to banshee.
    EXPECT_EQ(kept.entryIds(), std::vector<QString>{"b1"});
    EXPECT_EQ(player.playerQueueItemId, "mixed");
    // Index 1 becomes 0: the entry before the cursor went away, and the cursor stays on banshee
    // instead of pointing past the end.
    EXPECT_EQ(player.playerTuneIndex, 0) << "the cursor's entry moved up";
    ASSERT_EQ(player.playerHistory->size(), 1u);
    EXPECT_EQ(player.playerHistory->front().entryId(), "b1");
    // The draft being edited consisted of the deleted tune, so the editing session is closed.
    EXPECT_FALSE(session.state.setEditing().activeSetEditingSession);
    // The stored queue and place follow, so a restart does not bring the tune back.
    ASSERT_TRUE(store->getString(keys::playerQueue));
    EXPECT_FALSE(store->getString(keys::playerQueue)->contains(mine.id()));
    EXPECT_TRUE(store->getString(keys::playerState)->contains("mixed"));
}

TEST_F(ImportedTunesTest, DeletingKeepsTheShuffledOrderOfTheBlocksLeft) {
    Session session(store, {kesh, banshee});
    const Tune mine = session.import("Mine");
    session.queue({Session::block("a", PlayerSourceType::single, "Mine", session.setOf({mine})),
                   Session::block("b", PlayerSourceType::single, "Kesh", session.setOf({kesh})),
                   Session::block("c", PlayerSourceType::single, "Banshee",
                                  session.setOf({banshee}))});
    player::PlayerState& player = session.state.player();
    player.playerOrderMode = player::PlayerOrderMode::shuffleSets;
    player.playerShuffleOrder =
        std::make_shared<const std::vector<QString>>(std::vector<QString>{"c", "a", "b"});

    QFuture<bool> deleted = session.tunes().deleteImportedTune(mine, true);
    ASSERT_TRUE(waitFor(QFuture<void>(deleted)));
    ASSERT_TRUE(deleted.result());
    EXPECT_EQ(*player.playerShuffleOrder, (std::vector<QString>{"c", "b"}));
    // The stored text has to hold the same sequence, or the next start would play the blocks in
    // another order.
    EXPECT_TRUE(store->getString(keys::playerState)->contains(R"(["c","b"])"));
}

TEST(ImportedTuneMentions, OnlyStringValuesAtAnyDepthCount) {
    const Tune tune = testing::importedTune("Mine", QString(32, u'a'));
    const QString id = tune.id();
    const QString path = tune.assetPath();
    struct Case {
        QString text;
        bool mentions;
    };
    // A mention is a string value equal to the whole id or path, at whatever depth. Object keys do
    // not count, nor does a longer string that begins with the path. Text that does not parse, or
    // is empty, mentions nothing, even when the path can be read in it as in the unclosed object.
    const std::vector<Case> cases{
        {QStringLiteral(R"({"set":{"entries":[{"tune":{"id":"%1"}}]}})").arg(id), true},
        {QStringLiteral(R"([[["%1"]]])").arg(path), true},
        {QStringLiteral(R"({"%1":1, "%2":true})").arg(id, path), false},
        {QStringLiteral(R"({"path":"%1x"})").arg(path), false},
        {QStringLiteral(R"({"path":"%1")").arg(path), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImportedTunes::jsonTextMentionsTune(c.text, tune), c.mentions)
            << c.text.toStdString();
    }
}

}  // namespace
}  // namespace reelvane::state::imported_tunes_tests
