// A stored list with one damaged record, through the start-up restore and the next write, over
// the real preference file and user database: every record that reads survives, the stored text
// is kept aside byte for byte before anything is written over it, and the user is told.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "core/audio/dance_bpm_defaults.h"
#include "core/config/in_memory_preference_store.h"
#include "core/performance/instrument_tone_profile.h"
#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/foundation/sqlite_database.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/practice_workspace_record.h"
#include "core/state/stored_records.h"
#include "features/library/domain/favorite_learning_level.h"
#include "features/player/services/player_state.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "support/state/player_blocks.h"
#include "support/state/program_start.h"

namespace reelvane::state::damaged_stored_lists_tests {
namespace {

namespace keys = config::keys;

using json::Json;
using library::Tune;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::ProgramStart;
using testing::waitFor;

std::vector<Tune> catalogue() { return testing::numberedCatalogue(12); }

QString jsonText(const Json& value) { return QString::fromStdString(json::dumpCompact(value)); }

/// The records as a stored list text, with the '{' that opens record `cut` lost, as one lost
/// byte leaves it (no record cut: the list whole).
QString listText(const std::vector<Json>& records, int cut = -1) {
    QString text = QStringLiteral("[");
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += u',';
        QString record = jsonText(records[i]);
        if (static_cast<int>(i) == cut) record.remove(0, 1);
        text += record;
    }
    return text + u']';
}

/// The records as a stored list text, with record `cut` cut off inside a text value past its
/// middle (the rest of it lost) and the next record following, as a write cut short leaves it.
QString listTextCutMidway(const std::vector<Json>& records, int cut) {
    QString text = QStringLiteral("[");
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += u',';
        QString record = jsonText(records[i]);
        if (static_cast<int>(i) == cut) {
            const qsizetype value = record.indexOf(QStringLiteral("\":\""), record.size() / 2);
            record.truncate(value + 4);
        }
        text += record;
    }
    return text + u']';
}

Json importedTune(int n, Json title) {
    Json record = Json::object();
    record["asset_path"] = QStringLiteral("user-abc/r%1.abc").arg(n).toStdString();
    record["abc"] = QStringLiteral("X:1\nT:Tune %1\nM:6/8\nL:1/8\nR:jig\nK:G\n|:GAB cBA|BGE EDE:|\n")
                        .arg(n)
                        .toStdString();
    record["title"] = std::move(title);
    record["rhythm"] = "jig";
    record["meter"] = "6/8";
    record["key"] = "G";
    record["abc_hash"] = "";
    record["reference_number"] = "1";
    return record;
}

std::vector<Json> importedTunes() {
    return {importedTune(1, "Tune 1"), importedTune(2, "Tune 2"), importedTune(3, "Tune 3")};
}

Json savedSet(const QString& id, int tune) {
    TradSet::Fields f;
    f.storedName = QStringLiteral("Set ") + id;
    f.entries.emplace_back(catalogue()[static_cast<std::size_t>(tune)]);
    return SavedTradSet(id, TradSet(f)).toJson();
}

QStringList sorted(QStringList items) {
    items.sort();
    return items;
}

/// What a start restored of the case's list, in a form that compares.
using Shown = std::function<QStringList(AppState&)>;

QStringList importedPaths(AppState& s) {
    QStringList paths;
    for (const Tune& tune : *s.library().tunes) {
        if (tune.assetPath().startsWith(u"user-abc/")) paths << tune.assetPath();
    }
    return sorted(paths);
}

QStringList setIds(AppState& s) {
    QStringList ids;
    for (const SavedTradSet& saved : s.collections().savedSets) ids << saved.id();
    return sorted(ids);
}

QStringList listIds(AppState& s) {
    QStringList ids;
    for (const SavedTradList& list : s.collections().savedLists) ids << list.id();
    return sorted(ids);
}

QStringList profileIds(AppState& s) {
    QStringList ids;
    for (const auto& profile : s.settings().accompanimentProfiles) ids << profile.id();
    return sorted(ids);
}

QStringList ratings(AppState& s) {
    QStringList shown;
    for (const auto& [tune, stars] : s.favorites().ratingOverrides) {
        shown << tune + u'=' + QString::number(stars);
    }
    return sorted(shown);
}

QStringList queueIds(AppState& s) {
    QStringList ids;
    for (const auto& block : *s.player().playerQueue) ids << block.id();
    return sorted(ids);
}

