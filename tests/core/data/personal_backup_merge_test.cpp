/*
 * Checks what planPersonalBackup makes of a backup's JSON and a snapshot of the user's current
 * data: a preview with counts, the collection rows to add and the preferences to write.
 * CurrentData builds the current side. The backup side comes from a JSON fixture, often altered by
 * the test, or from backupDataOf, which writes a snapshot out as a backup. A table of rows damages
 * the fixture and expects either a thrown message or a record left out. The planning tests then
 * cover ids already taken, equal content under other ids, and scores matched by text or by hash.
 * The last test covers the key text made from JSON content.
 */
#include "core/data/personal_backup_merge.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "reelvane_test_paths.h"
#include "support/state/library_tunes.h"

namespace reelvane::data {
namespace {

using json::Json;
using library::Tune;
using set_builder::TradSet;
namespace keys = config::keys;

// The shape of an id the merge makes itself, 32 lowercase hex digits and nothing else, unlike
// readable ids such as "cur-set".
const QRegularExpression kMergeId(QStringLiteral("^[0-9a-f]{32}$"));

// A fixture that cannot be opened gives an empty object, so the tests then run on a backup without
// sections. A file that opens but has no "data" member makes at() throw.
Json fixtureData() {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR "/backup/small_backup.json"));
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    return json::parse(file.readAll().toStdString()).at("data");
}

std::string text(const QString& value) { return value.toStdString(); }

/// An imported score as the state keeps it: compiled from its record, with the record's own
/// text; typed in by the user, so without a stored hash.
Tune compiledScore(const QString& path, const QString& abc) {
    // The descriptive fields are the same for every score, whatever its text says: the jig of
    // CurrentData is also recorded as a polka in G. Only the path and the text tell these records
    // apart.
    Json record = {{"asset_path", text(path)}, {"abc", text(abc)},   {"title", "Polka"},
                   {"rhythm", "polka"},        {"meter", "2/4"},     {"key", "G"},
                   {"abc_hash", ""},           {"reference_number", "1"}};
    // The given text is put back after the compile, so the line ends and trailing blanks that
    // ScoresMatchByNormalisedText passes in are still there when the plan compares them.
    return library::UserAbcImport::compileStoredRecord(record).tune().copyWith({.abc = abc});
}

// Must equal the fixture's score once normalised, since ScoresMatchByNormalisedText expects that
// score to be found as already there.
const QString kPolkaAbc = QStringLiteral("X:1\nT:Polka\nM:2/4\nL:1/8\nK:G\nGABc dBAG|\n");

/// A user with two catalogue tunes, one imported score, a profile, a saved set and list
/// using them, a queue block, favourites, a level and a rating.
struct CurrentData {
    // The order matters, because snapshot() and the tests refer to these by index: 0 is a learned
    // favourite, 1 has the rating, and 2 is the imported score and a favourite. Tests add further
    // tunes behind them.
    std::vector<Tune> tunes{
        state::testing::catalogueVersion(QStringLiteral("Tune 1"), "t1", "s1"),
        state::testing::catalogueVersion(QStringLiteral("Tune 2"), "t2", "s2"),
        compiledScore(QStringLiteral("user-abc/jig.abc"),
                      QStringLiteral("X:1\nT:Jig\nM:6/8\nL:1/8\nK:D\nDFA dAF|\n"))};

    // Builds the set through its JSON form, with the callback looking up each entry in `tunes`.
    // The path "library-db/t1/s1.abc" with x "1" finds the tune whose id is
    // "library-db/t1/s1.abc::x=1". A path that no tune has yields an empty optional, so a tune
    // must be in `tunes` before a set can name it.
    TradSet set(std::initializer_list<const char*> paths, const char* profile = nullptr) const {
        Json entries = Json::array();
        for (const char* path : paths) {
            entries.push_back({{"path", path}, {"abc_index", 0}, {"reference_number", "1"}});
        }
        Json object = {{"name", "Set"}, {"entries", entries}};
        // Without a profile the key is left out, not written as null.
        if (profile != nullptr) object["profile_id"] = profile;
        return TradSet::fromJson(object, [this](const QString& path, int, const QString& x) {
            for (const Tune& tune : tunes) {
                // Path and reference number alone decide the match; the index that the callback
                // receives between them is ignored.
                if (tune.id() == path + QStringLiteral("::x=") + x) return std::optional(tune);
            }
            return std::optional<Tune>();
        });
    }

