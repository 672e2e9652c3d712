/*
 * Tests how a single instrument's preview is put together from a library tune and the user's
 * current set. The polka is looked up among the tunes, its repeat marks are taken out so that it
 * plays straight through, and its score map is handed to a registering callback under the tune's
 * new path. A set is then cut down to the chosen instrument playing that tune once, except that a
 * supporting accordion keeps the lead and the other accompaniment around it. The helpers build
 * tunes and sets in memory, so no catalogue is opened.
 */
#include "features/instruments/data/kerry_polka_solo_preview.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/foundation/errors.h"
#include "features/instruments/data/solo_preview_tunes.h"
#include "features/set_builder/domain/set_entry.h"

namespace reelvane::instruments {
namespace {

using set_builder::MelodyRole;
using set_builder::TradSet;

// A catalogue version as the catalogue database reads it: its setting id is its version id.
library::Tune catalogueTune(const QString& title, const QString& rhythm, const QString& settingId,
                            const QString& abc) {
    library::Tune::Fields f;
    // Both paths follow from the setting id: "39" gives library-db/1/39.abc, and the same with
    // .playback added.
    f.assetPath = QStringLiteral("library-db/1/%1.abc").arg(settingId);
    f.playbackPath = f.assetPath + QStringLiteral(".playback");
    f.abc = abc;
    f.title = title;
    f.rhythm = rhythm;
    f.meter = QStringLiteral("2/4");
    f.key = QStringLiteral("D");
    // The same for every tune made here, as are metre and key, so a lookup cannot tell two of them
    // apart by these.
    f.referenceNumber = QStringLiteral("12603");
    f.catalogSettingId = settingId;
    return library::Tune(f);
}

// Two parts, each with an opening and a closing repeat mark, so that the rewriting has both kinds
// to remove.
const QString kPolkaAbc = QStringLiteral(
    "X:12603\nT:Dennis Murphy's\nR:Polka\nM:2/4\nL:1/8\nK:D\n"
    "|: \"D\"AD FA | \"G\"GE e>d | \"A\"cB cA | \"D\"ed d2 :|\n"
    "|: \"D\"Af fe | \"G\"Bg gf | \"A\"ba ge | \"D\"ed d2 :|\n");

library::Tune polka() {
    return catalogueTune(QString::fromUtf8(solo_preview_tunes::polkaTitle), QStringLiteral("Polka"),
                         QString::number(solo_preview_tunes::polkaVersionId), kPolkaAbc);
}

TEST(KerryPolkaSoloPreviewTest, RepeatMarksBecomePlainBarLines) {
    // The middle mark closes one part and opens the next, yet it becomes a single bar line, not
    // two.
    EXPECT_EQ(KerryPolkaSoloPreview::straightThrough(QStringLiteral("|: ab :|: cd :|")),
              QStringLiteral("| ab | cd |"));
}

TEST(KerryPolkaSoloPreviewTest, PreparesThePolkaStraightThroughAndRegistersIt) {
    QString registeredPath;
    score::ScoreSource registeredMap;
    // Both tunes carry the same title, rhythm and ABC; just the setting id and the paths made from
    // it can differ.
    const std::vector<library::Tune> tunes{
        catalogueTune(QString::fromUtf8(solo_preview_tunes::polkaTitle), QStringLiteral("Polka"),
                      QStringLiteral("39"), kPolkaAbc),
        polka()};
    const library::Tune tune = KerryPolkaSoloPreview::prepareTune(
        tunes, [&](const QString& path, score::ScoreSource map) {
            registeredPath = path;
            registeredMap = std::move(map);
        });
    // The prepared tune is renamed: the catalogue's title for it is "Dennis Murphy's".
    EXPECT_EQ(tune.title(), QStringLiteral("Kerry Polka"));
    EXPECT_EQ(tune.assetPath(), KerryPolkaSoloPreview::polkaAssetPath.toString());
    EXPECT_FALSE(tune.abc().contains(QStringLiteral("|:")));
    EXPECT_FALSE(tune.abc().contains(QStringLiteral(":|")));
    // The map has to be registered under the very path the tune carries, or a lookup by the tune's
    // path would not find it.
    EXPECT_EQ(registeredPath, KerryPolkaSoloPreview::polkaAssetPath.toString());
    // Checked before the map is dereferenced on the next line.
    ASSERT_NE(registeredMap, nullptr);
    EXPECT_TRUE(registeredMap->is_object());
}

TEST(KerryPolkaSoloPreviewTest, AMissingPolkaNamesTheReservedTitle) {
    try {
        // With no tunes the lookup has to throw before there is anything to register, so the
        // callback is left empty.
        KerryPolkaSoloPreview::prepareTune({}, {});
        FAIL() << "no error";
    } catch (const StateError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Kerry Polka (Dennis Murphy's) is missing from the tune library.");
    }
}

TEST(KerryPolkaSoloPreviewTest, AMissingJigIsNone) {
    // A missing jig gives an empty optional where a missing polka throws, so callers must check
    // the result.
    EXPECT_FALSE(KerryPolkaSoloPreview::prepareSupportJig({polka()}, {}).has_value());
}

// Has a lead, a doubled program 24, a soundfont and a profile id, so that a solo set which fails
// to replace or drop one of them shows it.
TradSet ensemble() {
    return TradSet().copyWith({.leadInstrumentProgram = 78,
                               .accompanimentPrograms = std::vector<int>{24, 110, 24},
                               .soundfontName = QStringLiteral("mine.sf2"),
                               .profileId = QStringLiteral("p1")});
}

// Changes the role in the mix alone: program 21 is not added to the accompaniment, so soloSet()
// has to bring it in.
TradSet withAccordionRole(MelodyRole role) {
    const TradSet set = ensemble();
    return set.copyWith({.instrumentMix = set.instrumentMix().with(
                             21, set.mixFor(21).copyWith({.melodyRole = role}))});
}

struct SoloCase {
    const char* name;
    TradSet set;
    int program;
    QString soundfont;
    int lead;
    std::vector<int> accompaniment;
    std::optional<int> audition;
    QString expectedSoundfont;
};

class SoloSetTest : public ::testing::TestWithParam<SoloCase> {};

TEST_P(SoloSetTest, HearsTheInstrumentAlone) {
    const SoloCase& c = GetParam();
    const TradSet solo = KerryPolkaSoloPreview::soloSet(c.set, c.program, c.soundfont, polka());
    EXPECT_EQ(solo.leadInstrumentProgram(), c.lead);
    EXPECT_EQ(solo.accompanimentPrograms(), c.accompaniment);
    EXPECT_EQ(solo.auditionProgram(), c.audition);
    EXPECT_EQ(solo.soundfontName(), c.expectedSoundfont);
    // The solo set must not carry the id of the profile it was derived from.
    EXPECT_FALSE(solo.profileId().has_value());
    EXPECT_EQ(solo.guitarStyle(), QStringLiteral("strum"));
    ASSERT_EQ(solo.entries().size(), 1u);
    EXPECT_EQ(solo.entries()[0].repeats(), 1);
    EXPECT_EQ(solo.storedName(), QStringLiteral("Dennis Murphy's · solo"));
    // The mix passes through untouched, so the instrument sounds as it does in the user's own set.
    EXPECT_EQ(solo.instrumentMix(), c.set.instrumentMix());
}

// An instrument that is not the set's lead plays alone as the sole accompaniment, with -2 in the
// lead's place. The supporting accordion is the exception: lead 78 stays, 24, 110, 24 becomes 24,
// 110, 21, and the audition program names 21. An empty soundfont name falls back to reelvane.sf2,
// not to the set's own mine.sf2.
INSTANTIATE_TEST_SUITE_P(
    Programs, SoloSetTest,
    ::testing::Values(
        SoloCase{"whistle", ensemble(), 78, QStringLiteral("a.sf2"), 78, {}, std::nullopt,
                 QStringLiteral("a.sf2")},
        SoloCase{"guitar", ensemble(), 24, QStringLiteral("a.sf2"), -2, {24}, std::nullopt,
                 QStringLiteral("a.sf2")},
        SoloCase{"accordionLeading", withAccordionRole(MelodyRole::guide), 21,
                 QStringLiteral("a.sf2"), -2, {21}, std::nullopt, QStringLiteral("a.sf2")},
        SoloCase{"accordionSupporting", withAccordionRole(MelodyRole::support), 21,
                 QStringLiteral("a.sf2"), 78, {24, 110, 21}, 21, QStringLiteral("a.sf2")},
        SoloCase{"emptySoundfont", ensemble(), 110, QString(), -2, {110}, std::nullopt,
                 QStringLiteral("reelvane.sf2")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KerryPolkaSoloPreviewTest, TheAccordionLeadingTheSetNeverUsesTheJig) {
    // The role still says support, but program 21 is now the lead, and that outweighs the role.
    const TradSet set =
        withAccordionRole(MelodyRole::support).copyWith({.leadInstrumentProgram = 21});
    EXPECT_FALSE(KerryPolkaSoloPreview::usesAccordionSupportJig(set, 21));
    EXPECT_TRUE(KerryPolkaSoloPreview::usesAccordionSupportJig(
        withAccordionRole(MelodyRole::support), 21));
    // The role alone is not enough either: the program being previewed must be the accordion.
    EXPECT_FALSE(KerryPolkaSoloPreview::usesAccordionSupportJig(
        withAccordionRole(MelodyRole::support), 24));
}

}  // namespace
}  // namespace reelvane::instruments