QStringList favoriteIds(AppState& s) {
    QStringList ids;
    for (const QString& id : s.favorites().favorites) ids << id;
    return sorted(ids);
}

QStringList learningLevels(AppState& s) {
    QStringList shown;
    for (const auto& [versionId, level] : s.favorites().learningLevels) {
        shown << versionId + u'=' + library::name(level);
    }
    return sorted(shown);
}

/// The practice queue's sets by name, in queue order, the current one marked.
QStringList practiceQueue(AppState& s) {
    QStringList names;
    const PracticeSession& practice = s.practice();
    for (std::size_t i = 0; i < practice.practiceQueue.size(); ++i) {
        names << practice.practiceQueue[i].name() +
                     (static_cast<int>(i) == practice.practiceIndex ? QStringLiteral(" *") : QString());
    }
    return names;
}

QStringList nothingShown(AppState&) { return {}; }

/// Three of the dance tempos ("family=bpm").
QStringList danceTempos(AppState& s) {
    QStringList shown;
    for (const char* family : {"jig", "reel", "slip_jig"}) {
        shown << QString::fromLatin1(family) + u'=' +
                     QString::number(s.settings().danceBpmDefaults.forFamily(QString::fromLatin1(family)));
    }
    return shown;
}

/// The tone balance: its mode, then "program=gain,gain" for each custom gain.
QStringList toneBalance(AppState& s) {
    const performance::ToneBalanceSettings& balance = s.settings().toneBalanceSettings;
    QStringList shown{performance::toneBalanceModeName(balance.mode())};
    for (const auto& [program, gains] : balance.customGains()) {
        QStringList values;
        for (double gain : gains) values << QString::number(gain);
        shown << QString::number(program) + u'=' + values.join(u',');
    }
    return shown;
}

/// A stored tempo table of the current profile with `members` after its header.
QString danceTempoTable(const char* members) {
    return QStringLiteral(R"({"_profile_version":"reelvane_dance_bpm_v78_independent_20261023",)"
                          R"("_product_defaults_revision":2,)") +
           QString::fromLatin1(members) + u'}';
}

QFuture<void> storeAnotherDanceTempo(AppState& s) {
    s.settings().setDefaultDanceBpm(u"slide", 118.0);
    return QtFuture::makeReadyFuture();
}

QFuture<void> storeToneBalanceAgain(AppState& s) {
    s.settings().setToneBalanceSettings(s.settings().toneBalanceSettings);
    return QtFuture::makeReadyFuture();
}

const char* const kCollectionCopies[] = {keys::savedSets, keys::savedLists, keys::profiles,
                                         keys::favorites};

bool isCollectionCopy(const char* key) {
    return std::any_of(std::begin(kCollectionCopies), std::end(kCollectionCopies),
                       [key](const char* copy) { return std::strcmp(copy, key) == 0; });
}

/// A practice workspace record of the current form over `items`, the one at `index` current.
QString workspaceRecord(const std::vector<Json>& items, int index = 0) {
    Json record = Json::object();
    record["schema"] = 2;
    record["name"] = "Practice";
    record["kind"] = "list";
    record["source_list_id"] = nullptr;
    record["index"] = index;
    record["current_set_id"] = nullptr;
    record["position_quarter"] = 0.0;
    record["resume_progress"] = nullptr;
    record["items"] = items;
    return jsonText(record);
}

Json inlineSet(const QString& name, int tune) {
    TradSet::Fields f;
    f.storedName = name;
    f.entries.emplace_back(catalogue()[static_cast<std::size_t>(tune)]);
    Json item = Json::object();
    item["inline_set"] = TradSet(f).toJson();
    return item;
}

struct DamagedList {
    const char* name;
    const char* key;
    /// The damaged value as stored.
    QString stored;
    /// The start finds the user database unusable, so the collections live in the store.
    bool withoutDatabase;
    Shown shown;
    /// What every start shows: the records that read.
    QStringList readable;
    /// The write after the start that stores the key again.
    std::function<QFuture<void>(AppState&)> write;
    /// Other values stored with it.
    std::vector<config::PreferenceChange> more = {};
    /// The stored text goes into the file as the member's own JSON value, not as a text.
    bool inFileAsJson = false;
    /// What the start shows once the database is back, when not `readable`.
    std::optional<QStringList> readableOnceBack = std::nullopt;
};