    // The tunes are copied into a new shared vector on each call, so later changes to `tunes` do
    // not reach a snapshot taken earlier. A test that adds or removes a tune has to take a new
    // snapshot or replace its `tunes`.
    PersonalDataSnapshot snapshot() const {
        PersonalDataSnapshot s;
        s.tunes = std::make_shared<const std::vector<Tune>>(tunes);
        s.favorites = {tunes[0].id(), tunes[2].id()};
        s.learningLevels = {{tunes[0].id(), library::FavoriteLearningLevel::learned}};
        s.ratings = {{tunes[1].id(), 2}};
        // The records refer to each other by id: "cur-set" uses "cur-prof", "cur-list" names
        // "cur-set", and the queue block gives "cur-set" as its source. Renaming one means
        // changing the others too.
        s.profiles = {set_builder::AccompanimentProfile::fromJson({{"id", "cur-prof"},
                                                                   {"name", "Loud"},
                                                                   {"rhythm", "jig"},
                                                                   {"settings", Json::object()}})};
        s.savedSets = {set_builder::SavedTradSet(
            QStringLiteral("cur-set"),
            set({"library-db/t1/s1.abc", "user-abc/jig.abc"}, "cur-prof"))};
        s.savedLists = {set_builder::SavedTradList(QStringLiteral("cur-list"),
                                                   QStringLiteral("Night"), {"cur-set"})};
        player::PlayerQueueBlock::Fields block;
        block.id = QStringLiteral("cur-block");
        block.sourceType = player::PlayerSourceType::set;
        // The block carries a set of its own with the second tune, while "cur-set", its source,
        // holds the first tune and the jig.
        block.set = set({"library-db/t2/s2.abc"});
        block.sourceSetId = QStringLiteral("cur-set");
        s.queue = {player::PlayerQueueBlock(block)};
        s.playerState = QStringLiteral(R"({"repeat_mode":"sequential","volume":0.5})");
        return s;
    }
};

/// A backup of `s` as an export writes one: every section, catalogue references for the
/// catalogue tunes.
Json backupDataOf(const PersonalDataSnapshot& s) {
    // Takes any range of records that have toJson(). Starting from an array makes an empty section
    // [] instead of null.
    auto list = [](const auto& records) {
        Json out = Json::array();
        for (const auto& record : records) out.push_back(record.toJson());
        return out;
    };
    Json data = Json::object();
    data["favorites"] = Json::array();
    for (const QString& id : s.favorites) data["favorites"].push_back(text(id));
    data["learning_levels"] = Json::object();
    for (const auto& [id, level] : s.learningLevels) {
        data["learning_levels"][text(id)] = text(library::name(level));
    }
    data["ratings"] = Json::object();
    for (const auto& [id, rating] : s.ratings) data["ratings"][text(id)] = rating;
    data["sets"] = list(s.savedSets);
    data["lists"] = list(s.savedLists);
    data["profiles"] = list(s.profiles);
    data["player_queue"] = list(s.queue);
    // Left empty, so a plan made from this backup reports no settings.
    data["settings"] = Json::object();
    data["user_scores"] = Json::array();
    data["catalog_references"] = Json::object();
    for (const Tune& tune : *s.tunes) {
        // The path decides how a tune travels. A score under user-abc/ goes in as its full stored
        // record; any other tune goes in as a reference, and both of its catalogue ids are
        // dereferenced, so a tune outside that folder must have them set.
        if (tune.assetPath().startsWith(u"user-abc/")) {
            data["user_scores"].push_back(library::UserAbcImport::storedRecord(tune));
        } else {
            data["catalog_references"][text(tune.id())] = {
                {"catalog_setting_id", text(*tune.catalogSettingId())},
                {"catalog_tune_id", text(*tune.catalogTuneId())},
                {"title", text(tune.title())},
                {"rhythm", text(tune.rhythm())},
                {"key", text(tune.key())},
                {"abc_hash", text(tune.abcHash())},
                {"x", text(tune.referenceNumber())}};
        }
    }
    return data;
}

// A backup refused as a whole leaves here as a ReelVaneError, whether the constructor or the
// planning raises it.
PersonalBackupPlan plan(const Json& data, const PersonalDataSnapshot& current) {
    return planPersonalBackup(PersonalBackup(data), current);
}

