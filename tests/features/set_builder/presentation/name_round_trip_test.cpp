// What the editors accept, a backup and a share file take back: a name typed in the set editor
// and in the play-list editor goes through Export Backup and Merge Backup, and through a share
// file and its reader, or the editor never accepts it. A set holding a score that is missing
// goes through both with what can travel, and a backup record the merge cannot take costs
// only itself.
#include <QLineEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/data/personal_backup.h"
#include "core/data/personal_backup_merge.h"
#include "core/foundation/errors.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/backup/personal_backup_state.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/set_builder/domain/list_edit_result.h"
#include "features/set_builder/domain/set_edit_result.h"
#include "features/set_builder/domain/set_name.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collection_sheets_fixture.h"
#include "features/set_builder/presentation/editors/list_editor.h"
#include "features/set_builder/presentation/editors/set_editor.h"
#include "features/sharing/data/share_decoder.h"
#include "features/sharing/data/share_encoder.h"

namespace reelvane::set_builder::testing {
namespace {

using library::Tune;

struct NameCase {
    const char* name;
    QString typed;
    /// Add a missing score to the set.
    bool withMissingScore = false;
};

QString repeated(QStringView piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::vector<NameCase> nameCases() {
    return {
        {"Ascii255", repeated(u"a", 255)},
        {"Cjk85", repeated(u"爱", 85)},
        // 69 characters, 23 of them emoji (two code units each).
        {"Emoji69", repeated(u"ab\U0001F3BB", 23)},
        {"Units256", repeated(u"x", 256)},
        {"Units257", repeated(u"x", 257)},
        // 257 code units whose cut falls inside an emoji.
        {"EmojiAcrossTheLimit", repeated(u"x", 255) + QStringLiteral("\U0001F3BB")},
        {"Chars300", repeated(u"n", 300)},
        {"MissingScore", QStringLiteral("Missing score"), true},
    };
}

class NameRoundTrip : public CollectionSheetsTest, public ::testing::WithParamInterface<NameCase> {
protected:
    void SetUp() override {
        CollectionSheetsTest::SetUp();
        // Catalogue tunes as a share file carries them: with the hash of their text.
        for (Tune& tune : h.tunes) {
            tune = tune.copyWith({.abcHash = library::normalizedAbcHash(tune.abc())});
        }
        state().library().setTunes(h.tunes);
    }
    /// The set as the set editor saves it with `typed` typed as its name.
    TradSet typedSet(const QString& typed, bool withMissingScore) {
        TradSet set = h.setOf({0, 1}, QStringLiteral("Start"));
        if (withMissingScore) {
            TradSet::Fields fields = set.fields();
            fields.entries.push_back(state::SavedCollections::newSetEntry(
                Tune::missingReference(0, QStringLiteral("user-abc/gone.abc"), QStringLiteral("1"))));
            set = TradSet(fields);
        }
        auto result = editSet(page, state(), set, QStringLiteral("s1"));
        settle();
        auto* editor = window.findChild<SetEditor*>();
        EXPECT_NE(editor, nullptr);
        if (editor == nullptr) return set;
        editor->nameField()->setText(typed);
        settle();
        key(Qt::Key_Return, editor->nameField());
        EXPECT_TRUE(result.isFinished());
        return result.isFinished() && result.result() ? result.result()->set() : set;
    }
    /// The list's name as the play-list editor saves it with `typed` typed.
    QString typedListName(const QString& typed) {
        auto result =
            editList(page, state(), SavedTradList(QStringLiteral("l1"), QStringLiteral("List"),
                                                  {QStringLiteral("s1")}));
        settle();
        auto* editor = window.findChild<ListEditor*>();
        EXPECT_NE(editor, nullptr);
        if (editor == nullptr) return {};
        editor->nameField()->setText(typed);
        settle();
        editor->saveButton()->click();
        settle();
        EXPECT_TRUE(result.isFinished());
        return result.isFinished() && result.result() ? result.result()->name() : QString();
    }
};

TEST_P(NameRoundTrip, WhatTheEditorsAcceptIsBackedUpMergedSharedAndReadBack) {
    const NameCase& c = GetParam();
    const TradSet set = typedSet(c.typed, c.withMissingScore);
    const QString setName = set.storedName();
    ASSERT_FALSE(setName.isEmpty());
    // The editors never accept more than a backup and a share file take; they cut a longer
    // name at the limit, never inside a surrogate pair.
    EXPECT_LE(setName.size(), SetName::maxLength);
    EXPECT_EQ(setName.size(), SetName::cut(c.typed).size());
    EXPECT_EQ(setName, SetName::cut(c.typed));
    state().collections().savedSets = {SavedTradSet(QStringLiteral("s1"), set)};
    const QString listName = typedListName(c.typed);
    EXPECT_EQ(listName, SetName::cut(c.typed));
    state().collections().savedLists = {
        SavedTradList(QStringLiteral("l1"), listName, {QStringLiteral("s1")})};

    // Export, then merge into data that lost the set and the list.
    const data::PersonalBackup backup = await(state().backup().exportPersonalBackup());
    const QString text = QString::fromStdString(backup.encode());
    state().collections().savedSets.clear();
    state().collections().savedLists.clear();
    const data::PersonalBackupPlan plan = await(state().backup().previewPersonalBackup(text));
    EXPECT_TRUE(plan.preview.leftOut.empty()) << plan.preview.leftOut.front().reason.toStdString();
    EXPECT_EQ(plan.preview.setCounts, (data::BackupMergeCounts{1, 0}));
    EXPECT_EQ(plan.preview.listCounts, (data::BackupMergeCounts{1, 0}));
    ASSERT_EQ(plan.snapshot.savedSets().size(), 1u);
    EXPECT_EQ(plan.snapshot.savedSets()[0].set().storedName(), setName);
    EXPECT_EQ(plan.snapshot.savedSets()[0].set().entries().size(), set.entries().size());
    ASSERT_EQ(plan.snapshot.savedLists().size(), 1u);
    EXPECT_EQ(plan.snapshot.savedLists()[0].name(), listName);

    // Share, then read the file back: the names whole; a missing score stays behind, named.
    sharing::ReelVaneShareEncoder::LeftOut leftOut;
    const sharing::ReelVaneSharePackage shared = sharing::ReelVaneShareDecoder::decode(
        sharing::ReelVaneShareEncoder::encodeSet(set, 1, QStringLiteral("1.0"), &leftOut));
    EXPECT_EQ(shared.name(), setName);
    ASSERT_TRUE(shared.set().has_value());
    EXPECT_EQ(shared.set()->entries.size(), 2u);
    EXPECT_EQ(leftOut.size(), c.withMissingScore ? 1u : 0u);
    leftOut.clear();
    const sharing::ReelVaneSharePackage sharedList =
        sharing::ReelVaneShareDecoder::decode(sharing::ReelVaneShareEncoder::encodeList(
            listName, {set}, 1, QStringLiteral("1.0"), &leftOut));
    EXPECT_EQ(sharedList.name(), listName);
    ASSERT_EQ(sharedList.sets().size(), 1u);
    EXPECT_EQ(sharedList.sets().front().second.name, setName);
    EXPECT_EQ(leftOut.size(), c.withMissingScore ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, NameRoundTrip, ::testing::ValuesIn(nameCases()),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.name);
                         });

// A backup of an earlier release may hold a name past the limit: that record alone is left out
// and named with its cause, the rest merges; a play list keeps its other sets.
TEST_F(CollectionSheetsTest, ABackupRecordTheMergeCannotTakeCostsOnlyItself) {
    const QString tooLong = repeated(u"n", 300);
    state().collections().savedSets = {
        SavedTradSet(QStringLiteral("s1"), h.setOf({0}, tooLong)),
        SavedTradSet(QStringLiteral("s2"), h.setOf({1}, QStringLiteral("Kept"))),
    };
    state().collections().savedLists = {SavedTradList(
        QStringLiteral("l1"), QStringLiteral("Both"), {QStringLiteral("s1"), QStringLiteral("s2")})};
    const data::PersonalBackup backup = await(state().backup().exportPersonalBackup());
    const QString text = QString::fromStdString(backup.encode());
    state().collections().savedSets.clear();
    state().collections().savedLists.clear();
    const data::PersonalBackupPlan plan = await(state().backup().previewPersonalBackup(text));
    ASSERT_EQ(plan.preview.leftOut.size(), 1u);
    const data::BackupLeftOutRecord& left = plan.preview.leftOut.front();
    EXPECT_EQ(left.kind, data::BackupLeftOutRecord::Kind::set);
    EXPECT_EQ(left.name, tooLong);
    EXPECT_EQ(left.reason, QStringLiteral("Invalid set name."));
    EXPECT_EQ(left.notice(), QStringLiteral("备份中的组曲「%1…」未合并。").arg(repeated(u"n", 60)));
    EXPECT_EQ(left.cause(), QStringLiteral("名称超过 256 个字符。"));
    EXPECT_EQ(plan.preview.setCounts, (data::BackupMergeCounts{1, 0}));
    ASSERT_EQ(plan.snapshot.savedLists().size(), 1u);
    EXPECT_EQ(plan.snapshot.savedLists()[0].setIds(), QStringList{QStringLiteral("s2")});
}

}  // namespace
}  // namespace reelvane::set_builder::testing