QFuture<void> persistAll(AppState& s) { return s.persist(); }
QFuture<void> persistPlayer(AppState& s) { return s.player().persistPlayerState(); }

std::vector<DamagedList> damagedLists() {
    const std::vector<Tune> all = catalogue();
    std::vector<Json> tunesWithNumberTitle = importedTunes();
    tunesWithNumberTitle[1] = importedTune(2, 42);
    const std::vector<Json> sets = {savedSet("a", 0), savedSet("b", 1), savedSet("c", 2)};
    const std::vector<Json> lists = {SavedTradList("l1", "One", {"a"}).toJson(),
                                     SavedTradList("l2", "Two", {"a"}).toJson(),
                                     SavedTradList("l3", "Three", {"a"}).toJson()};
    std::vector<Json> profiles;
    for (const char* id : {"p1", "p2", "p3"}) {
        profiles.push_back(set_builder::AccompanimentProfile(id, id, "jig", TradSet()).toJson());
    }
    std::vector<Json> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(testing::playerBlock(QStringLiteral("q%1").arg(i), {all[static_cast<std::size_t>(i)]})
                             .toJson());
    }
    const QString placeholders = QStringLiteral(
        R"([{"catalog_tune_id":"t1","catalog_setting_id":"901"},)"
        R"("catalog_tune_id":"t2","catalog_setting_id":"902"},)"
        R"({"catalog_tune_id":"t3","catalog_setting_id":"903"}])");
    std::vector<Json> fourTunes = importedTunes();
    fourTunes.push_back(importedTune(4, "Tune 4"));
    std::vector<Json> fourSets = sets;
    fourSets.push_back(savedSet("d", 3));
    std::vector<Json> fourBlocks = blocks;
    fourBlocks.push_back(testing::playerBlock(QStringLiteral("q3"), {all[3]}).toJson());
    return {
        {"ImportedTuneCut", keys::userAbc, listText(importedTunes(), 1), false, importedPaths,
         {"user-abc/r1.abc", "user-abc/r3.abc"}, persistAll},
        {"ImportedTuneCutMidway", keys::userAbc, listTextCutMidway(fourTunes, 1), false,
         importedPaths, {"user-abc/r1.abc", "user-abc/r3.abc", "user-abc/r4.abc"}, persistAll},
        {"SetCopyCutMidwayWithoutTheDatabase", keys::savedSets, listTextCutMidway(fourSets, 1),
         true, setIds, {"a", "c", "d"}, persistAll},
        {"PlayerQueueBlockCutMidway", keys::playerQueue, listTextCutMidway(fourBlocks, 1), false,
         queueIds, {"q0", "q2", "q3"}, persistPlayer},
        {"ImportedTuneOfTheWrongType", keys::userAbc, listText(tunesWithNumberTitle), false,
         importedPaths, {"user-abc/r1.abc", "user-abc/r3.abc"}, persistAll},
        {"SharedTunePlaceholderCut", keys::missingCatalog, placeholders, false,
         [](AppState& s) {
             QStringList paths;
             for (const Tune& tune : *s.library().tunes) {
                 if (tune.isMissing()) paths << tune.assetPath();
             }
             return sorted(paths);
         },
         {"missing-catalog/901.abc", "missing-catalog/903.abc"}, persistAll},
        {"SetCopyWithoutTheDatabase", keys::savedSets, listText(sets, 1), true, setIds, {"a", "c"},
         persistAll},
        {"PlayListCopyWithoutTheDatabase", keys::savedLists, listText(lists, 2), true, listIds,
         {"l1", "l2"}, persistAll, {{keys::savedSets, listText(sets)}}},
        {"ProfileCopyWithoutTheDatabase", keys::profiles, listText(profiles, 0), true, profileIds,
         {"p2", "p3"}, persistAll},
        {"RatingOfTheWrongType", keys::ratingOverrides,
         QStringLiteral(R"({"t1":4,"t2":"five","t3":2})"), false, ratings, {"t1=4", "t3=2"},
         persistAll},
        {"PlayerQueueBlockCut", keys::playerQueue, listText(blocks, 1), false, queueIds,
         {"q0", "q2"}, persistPlayer},
        {"PracticeWorkspaceCut", keys::practiceWorkspace, QStringLiteral(R"({"kind":"set",)"),
         false, nothingShown, {}, persistAll},
        {"OpenSetEditorDraftCut", keys::activeSetEditing, QStringLiteral(R"({"initial":{"name")"),
         false, nothingShown, {}, persistAll},
        {"LearningLevelOfTheWrongType", keys::favoriteLearningLevels,
         QStringLiteral(R"({"v1":"learning","v2":7})"), false, nothingShown, {}, persistAll},
        // One lost ':' in the middle member.
        {"RatingMemberCut", keys::ratingOverrides,
         QStringLiteral(R"({"t1":4,"t2"3,"t3":2})"), false, ratings, {"t1=4", "t3=2"},
         persistAll},
        {"LearningLevelMemberCut", keys::favoriteLearningLevels,
         QStringLiteral(R"({"%1":"learned","%2""learning","%3":"learned"})")
             .arg(all[0].id(), all[1].id(), all[2].id()),
         false, learningLevels,
         {all[0].id() + QStringLiteral("=learned"), all[2].id() + QStringLiteral("=learned")},
         persistAll, {{keys::favorites, QStringList{all[0].id(), all[1].id(), all[2].id()}}}},
        {"PracticeSetThatFailsItsCheck", keys::practiceWorkspace,
         workspaceRecord({inlineSet("Reels", 0),
                          Json::parse(R"({"inline_set":{"version":17,"name":"Broken","entries":5}})"),
                          inlineSet("Jigs", 1)},
                         2),
         false, practiceQueue, {"Reels", "Jigs *"}, persistAll},
        {"PracticeItemsOfTheWrongKind", keys::practiceWorkspace,
         QStringLiteral(R"({"schema":2,"name":"Practice","kind":"set","index":0,)"
                        R"("items":{"source_id":"a"}})"),
         false, practiceQueue, {}, persistAll},
        {"PlayListWhoseOnlySetFailsItsCheckWithoutTheDatabase", keys::savedSets,
         QStringLiteral("[%1,%2]")
             .arg(jsonText(sets[0]),
                  QStringLiteral(R"({"id":"b","set":{"version":17,"name":"B","entries":5}})")),
         true, listIds, {"l1", "l2"}, persistAll,
         {{keys::savedLists, listText({SavedTradList("l1", "Only B", {"b"}).toJson(),
                                       SavedTradList("l2", "A", {"a"}).toJson()})}}},
        // The keyed settings: a member's ':' lost, or a member of the wrong kind.
        {"DanceTempoMemberCut", keys::danceDefaultBpms,
         danceTempoTable(R"("jig":112.0,"reel"88.0,"slip_jig":101.0)"), false, danceTempos,
         {"jig=112", "reel=" + QString::number(audio::DanceBpmDefaults::base(u"reel")),
          "slip_jig=101"},
         storeAnotherDanceTempo, {{keys::danceTempoPreset, QStringLiteral("custom")}}},
        {"DanceTempoOfTheWrongType", keys::danceDefaultBpms,
         danceTempoTable(R"("jig":112.0,"reel":"fast","slip_jig":101.0)"), false, danceTempos,
         {"jig=112", "reel=" + QString::number(audio::DanceBpmDefaults::base(u"reel")),
          "slip_jig=101"},
         storeAnotherDanceTempo, {{keys::danceTempoPreset, QStringLiteral("custom")}}},
        {"ToneBalanceCut", keys::toneBalance,
         QStringLiteral(R"({"mode":"custom","custom_gains":{"0":[1.5,-2.0],"24":[0.5)"), false,
         toneBalance, {"custom", "0=1.5,-2"}, storeToneBalanceAgain},
        {"ToneBalanceGainOfTheWrongType", keys::toneBalance,
         QStringLiteral(R"({"mode":"custom","custom_gains":{"0":[1.5,-2.0],"24":"loud"}})"), false,
         toneBalance, {"custom", "0=1.5,-2"}, storeToneBalanceAgain},
        {"FavouritesCopyWithANumberWithoutTheDatabase", keys::favorites,
         QStringLiteral(R"(["%1",42,"%2"])").arg(all[0].id(), all[2].id()), true, favoriteIds,
         sorted({all[0].id(), all[2].id()}), persistAll, {}, true},
    };
}