// Null means that the key is absent or that its change carries no value. A result points into
// `changes`, so it must not outlive that vector.
const config::PreferenceValue* preferenceIn(const std::vector<config::PreferenceChange>& changes,
                                            const char* key) {
    for (const auto& [name, value] : changes) {
        if (name == QLatin1String(key) && value) return &*value;
    }
    return nullptr;
}

// A missing preference gives JSON null, whose size is 0, so the size checks in the tests fail on
// it. A preference that is not text makes std::get throw.
Json jsonPreference(const std::vector<config::PreferenceChange>& changes, const char* key) {
    const config::PreferenceValue* value = preferenceIn(changes, key);
    return value == nullptr ? Json() : json::parse(std::get<QString>(*value));
}

// ---- Section rules ----

/// What a broken rule costs: the whole backup, or only the record that breaks it.
enum class Cost { backup, record };

// `change` gets a freshly read fixture for each row, so rows cannot influence one another.
// `message` is compared in full. A row that costs only a record has to say so, as `cost` defaults
// to the whole backup.
struct RuleRow {
    const char* name;
    std::function<void(Json& data)> change;
    const char* message;
    Cost cost = Cost::backup;
};

class PersonalBackupSectionRules : public testing::TestWithParam<RuleRow> {};

TEST_P(PersonalBackupSectionRules, FirstFaultDecides) {
    Json data = fixtureData();
    GetParam().change(data);
    const PersonalDataSnapshot current = CurrentData().snapshot();
    if (GetParam().cost == Cost::record) {
        // The record is left out, named with its rule; the rest merges.
        const PersonalBackupPlan result = plan(data, current);
        // front() needs an entry, so the test has to end here if nothing was left out.
        ASSERT_FALSE(result.preview.leftOut.empty());
        EXPECT_EQ(result.preview.leftOut.front().reason, QString::fromUtf8(GetParam().message));
        // The counts are the new records, then those already there. The fixture's one score is new
        // to the current data, so {1, 0} shows that a refused set, list, profile or queue block
        // does not stop the scores.
        EXPECT_EQ(result.preview.scoreCounts, (BackupMergeCounts{1, 0}));
        return;
    }
    try {
        plan(data, current);
        // FAIL() returns from the test, so a plan that goes through is not taken for a refusal.
        FAIL() << "planned";
    } catch (const ReelVaneError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

/// `count` empty objects: items that every section refuses.
Json junkItems(std::size_t count) {
    Json items = Json::array();
    for (std::size_t i = 0; i < count; ++i) items.push_back(Json::object());
    return items;
}

// The header has 15 characters (4 + 7 + 4 with the line ends), which makes the whole text 262145,
// one more than 2^18. A change to the header must change the 15 as well.
const std::string kLongAbc = "X:1\nT:Long\nK:G\n" + std::string(262145 - 15, 'G');

// Rows that index [0] need the fixture to hold at least one set, list, profile, queue block and
// score. The rows marked Cost::record concern single sets, lists, profiles or queue blocks; faults
// in favourites, ratings, scores, catalogue references or settings refuse the whole backup. An
// empty or numeric set id is reported in the same words as a repeated one. A list may name only
// sets of the backup itself: "cur-set" exists in the current data and is refused all the same.
const RuleRow kRuleRows[] = {
    {"NoFavorites", [](Json& d) { d.erase("favorites"); }, "Invalid favorites."},
    {"FavoriteNotText", [](Json& d) { d["favorites"].push_back(7); }, "Invalid favorites."},
    {"EmptySetId", [](Json& d) { d["sets"][0]["id"] = ""; }, "Duplicate set ID.", Cost::record},
    {"RepeatedSetId", [](Json& d) { d["sets"].push_back(d["sets"][0]); }, "Duplicate set ID.", Cost::record},
    {"NumberAsSetId", [](Json& d) { d["sets"][0]["id"] = 12; }, "Duplicate set ID.", Cost::record},
    {"TextAsEntries", [](Json& d) { d["sets"][0]["set"]["entries"] = "x"; },
     "Invalid set entries.", Cost::record},
    {"NoEntries", [](Json& d) { d["sets"][0]["set"]["entries"] = Json::array(); },
     "Invalid set entries.", Cost::record},
    {"ListNamesCurrentSetOnly", [](Json& d) { d["lists"][0]["set_ids"] = {"cur-set"}; },
     "Invalid setlist reference.", Cost::record},
    {"ListWithoutSets", [](Json& d) { d["lists"][0]["set_ids"] = Json::array(); },
     "Invalid setlist reference.", Cost::record},
    {"RatingSix", [](Json& d) { d["ratings"]["x"] = 6; }, "Invalid rating."},
    {"RatingMinusOne", [](Json& d) { d["ratings"]["x"] = -1; }, "Invalid rating."},
    {"RatingFraction", [](Json& d) { d["ratings"]["x"] = 4.5; }, "Invalid rating."},
    // The long record follows one that cannot compile: the check runs before any compile.
    {"AbcOverLimit",
     [](Json& d) {
         // Each copy gets a path of its own, because a repeated path is refused with the same
         // message and would hide which rule took effect.
         Json broken = d["user_scores"][0];
         broken["asset_path"] = "user-abc/broken.abc";
         broken["abc"] = "not abc";
         Json longRecord = d["user_scores"][0];
         longRecord["asset_path"] = "user-abc/long.abc";
         longRecord["abc"] = kLongAbc;
         d["user_scores"] = {broken, longRecord};
     },
     "Invalid ABC record."},
    {"PathLeavesFolder", [](Json& d) { d["user_scores"][0]["asset_path"] = "user-abc/../x.abc"; },
     "Invalid ABC record."},
    {"RepeatedPath", [](Json& d) { d["user_scores"].push_back(d["user_scores"][0]); },
     "Invalid ABC record."},
    {"SettingIdLeavesFolder",
     [](Json& d) {
         // The key keeps its ordinary path and only the id inside the reference changes, so the
         // check has to look at the value.
         d["catalog_references"]["library-db/t9/s9.abc::x=1"]["catalog_setting_id"] = "../x";
     },
     "Invalid catalogue reference."},
    {"CountInAsText", [](Json& d) { d["settings"]["count_in"] = "2"; },
     "Invalid setting count_in."},
    {"EqualizerNotMap", [](Json& d) { d["settings"]["equalizer"] = "flat"; },
     "Invalid setting equalizer."},
    {"UnknownSetProfile", [](Json& d) { d["sets"][0]["set"]["profile_id"] = "nobody"; },
     "Invalid set profile.", Cost::record},
    {"RepeatedProfileId", [](Json& d) { d["profiles"].push_back(d["profiles"][0]); },
     "Duplicate profile ID.", Cost::record},
    {"RepeatedQueueId", [](Json& d) { d["player_queue"].push_back(d["player_queue"][0]); },
     "Duplicate queue ID.", Cost::record},
    // Past the counts, refused before any item is read (these items would fail their rules);
    // at the counts, the items' own rules decide.
    {"SetsPastTheCount", [](Json& d) { d["sets"] = junkItems(PersonalBackupLimits::maxSets + 1); },
     "The backup holds too many sets."},
    {"SetsAtTheCount", [](Json& d) { d["sets"] = junkItems(PersonalBackupLimits::maxSets); },
     "Duplicate set ID.", Cost::record},
    {"ListsPastTheCount",
     [](Json& d) { d["lists"] = junkItems(PersonalBackupLimits::maxLists + 1); },
     "The backup holds too many setlists."},
    {"ScoresPastTheCount",
     [](Json& d) { d["user_scores"] = junkItems(PersonalBackupLimits::maxScores + 1); },
     "The backup holds too many scores."},
    {"ScoresAtTheCount",
     [](Json& d) { d["user_scores"] = junkItems(PersonalBackupLimits::maxScores); },
     "Invalid ABC record."},
    // Both the profiles and the favourites are broken: the profiles are read first.
    {"EarlierSectionDecides",
     [](Json& d) {
         // If the favourites were read first, the message would be "Invalid favorites.".
         d["profiles"] = "none";
         d.erase("favorites");
     },
     "Invalid profiles."},
};
INSTANTIATE_TEST_SUITE_P(Rows, PersonalBackupSectionRules, testing::ValuesIn(kRuleRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The queue and the modes may be absent, whereas a backup without favourites is refused (row
// NoFavorites).
TEST(PersonalBackupPlanning, BackupWithoutQueueOrModesMerges) {
    Json data = fixtureData();
    data.erase("player_queue");
    data.erase("player_modes");
    data["settings"] = Json::object();
    const PersonalBackupPlan result = plan(data, CurrentData().snapshot());
    // preferenceIn gives null for a change without a value too, so this says only that no new
    // queue is written.
    EXPECT_EQ(preferenceIn(result.collectionPreferences, keys::playerQueue), nullptr);
    EXPECT_TRUE(result.settingPreferences.empty());
    EXPECT_FALSE(result.preview.hasSettings);
    EXPECT_TRUE(result.preview.hasChanges);
}

// ---- Planning ----

TEST(PersonalBackupPlanning, BackupOfCurrentDataAddsNothing) {
    const PersonalDataSnapshot current = CurrentData().snapshot();
    const PersonalBackupPlan result = plan(backupDataOf(current), current);
    const PersonalBackupPreview& preview = result.preview;
    EXPECT_EQ(preview.newFavorites, 0);
    EXPECT_EQ(preview.newProfiles, 0);
    EXPECT_EQ(preview.missingCatalogReferences, 0);
    EXPECT_EQ(preview.setCounts, (BackupMergeCounts{0, 1}));
    EXPECT_EQ(preview.listCounts, (BackupMergeCounts{0, 1}));
    EXPECT_EQ(preview.scoreCounts, (BackupMergeCounts{0, 1}));
    EXPECT_FALSE(preview.hasChanges);
    EXPECT_FALSE(preview.hasSettings);
    // The planned snapshot holds what the backup adds, not the merged whole, so it is empty
    // although the current data has favourites and a set.
    EXPECT_TRUE(result.snapshot.favorites().empty());
    EXPECT_TRUE(result.snapshot.savedSets().empty());
    // The queue is written even when nothing changes. The backup's block is recognised as the
    // current one, so there is one block and not two.
    EXPECT_EQ(jsonPreference(result.collectionPreferences, keys::playerQueue).size(), 1u);
}

TEST(PersonalBackupPlanning, FixtureMergesIntoOtherData) {
    Json data = fixtureData();
    // An extra key, looked for again in the stored placeholder below.
    data["catalog_references"]["library-db/t9/s9.abc::x=1"]["note"] = std::string(1000, 'n');
    const PersonalBackupPlan result = plan(data, CurrentData().snapshot());
    const PersonalBackupPreview& preview = result.preview;
    EXPECT_EQ(preview.newFavorites, 2);  // the score and the lost reel; Tune 1 is one already
    EXPECT_EQ(preview.newProfiles, 1);
    // The lost reel is a favourite, rated and in a set: one missing reference.
    EXPECT_EQ(preview.missingCatalogReferences, 1);
    EXPECT_EQ(preview.setCounts, (BackupMergeCounts{1, 0}));
    EXPECT_EQ(preview.listCounts, (BackupMergeCounts{1, 0}));
    EXPECT_EQ(preview.scoreCounts, (BackupMergeCounts{1, 0}));
    EXPECT_TRUE(preview.hasChanges);
    EXPECT_TRUE(preview.hasSettings);
    // The score keeps its id, while the lost reel moves from "library-db/t9/s9.abc" to
    // "missing-catalog/s9.abc". Tune 1 is not listed, as only additions are.
    EXPECT_EQ(result.snapshot.favorites(),
              (std::vector<QString>{"user-abc/polka.abc::x=1", "missing-catalog/s9.abc::x=1"}));

    // Pins the order of the changes: scores and placeholders come before the ratings, levels and
    // queue that refer to tunes.
    std::vector<QString> order;
    for (const auto& [key, value] : result.collectionPreferences) order.push_back(key);
    EXPECT_EQ(order,
              (std::vector<QString>{keys::userAbc, keys::missingCatalog, keys::ratingOverrides,
                                    keys::favoriteLearningLevels, keys::playerQueue}));
    const Json placeholders = jsonPreference(result.collectionPreferences, keys::missingCatalog);
    ASSERT_EQ(placeholders.size(), 1u);
    EXPECT_EQ(placeholders[0]["catalog_setting_id"], "s9");
    EXPECT_FALSE(placeholders[0].contains("note"));  // only the reference's own keys are stored
    // The level of a favourite is taken; an unknown level name is not.
    EXPECT_EQ(jsonPreference(result.collectionPreferences, keys::favoriteLearningLevels),
              Json::parse(R"({"library-db/t1/s1.abc::x=1":"learned"})"));

    const Json queue = jsonPreference(result.collectionPreferences, keys::playerQueue);
    ASSERT_EQ(queue.size(), 2u);
    // Index 0 is the current block, with the backup's block appended behind it. Its source is
    // still "set-a", because that id was free in the current data.
    EXPECT_EQ(queue[1]["source_set_id"], "set-a");
    EXPECT_TRUE(queue[1]["source_list_id"].is_null());
    EXPECT_FALSE(queue[1]["set"].contains("profile_id"));

    const auto& settings = result.settingPreferences;
    // Each setting arrives in the type of its preference: an integer, a bool or plain text here,
    // and text holding JSON for the structured ones below.
    EXPECT_EQ(std::get<std::int64_t>(*preferenceIn(settings, keys::countInBars)), 2);
    EXPECT_TRUE(std::get<bool>(*preferenceIn(settings, keys::metronomeEnabled)));
    EXPECT_EQ(std::get<QString>(*preferenceIn(settings, keys::language)), u"en");
    EXPECT_EQ(jsonPreference(settings, keys::defaults)["profile_id"], "prof-a");
    // The player state is merged, not replaced. CurrentData has "sequential", volume 0.5 and no
    // order mode; the volume stays, the repeat mode is replaced and the order mode is added.
    EXPECT_EQ(
        jsonPreference(settings, keys::playerState),
        Json::parse(R"({"repeat_mode":"repeatQueue","volume":0.5,"order_mode":"shuffleSets"})"));
    EXPECT_EQ(settings.size(), 6u);  // the retired key is not one of the table
}

TEST(PersonalBackupPlanning, ExistingRatingStays) {
    CurrentData data;
    PersonalDataSnapshot current = data.snapshot();
    // Replaces the snapshot's rating of Tune 2, so Tune 1 is the only tune rated on the current
    // side.
    current.ratings = {{data.tunes[0].id(), 2}};
    const PersonalBackupPlan result = plan(fixtureData(), current);
    const Json ratings = jsonPreference(result.collectionPreferences, keys::ratingOverrides);
    EXPECT_EQ(ratings["library-db/t1/s1.abc::x=1"], 2);
    // The lost reel's rating is stored under its placeholder id, not under the library-db id of
    // the backup.
    EXPECT_EQ(ratings["missing-catalog/s9.abc::x=1"], 3);
}

TEST(PersonalBackupPlanning, TakenIdWithOtherContentGetsStableNewId) {
    PersonalDataSnapshot current = CurrentData().snapshot();
    // Takes the id "set-a" for a set with other content before the fixture brings its own "set-a".
    current.savedSets.emplace_back(QStringLiteral("set-a"),
                                   CurrentData().set({"library-db/t2/s2.abc"}));
    const PersonalBackupPlan first = plan(fixtureData(), current);
    // The same input is planned twice because an id drawn at random would pass the pattern check
    // but differ between the runs. A stable id lets a repeated merge arrive at the same set.
    const PersonalBackupPlan second = plan(fixtureData(), current);
    ASSERT_EQ(first.snapshot.savedSets().size(), 1u);
    const QString id = first.snapshot.savedSets()[0].id();
    EXPECT_TRUE(kMergeId.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(second.snapshot.savedSets()[0].id(), id);
    // The backup's list follows its set to the new identity.
    EXPECT_EQ(first.snapshot.savedLists()[0].setIds(), QStringList{id});
}

TEST(PersonalBackupPlanning, EqualContentUnderOtherIdIsSkippedAndFollowed) {
    Json data = fixtureData();
    const PersonalDataSnapshot current = CurrentData().snapshot();
    const Json own = backupDataOf(current);
    // This set has the content of "cur-set" under an id the current data does not know. The score
    // and the profile it refers to are added to the backup with it.
    data["sets"].push_back({{"id", "copy-of-current"}, {"set", own["sets"][0]["set"]}});
    data["user_scores"].push_back(own["user_scores"][0]);
    data["profiles"].push_back(own["profiles"][0]);
    data["lists"][0]["set_ids"].push_back("copy-of-current");
    const PersonalBackupPlan result = plan(data, current);
    // The fixture's own set is new, and the copy counts as already there.
    EXPECT_EQ(result.preview.setCounts, (BackupMergeCounts{1, 1}));
    ASSERT_EQ(result.snapshot.savedLists().size(), 1u);
    // The added id was pushed behind the fixture's single one, so it sits at index 1, where the id
    // of the existing set has replaced "copy-of-current".
    EXPECT_EQ(result.snapshot.savedLists()[0].setIds()[1], u"cur-set");
}

TEST(PersonalBackupPlanning, ScoresMatchByNormalisedText) {
    CurrentData data;
    // The same score with Windows line ends and trailing blanks.
    data.tunes.push_back(
        compiledScore(QStringLiteral("user-abc/polka.abc"),
                      QString(kPolkaAbc).replace(QStringLiteral("\n"), QStringLiteral("  \r\n"))));
    PersonalBackupPlan result = plan(fixtureData(), data.snapshot());
    // The score is found although its text differs byte for byte, so nothing is added.
    EXPECT_EQ(result.preview.scoreCounts, (BackupMergeCounts{0, 1}));

    // Another score on the same path moves to a path of its own.
    data.tunes.back() = compiledScore(QStringLiteral("user-abc/polka.abc"),
                                      QStringLiteral("X:1\nT:Other\nM:2/4\nL:1/8\nK:D\nDEFG|\n"));
    result = plan(fixtureData(), data.snapshot());
    EXPECT_EQ(result.preview.scoreCounts, (BackupMergeCounts{1, 0}));
    const Json scores = jsonPreference(result.collectionPreferences, keys::userAbc);
    // The jig and the other polka come from the current data; the backup's score follows them at
    // index 2.
    ASSERT_EQ(scores.size(), 3u);
    const QString path = QString::fromStdString(scores[2]["asset_path"].get<std::string>());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^user-abc/[0-9a-f]{32}\\.abc$")).match(path).hasMatch())
        << path.toStdString();
    // The backup's favourite of the score follows it.
    EXPECT_EQ(result.snapshot.favorites()[0], path + QStringLiteral("::x=1"));
}

/// A score imported from a share file as the state keeps it: the share's own text (its key
/// written "K:Dm") and hash, the key as the share named it.
Tune sharedScore(const QString& path) {
    const QString abc = QStringLiteral("X:1\nT:Drowsy Maggie\nM:4/4\nL:1/8\nK:Dm\nDFAd fdAF|\n");
    const Json record = {{"asset_path", text(path)}, {"abc", text(abc)},
                         {"title", "Drowsy Maggie"},  {"rhythm", "reel"},
                         {"meter", "4/4"},            {"key", "Dmin"},
                         {"abc_hash", ""},            {"reference_number", "1"}};
    // The text and the hash are both set after the compile, so the hash belongs to the share's
    // "K:Dm" text, however the compile writes the header.
    return library::UserAbcImport::compileStoredRecord(record).tune().copyWith(
        {.abc = abc, .abcHash = library::normalizedAbcHash(abc)});
}

/// `source` moved up two semitones in a set of its own.
Tune transposedFrom(const Tune& source) {
    // The notes are written out, not computed from `source`, so they suit sharedScore only: "DFAd
    // fdAF" in D minor becomes "EGBe geBG" in E minor.
    Tune::Fields f;
    f.abc = QStringLiteral("X:1\nT:Drowsy Maggie\nM:4/4\nL:1/8\nK:Em\nEGBe geBG|\n");
    // The file name is the hash without its first seven characters, so the path depends on the
    // transposed text.
    f.assetPath = QStringLiteral("set-transposed/") +
                  library::normalizedAbcHash(f.abc).mid(7) + QStringLiteral(".abc");
    f.title = source.title();
    f.rhythm = source.rhythm();
    f.meter = source.meter();
    f.key = QStringLiteral("Emin");
    f.referenceNumber = QStringLiteral("1");
    f.playbackPath = f.assetPath + QStringLiteral(".playback");
    f.source = QStringLiteral("组曲移调");
    f.abcHash = library::normalizedAbcHash(f.abc);
    // The link back to the score this was made from; `source` must already have its final path, as
    // its id is copied here.
    f.sourceVersionId = source.id();
    f.semitones = 2;
    return Tune(std::move(f));
}

// A share-imported score keeps the share's text, which its own compile would rewrite: the
// backup of it, and of the set that uses it transposed, matches what is there.
TEST(PersonalBackupPlanning, AShareImportedScoreAndItsTransposedSetAreNotDoubled) {
    CurrentData data;
    const Tune shared = sharedScore(QStringLiteral("user-abc/shared.abc"));
    data.tunes.push_back(shared);
    PersonalDataSnapshot current = data.snapshot();
    TradSet::Fields set;
    set.storedName = QStringLiteral("From a friend");
    // The transposed tune exists only inside this set and not in data.tunes, so backupDataOf
    // writes no score record for it.
    set.entries = {set_builder::SetEntry(shared), set_builder::SetEntry(transposedFrom(shared))};
    current.savedSets.emplace_back(QStringLiteral("shared-set"), TradSet(std::move(set)));

    const PersonalBackupPlan own = plan(backupDataOf(current), current);
    // Two scores, the jig and the shared one, and two sets, "cur-set" and "shared-set"; all four
    // are found again.
    EXPECT_EQ(own.preview.scoreCounts, (BackupMergeCounts{0, 2}));
    EXPECT_EQ(own.preview.setCounts, (BackupMergeCounts{0, 2}));
    EXPECT_FALSE(own.preview.hasChanges);

    // After the set and the score were deleted, they come back once, the score with the text
    // it had.
    PersonalDataSnapshot afterDelete = current;
    afterDelete.savedSets.pop_back();
    data.tunes.pop_back();
    // `afterDelete` still shares the tunes of `current`, so it needs a new vector without the
    // score. `current` must keep its own, because the backup is made from it.
    afterDelete.tunes = std::make_shared<const std::vector<Tune>>(data.tunes);
    const PersonalBackupPlan back = plan(backupDataOf(current), afterDelete);
    EXPECT_EQ(back.preview.scoreCounts, (BackupMergeCounts{1, 1}));
    EXPECT_EQ(back.preview.setCounts, (BackupMergeCounts{1, 1}));
    const Json scores = jsonPreference(back.collectionPreferences, keys::userAbc);
    ASSERT_EQ(scores.size(), 2u);
    // The jig stays at index 0 and the restored score follows. Comparing the whole record shows
    // that neither its text nor any other stored field was rewritten on the way back.
    EXPECT_EQ(scores[1], library::UserAbcImport::storedRecord(shared));
}

// A score matches a current one by its stored hash too: the same share text under a header
// that a later compile wrote another way.
TEST(PersonalBackupPlanning, ScoresMatchByTheirStoredHash) {
    CurrentData data;
    const Tune shared = sharedScore(QStringLiteral("user-abc/shared.abc"));
    data.tunes.push_back(shared);
    const PersonalDataSnapshot current = data.snapshot();
    Json backup = backupDataOf(current);
    Json& record = backup["user_scores"][1];
    // Index 1 is the shared score only because the jig is stored before it; the check stops the
    // test if that order changes.
    ASSERT_EQ(record["asset_path"], "user-abc/shared.abc");
    record["asset_path"] = "user-abc/elsewhere.abc";
    // The path and the header differ from the current score, with an added R: line and "K:Dmin"
    // for "K:Dm", while the record's hash is left as it was. The match therefore has to come from
    // the hash.
    record["abc"] = "X:1\nT:Drowsy Maggie\nR:reel\nM:4/4\nL:1/8\nK:Dmin\nDFAd fdAF|\n";
    const PersonalBackupPlan result = plan(backup, current);
    EXPECT_EQ(result.preview.scoreCounts, (BackupMergeCounts{0, 2}));
    EXPECT_FALSE(result.preview.hasChanges);
}

TEST(PersonalBackupContentKey, IgnoresKeyOrderAndSortsByUtf16) {
    // Keys are sorted at every depth, while array items keep their order and a null value is kept.
    EXPECT_EQ(backupContentKey(Json::parse(R"({"b":1,"a":{"d":[2,{"f":1,"e":0}],"c":null}})")),
              R"({"a":{"c":null,"d":[2,{"e":0,"f":1}]},"b":1})");
    // U+1F600 is a surrogate pair (0xD83D...), which sorts before U+FF01 in UTF-16.
    EXPECT_EQ(backupContentKey(Json::parse("{\"\xEF\xBC\x81\":1,\"\xF0\x9F\x98\x80\":2}")),
              "{\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\x81\":1}");
}

}  // namespace
}  // namespace reelvane::data
