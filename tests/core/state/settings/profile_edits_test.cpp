/*
 * Checks what SettingsState::applyProfileEdits does to everything that refers to an accompaniment
 * profile. It takes the new list of profiles and the ids that were touched; a touched id missing
 * from the list has been deleted. The fixture links the defaults and one saved set to "p1", a
 * second set to "p2" and a third to nothing, so each test shows which links and defaults follow an
 * edit and which stay. Two tests also wait for the queued write and check that it reached the
 * store.
 */
#include "core/state/settings/settings_state.h"

#include <gtest/gtest.h>

#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::profile_edits_tests {
namespace {

using set_builder::AccompanimentProfile;
using set_builder::AccompanimentRichness;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

TradSet setLinkedTo(std::optional<QString> profileId) {
    TradSet::Fields fields;
    // The stored name and the tune are the same for each set, so the sets differ in their link
    // alone.
    fields.storedName = QStringLiteral("Set");
    fields.entries.emplace_back(testing::catalogueVersion(
        QStringLiteral("Drowsy Maggie"), QStringLiteral("t1"), QStringLiteral("s1")));
    fields.profileId = std::move(profileId);
    return TradSet(std::move(fields));
}

/// The rich ensemble with the melody doubled, as a user might keep it.
AccompanimentProfile richProfile(const QString& id, const QString& name) {
    return AccompanimentProfile(id, name, QStringLiteral("reel"),
                                FactoryAccompaniment::richProfile().copyWith(TradSet::Changes{
                                    .melodySupportMode = QStringLiteral("double")}));
}

class ProfileEdits : public ::testing::Test {
protected:
    void SetUp() override {
        settings.accompanimentProfiles = {richProfile("p1", "Reels"), richProfile("p2", "Jigs")};
        // The defaults are linked to "p1" but hold the factory accompaniment, so a copy of the
        // rich profile shows. The chosen soundfont must outlive each edit.
        settings.defaults = FactoryAccompaniment::defaultProfile().copyWith(TradSet::Changes{
            .soundfontName = QStringLiteral("Chosen.sf2"), .profileId = QStringLiteral("p1")});
        state.collections().savedSets = {SavedTradSet("a", setLinkedTo(QStringLiteral("p1"))),
                                         SavedTradSet("b", setLinkedTo(QStringLiteral("p2"))),
                                         SavedTradSet("c", setLinkedTo(std::nullopt))};
    }

    QStringList setLinks() const {
        QStringList links;
        for (const SavedTradSet& saved : state.collections().savedSets) {
            // Gives texts such as "a>p1", or "c>-" for a set without a link.
            links << saved.id() + QLatin1Char('>') + saved.set().profileId().value_or("-");
        }
        return links;
    }

    // Must stay the first member: the references and the store below are initialised from it, in
    // the order of declaration.
    StateHarness harness;
    AppState& state = *harness.state;
    SettingsState& settings = state.settings();
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
};

TEST_F(ProfileEdits, DeletingTheDefaultsProfileGivesTheFactoryAccompanimentAndUnlinksItsSets) {
    // "p1" is touched but not in the new list, so it counts as deleted.
    settings.applyProfileEdits({richProfile("p2", "Jigs")}, {QStringLiteral("p1")});

    ASSERT_EQ(settings.accompanimentProfiles.size(), 1u);
    EXPECT_EQ(settings.accompanimentProfiles.front().id(), "p2");
    EXPECT_EQ(setLinks(), QStringList({"a>-", "b>p2", "c>-"}));
    EXPECT_TRUE(settings.defaults.hasSameAccompanimentSettings(
        FactoryAccompaniment::defaultProfile()));
    EXPECT_EQ(settings.defaults.soundfontName(), "Chosen.sf2");
    EXPECT_FALSE(settings.defaults.profileId().has_value());
    // Asking again after the deletion gives the same defaults, so the method has nothing more to
    // change.
    EXPECT_EQ(settings.factoryDefaultsAfterProfileDeletion().toJson(), settings.defaults.toJson());
    // The profiles, the sets and the defaults change together under a single notification.
    EXPECT_EQ(harness.notifications, 1);
    ASSERT_TRUE(waitFor(state.flushPersistence()));
    EXPECT_TRUE(store->writtenKeys().contains("settings.defaults"));
}

TEST_F(ProfileEdits, EditingTheDefaultsProfileCopiesItsAccompanimentWithGuideSupport) {
    AccompanimentProfile edited = richProfile("p1", "Reels");
    // "p1" is both touched and still in the list, which makes this an edit and not a deletion.
    settings.applyProfileEdits({edited, richProfile("p2", "Jigs")}, {QStringLiteral("p1")});

    EXPECT_EQ(settings.defaults.accompanimentRichness(), AccompanimentRichness::rich);
    EXPECT_EQ(settings.defaults.accompanimentPrograms(),
              edited.settings().accompanimentPrograms());
    EXPECT_EQ(settings.defaults.melodySupportMode(), "guide");
    EXPECT_EQ(settings.defaults.soundfontName(), "Chosen.sf2");
    EXPECT_EQ(settings.defaults.profileId(), "p1");
    // The harmony setting follows the richness that came with the profile.
    EXPECT_EQ(settings.harmonyProfile, harmony::HarmonyProfile::rich);
    EXPECT_EQ(setLinks(), QStringList({"a>p1", "b>p2", "c>-"}));
}

TEST_F(ProfileEdits, EditingAnotherProfileKeepsTheDefaultsAndSortsTheProfiles) {
    const auto defaultsBefore = settings.defaults.toJson();
    // Passed with "p2" in front; afterwards "p1", named "Reels", must come first.
    settings.applyProfileEdits({richProfile("p2", "Slides"), richProfile("p1", "Reels")},
                               {QStringLiteral("p2")});

    EXPECT_EQ(settings.defaults.toJson(), defaultsBefore);
    ASSERT_EQ(settings.accompanimentProfiles.size(), 2u);
    EXPECT_EQ(settings.accompanimentProfiles.front().name(), "Reels");
    EXPECT_EQ(setLinks(), QStringList({"a>p1", "b>p2", "c>-"}));
    EXPECT_EQ(harness.notifications, 1);
    ASSERT_TRUE(waitFor(state.flushPersistence()));
    // The defaults are written although they did not change.
    EXPECT_TRUE(store->writtenKeys().contains("settings.defaults")) << "the full write ran";
}

}  // namespace
}  // namespace reelvane::state::profile_edits_tests