class DamagedStoredLists : public ::testing::TestWithParam<DamagedList> {
public:
    QTemporaryDir folder;

    QString preferences() const { return folder.filePath(ProgramStart::preferenceFile); }
    /// The files the store kept aside for `key`.
    QStringList keptAside(const char* key) const {
        return QDir(folder.path())
            .entryList({QString::fromLatin1(ProgramStart::preferenceFile) + u'.' +
                        QString::fromLatin1(key) + QStringLiteral(".corrupt-*")},
                       QDir::Files);
    }
    QByteArray read(const QString& name) const {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    std::unique_ptr<ProgramStart> start() {
        auto program = std::make_unique<ProgramStart>(folder.path(), catalogue());
        EXPECT_TRUE(program->load());
        EXPECT_FALSE(program->state().health().loadError.has_value());
        return program;
    }
};

TEST_P(DamagedStoredLists, KeepEveryReadableRecordAndTheTextAsideAndTellTheUser) {
    const DamagedList& c = GetParam();
    {
        config::JsonPreferenceStore store(preferences());
        std::vector<config::PreferenceChange> changes = c.more;
        changes.insert(changes.end(), {{keys::databaseDemoSetsInstalled, true},
                                       {keys::popularTop10Favorites, true},
                                       {keys::primaryPulseCompleted, true},
                                       {QString::fromLatin1(c.key), c.stored}});
        ASSERT_TRUE(store.commit(changes));
    }
    if (c.inFileAsJson) {
        QFile file(preferences());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Json document = json::parse(QString::fromUtf8(file.readAll()));
        file.close();
        document[c.key] = json::parse(c.stored);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json::dump(document)));
    }
    if (c.withoutDatabase) {
        // A database of a newer release: this one leaves it alone and keeps the copies.
        sqlite::Connection db(folder.filePath(QStringLiteral("reelvane.sqlite3")), "test",
                              sqlite::Access::readWriteCreate);
        db.execute("PRAGMA user_version = 99");
    }
    {
        auto program = start();
        AppState& s = program->state();
        EXPECT_EQ(s.context().databaseAvailable(), !c.withoutDatabase);
        EXPECT_EQ(c.shown(s), c.readable);
        const QStringList kept = keptAside(c.key);
        ASSERT_EQ(kept.size(), 1) << "nothing kept aside";
        EXPECT_EQ(read(kept.front()), c.stored.toUtf8());
        const QString path = folder.filePath(kept.front());
        const auto told = std::find_if(program->warnings().begin(), program->warnings().end(),
                                       [&path](const QString& warning) { return warning.contains(path); });
        ASSERT_NE(told, program->warnings().end()) << program->warnings().join(u'\n').toStdString();
        // It names its list, not records in general.
        EXPECT_FALSE(told->contains(QStringLiteral("条已保存的记录"))) << told->toStdString();
        // The next write stores the list again, without the damage and with every record.
        ASSERT_TRUE(waitFor(c.write(s)));
        ASSERT_TRUE(waitFor(s.flushPersistence()));
        EXPECT_FALSE(s.health().saveError.has_value());
    }
    auto again = start();
    EXPECT_EQ(c.shown(again->state()), c.readable);
    const QStringList kept = keptAside(c.key);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read(kept.front()), c.stored.toUtf8());
    if (!c.withoutDatabase) return;
    again.reset();
    // The database is back (a new one: these starts never moved the collections into one).
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(folder.filePath(QStringLiteral("reelvane.sqlite3") + QLatin1String(suffix)));
    }
    auto back = start();
    EXPECT_TRUE(back->state().context().databaseAvailable());
    EXPECT_EQ(c.shown(back->state()), c.readableOnceBack.value_or(c.readable));
    EXPECT_EQ(keptAside(c.key), kept);
    // What the copies could not give the database is told again, with where it is.
    if (isCollectionCopy(c.key)) {
        const QString path = folder.filePath(kept.front());
        EXPECT_TRUE(std::any_of(back->warnings().begin(), back->warnings().end(),
                                [&path](const QString& warning) { return warning.contains(path); }))
            << back->warnings().join(u'\n').toStdString();
    }
}

// A start without the user database reads the saved sets from their copies, which need not
// hold every set: a practice item whose set is not among them is kept, in its place, and the
// workspace is never written emptied; once the database is back the whole queue returns.
TEST(PracticeWorkspaceWithoutTheDatabase, KeepsTheItemsOfSavedSetsItCannotLookUp) {
    const struct {
        const char* name;
        QString record;
        QStringList whole;
        QStringList withoutTheDatabase;
    } cases[] = {
        {"savedAndUnsaved",
         workspaceRecord({Json::parse(R"({"source_id":"a"})"), inlineSet("Jigs", 1)}, 1),
         {"Set a", "Jigs *"}, {"Jigs *"}},
        {"savedAfterTheCurrent",
         workspaceRecord({inlineSet("Jigs", 1), Json::parse(R"({"source_id":"a"})")}, 0),
         {"Jigs *", "Set a"}, {"Jigs *"}},
        {"savedOnly", workspaceRecord({Json::parse(R"({"source_id":"a"})")}), {"Set a *"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString preferences = folder.filePath(ProgramStart::preferenceFile);
        const QString database = folder.filePath(QStringLiteral("reelvane.sqlite3"));
        {
            // The set moves into the database at the first start.
            config::JsonPreferenceStore store(preferences);
            ASSERT_TRUE(store.commit({{keys::databaseDemoSetsInstalled, true},
                                      {keys::popularTop10Favorites, true},
                                      {keys::primaryPulseCompleted, true},
                                      {keys::savedSets, listText({savedSet("a", 0)})},
                                      {keys::practiceWorkspace, c.record}}));
        }
        const auto startOver = [&] {
            auto program = std::make_unique<ProgramStart>(folder.path(), catalogue());
            EXPECT_TRUE(program->load());
            return program;
        };
        {
            auto program = startOver();
            ASSERT_TRUE(program->state().context().databaseAvailable());
            EXPECT_EQ(practiceQueue(program->state()), c.whole);
            ASSERT_TRUE(program->persist());
        }
        {
            // The copies of the collections are older than the set.
            config::JsonPreferenceStore store(preferences);
            ASSERT_TRUE(store.commit({{keys::savedSets, QStringLiteral("[]")}}));
            sqlite::Connection db(database, "test", sqlite::Access::readWriteCreate);
            db.execute("PRAGMA user_version = 99");
        }
        for (int away = 0; away < 2; ++away) {
            auto program = startOver();
            AppState& s = program->state();
            ASSERT_FALSE(s.context().databaseAvailable());
            EXPECT_EQ(practiceQueue(s), c.withoutTheDatabase);
            EXPECT_FALSE(s.health().warnings().contains(QString::fromUtf16(deletedWorkspaceSet)))
                << s.health().warnings().join(u'\n').toStdString();
            ASSERT_TRUE(waitFor(s.persist()));
            ASSERT_TRUE(waitFor(s.flushPersistence()));
            // The stored record still names the set.
            const std::optional<QString> stored =
                program->store().getString(QString::fromLatin1(keys::practiceWorkspace));
            ASSERT_TRUE(stored);
            EXPECT_TRUE(stored->contains(QStringLiteral(R"("source_id":"a")"))) << stored->toStdString();
        }
        {
            sqlite::Connection db(database, "test", sqlite::Access::readWriteCreate);
            db.execute("PRAGMA user_version = 2");
        }
        auto back = startOver();
        ASSERT_TRUE(back->state().context().databaseAvailable());
        EXPECT_EQ(practiceQueue(back->state()), c.whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, DamagedStoredLists, ::testing::ValuesIn(damagedLists()),
                         [](const ::testing::TestParamInfo<DamagedList>& info) {
                             return std::string(info.param.name);
                         });

// Someone who can write the data folder plants links at every name the side file of a damaged
// list may take in the next seconds: the start neither writes through them nor replaces them,
// keeps the damaged text in a file of its own and names that file.
TEST(UnreadStoredValues, AreNeverKeptThroughALinkAtTheSideFileName) {
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("mine.txt"));
    {
        QFile mine(target);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("my own file");
    }
    const QString damaged = QStringLiteral(R"({"t1":4,"t2"3,"t3":2})");
    {
        config::JsonPreferenceStore store(folder.filePath(ProgramStart::preferenceFile));
        ASSERT_TRUE(store.commit({{keys::databaseDemoSetsInstalled, true},
                                  {keys::popularTop10Favorites, true},
                                  {keys::primaryPulseCompleted, true},
                                  {keys::ratingOverrides, damaged}}));
    }
    const QString prefix = folder.filePath(ProgramStart::preferenceFile) +
                           QStringLiteral(".library.rating_overrides.v1.corrupt-");
    const QDateTime from = QDateTime::currentDateTimeUtc();
    for (qint64 ms = 0; ms < 10'000; ++ms) {
        const QString name = prefix + from.addMSecs(ms).toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
    }
    auto program = std::make_unique<ProgramStart>(folder.path(), catalogue());
    ASSERT_TRUE(program->load());
    EXPECT_EQ(ratings(program->state()), (QStringList{"t1=4", "t3=2"}));
    const QStringList kept =
        QDir(folder.path())
            .entryList({QFileInfo(prefix).fileName() + u'*'}, QDir::Files | QDir::NoSymLinks);
    ASSERT_EQ(kept.size(), 1);
    const QString side = folder.filePath(kept.front());
    QFile sideFile(side);
    ASSERT_TRUE(sideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(sideFile.readAll(), damaged.toUtf8());
    EXPECT_TRUE(std::any_of(program->warnings().begin(), program->warnings().end(),
                            [&side](const QString& warning) { return warning.contains(side); }))
        << program->warnings().join(u'\n').toStdString();
    QFile mine(target);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "my own file");
    int links = 0;
    for (const QFileInfo& entry : QDir(folder.path()).entryInfoList(
             {QFileInfo(prefix).fileName() + u'*'}, QDir::Files | QDir::System)) {
        links += entry.isSymLink() && entry.symLinkTarget() == target;
    }
    EXPECT_EQ(links, 10'000) << "every link stays";
}

// The store's rule: a value its reader could not read whole is kept aside before a change
// replaces it; while it cannot be kept, that change is refused and the value stays.
TEST(UnreadStoredValues, AreNeverReplacedBeforeTheyAreKeptAside) {
    config::InMemoryPreferenceStore store;
    const QString key = QString::fromLatin1(keys::userAbc);
    const QString damaged = QStringLiteral(R"([{"a":1},"b":2}])");
    ASSERT_TRUE(store.set(key, damaged));
    store.setRefuseWrites(true);
    EXPECT_FALSE(store.keepUnread(key, damaged).has_value());
    store.setRefuseWrites(false);
    // Other keys change as before.
    EXPECT_TRUE(store.set(QStringLiteral("other"), true));
    // The first change of the key keeps the text first, then replaces it.
    EXPECT_TRUE(store.commit({{key, QStringLiteral("[]")}}));
    ASSERT_EQ(store.keptAside().size(), 1);
    EXPECT_EQ(store.keptAside().first(), damaged);
    EXPECT_EQ(store.getString(key), QStringLiteral("[]"));
}

// Records are read one by one: what parses on its own is a record, a damaged stretch counts
// once however it broke.
TEST(UnreadStoredValues, AListIsReadRecordByRecord) {
    const struct {
        const char* text;
        std::vector<const char*> records;
        int unreadable;
    } cases[] = {
        {R"([{"a":1},{"b":2}])", {R"({"a":1})", R"({"b":2})"}, 0},
        {R"([{"a":1},"t":"x","u":"y"},{"b":2}])", {R"({"a":1})", R"({"b":2})"}, 1},
        // A record cut short where the next begins.
        {R"([{"a":1,"s":"x",{"b":[1,{"c":2}]},{"d":3}])",
         {R"({"b":[1,{"c":2}]})", R"({"d":3})"}, 1},
        {R"([{"a":"],}{"},{"b":2} junk)", {R"({"a":"],}{"})"}, 1},
        // A record cut off inside a text, the next one following: only the cut one is lost.
        {R"([{"a":1},{"s":"ab,{"b":"x"},{"c":"y,z"}])", {R"({"a":1})", R"({"b":"x"})", R"({"c":"y,z"})"}, 1},
        {R"(["a","b,"c","d"])", {R"("a")", R"("c")", R"("d")"}, 1},
        {R"([{"a":1},)", {R"({"a":1})"}, 0},
        {R"({"not":"a list"})", {}, 1},
        {R"(not json)", {}, 1},
        {"  ", {}, 0},
    };
    for (const auto& c : cases) {
        const StoredRecordList read = readStoredRecordList(std::string_view(c.text));
        std::vector<std::string> texts;
        for (const Json& record : read.records) texts.push_back(json::dumpCompact(record));
        EXPECT_EQ(texts, std::vector<std::string>(c.records.begin(), c.records.end())) << c.text;
        EXPECT_EQ(read.unreadable, c.unreadable) << c.text;
    }
}

}  // namespace
}  // namespace reelvane::state::damaged_stored_lists_tests
