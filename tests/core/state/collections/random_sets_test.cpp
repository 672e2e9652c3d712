/*
 * Checks how random sets are drawn from a tune list: which rhythms offer one, how three tunes are
 * chosen, how melodies are compared and how the set's base name is worded. The fixture feeds tunes
 * to the library state, ratings go through the favourites state, and RandomSets answers from both.
 * Two tunes may share a set when both their titles and their melody identities differ; the key
 * they are written in does not make them different.
 */
#include "core/state/collections/random_sets.h"

#include <gtest/gtest.h>

#include <QSet>

#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::random_sets_tests {
namespace {

using library::Tune;
using testing::catalogueVersion;
using testing::StateHarness;

/// A catalogue version of `title` whose body is `body`, written in `key`.
Tune melodyVersion(const QString& title, const QString& setting, const QString& body,
                   int stars = 5, const QString& key = QStringLiteral("D"),
                   const QString& rhythm = QStringLiteral("reel")) {
    Tune::Fields fields =
        catalogueVersion(title, QStringLiteral("t-") + title, setting, stars, rhythm).fields();
    fields.key = key;
    // One arg call with three values fills the placeholders in a single pass, so a percent sign in
    // a title or body is not taken for a placeholder.
    fields.abc = QStringLiteral("X:1\nT:%1\nM:4/4\nL:1/8\nK:%2\n%3\n").arg(title, key, body);
    return Tune(std::move(fields));
}

const QString kMelodyA = QStringLiteral("DEFG ABcd|");
const QString kMelodyB = QStringLiteral("d2cB A2FA|");
const QString kMelodyC = QStringLiteral("FAAF GBBG|");
const QString kMelodyD = QStringLiteral("A3B AGFE|");

class RandomSetsTest : public ::testing::Test {
protected:
    StateHarness harness;
    RandomSets& sets = harness.state->randomSets();
    LibraryState& library = harness.state->library();
    // A fixed seed makes the draws repeat from run to run.
    std::mt19937 source{7};

    void use(std::vector<Tune> tunes) {
        library.setTunes(std::move(tunes));
        library.invalidateTuneCatalogCaches();
    }
};

TEST_F(RandomSetsTest, RhythmsNeedThreeEligibleTitlesAndFollowRatings) {
    Tune placeholder = melodyVersion(QStringLiteral("Gone"), QStringLiteral("g"), kMelodyD);
    Tune::Fields missing = placeholder.fields();
    missing.isMissing = true;
    Tune::Fields unplayable =
        melodyVersion(QStringLiteral("Silent"), QStringLiteral("s"), kMelodyD).fields();
    unplayable.playbackPath.reset();
    const Tune lowStars = melodyVersion(QStringLiteral("Low"), QStringLiteral("l"), kMelodyC, 3);
    // Among the reels, Kesh and KESH are one title and Banshee with 4 stars is the second; Gone,
    // Silent and Low drop out, which leaves two. There is one jig. The polkas have three titles
    // with 5, 5 and 4 stars, so that rhythm alone is offered.
    use({
        melodyVersion(QStringLiteral("Kesh"), QStringLiteral("k"), kMelodyA),
        melodyVersion(QStringLiteral("KESH"), QStringLiteral("k2"), kMelodyB),
        melodyVersion(QStringLiteral("Banshee"), QStringLiteral("b"), kMelodyB, 4),
        Tune(std::move(missing)),
        Tune(std::move(unplayable)),
        lowStars,
        melodyVersion(QStringLiteral("Morrison's"), QStringLiteral("m"), kMelodyA, 5,
                      QStringLiteral("Em"), QStringLiteral("Jig")),
        melodyVersion(QStringLiteral("Blarney"), QStringLiteral("p1"), kMelodyA, 5,
                      QStringLiteral("D"), QStringLiteral("polka")),
        melodyVersion(QStringLiteral("Ballydesmond"), QStringLiteral("p2"), kMelodyB, 5,
                      QStringLiteral("D"), QStringLiteral("polka")),
        melodyVersion(QStringLiteral("Dark Girl"), QStringLiteral("p3"), kMelodyC, 4,
                      QStringLiteral("D"), QStringLiteral("polka")),
    });
    EXPECT_EQ(sets.randomSetRhythms(), QStringList{QStringLiteral("Polka")})
        << "two reel titles qualify: placeholders, tunes without a map and 3 stars do not";

    // The rating counts in place of the tune's own stars, so Low becomes the third reel title.
    harness.state->favorites().setTuneRating(lowStars, 4);
    EXPECT_EQ(sets.randomSetRhythms(), (QStringList{QStringLiteral("Polka"), QStringLiteral("Reel")}))
        << "a 3-star tune rated 4 qualifies at once";

    // Built again with the same arguments as the tune in the list, so that the rating reaches that
    // one by its id. Lowered from 4 to 3, it leaves two polka titles.
    const Tune darkGirl = melodyVersion(QStringLiteral("Dark Girl"), QStringLiteral("p3"),
                                        kMelodyC, 4, QStringLiteral("D"), QStringLiteral("polka"));
    harness.state->favorites().setTuneRating(darkGirl, 3);
    EXPECT_EQ(sets.randomSetRhythms(), QStringList{QStringLiteral("Reel")});

    use({melodyVersion(QStringLiteral("Kesh"), QStringLiteral("k"), kMelodyA)});
    EXPECT_TRUE(sets.randomSetRhythms().isEmpty()) << "a new tune list drops the rhythms";
}

TEST_F(RandomSetsTest, ProposesThreeTitlesWithDistinctMelodiesAsANewEnglishSession) {
    // The set's name is worded by the language, so the language is fixed before the name is
    // compared.
    harness.state->settings().appLanguage = AppLanguage::english;
    // "Kesh" has only versions sharing the melody of "Banshee"'s one version, so at most one
    // of them can be taken; the other three titles always give a melody of their own.
    use({
        melodyVersion(QStringLiteral("Kesh"), QStringLiteral("k1"), kMelodyA),
        melodyVersion(QStringLiteral("Kesh"), QStringLiteral("k2"), kMelodyA, 4),
        melodyVersion(QStringLiteral("Banshee"), QStringLiteral("b"), kMelodyA),
        melodyVersion(QStringLiteral("Silver Spear"), QStringLiteral("s"), kMelodyB),
        melodyVersion(QStringLiteral("Maid Behind the Bar"), QStringLiteral("m"), kMelodyC),
    });
    // The choice is random, so the rules are checked over twenty draws from one advancing source.
    for (int round = 0; round < 20; ++round) {
        // The rhythm is matched without regard to outer blanks and capitals: " REEL " finds the
        // tunes marked "reel".
        const auto set = sets.createRandomSet(u" REEL ", source);
        ASSERT_TRUE(set.has_value());
        ASSERT_EQ(set->entries().size(), 3u);
        QStringList titles;
        QSet<QString> identities;
        for (const auto& entry : set->entries()) {
            titles.append(entry.tune().title());
            identities.insert(RandomSets::melodyIdentity(entry.tune()));
            EXPECT_EQ(entry.repeats(), 2);
            EXPECT_EQ(entry.numberedBasis(), "G");
            EXPECT_EQ(entry.tempoMultiplier(), 1.0);
            EXPECT_FALSE(entry.entryId().has_value());
        }
        EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), 3) << titles.join(u'|').toStdString();
        EXPECT_EQ(identities.size(), 3) << titles.join(u'|').toStdString();
        // The titles appear in the order of the set's entries, which changes from draw to draw.
        EXPECT_EQ(set->storedName(), QStringLiteral("Random reel-") + titles.join(u", "));
        EXPECT_FALSE(set->profileId().has_value());
        // The list holds five versions, so this allows at most one compile per version in a draw.
        EXPECT_LE(sets.lastCompileCount(), 5);
    }
}

TEST_F(RandomSetsTest, NoSetWithoutThreeTitlesOfDistinctMelodies) {
    // Three versions with three different melodies, yet two of them carry the same title, and a
    // title may be used once.
    use({
        melodyVersion(QStringLiteral("Kesh"), QStringLiteral("k"), kMelodyA),
        melodyVersion(QStringLiteral("Kesh"), QStringLiteral("k2"), kMelodyB),
        melodyVersion(QStringLiteral("Banshee"), QStringLiteral("b"), kMelodyC),
    });
    EXPECT_FALSE(sets.createRandomSet(u"reel", source)) << "two titles";
    EXPECT_FALSE(sets.createRandomSet(u"", source));

    use({
        melodyVersion(QStringLiteral("Kesh"), QStringLiteral("k"), kMelodyA),
        melodyVersion(QStringLiteral("Banshee"), QStringLiteral("b"), kMelodyA),
        melodyVersion(QStringLiteral("Silver Spear"), QStringLiteral("s"), kMelodyA),
    });
    EXPECT_FALSE(sets.createRandomSet(u"reel", source)) << "three titles, one melody";
}

TEST(RandomSetMelodyIdentity, FollowsTheMelodyNotTheKeyAndFallsBackToTheText) {
    const QString inD = RandomSets::melodyIdentity(
        melodyVersion(QStringLiteral("Kesh"), QStringLiteral("d"), kMelodyA));
    // The same tune written in G: every note a fourth higher.
    const QString inG = RandomSets::melodyIdentity(melodyVersion(
        QStringLiteral("Kesh"), QStringLiteral("g"), QStringLiteral("GABc defg|"), 5,
        QStringLiteral("G")));
    EXPECT_FALSE(inD.isEmpty());
    EXPECT_TRUE(inD.startsWith(QStringLiteral("0:"))) << inD.toStdString();
    // In D both F and c are sharp, in G the f is, so both bodies climb a major scale with steps of
    // 2 2 1 2 2 2 1 semitones. The distances agree although the pitches do not.
    EXPECT_EQ(inD, inG);
    EXPECT_NE(inD, RandomSets::melodyIdentity(
                       melodyVersion(QStringLiteral("Kesh"), QStringLiteral("b"), kMelodyB)));

    // Only rests: nothing compiled to compare, so the text decides.
    Tune::Fields rests =
        melodyVersion(QStringLiteral("Rests"), QStringLiteral("r"), QString()).fields();
    rests.abc = QStringLiteral(
        "X:1\nT:Rests\nK:D\n\"Am\" Z2 z2| % a comment | here\n  w: words\nz4 |Z|\n");
    // The header, the chord in quotes, the comment, the blanks and the `w:` line are left out and
    // Z is lower-cased: the first music line becomes z2z2| and the second z4|z|.
    EXPECT_EQ(RandomSets::melodyIdentity(Tune(std::move(rests))), QStringLiteral("z2z2|z4|z|"));
}

struct BaseNameCase {
    AppLanguage language;
    const char* systemLocale;
    const char* expected;
};

TEST(RandomSetBaseName, FollowsTheLanguageAndForSystemTheLocale) {
    // The cases with a fixed language carry a locale of another language to show that the locale
    // is then ignored. For system the territory matters within Chinese: TW, HK and MO give the
    // traditional wording, CN the simplified.
    const BaseNameCase cases[] = {
        {AppLanguage::english, "ja_JP", "Random hornpipe"},
        {AppLanguage::japanese, "en_US", "ランダムhornpipe"},
        {AppLanguage::korean, "en_US", "랜덤 hornpipe"},
        {AppLanguage::traditionalChinese, "en_US", "隨機hornpipe"},
        {AppLanguage::simplifiedChinese, "en_US", "随机hornpipe"},
        {AppLanguage::system, "en_GB", "Random hornpipe"},
        {AppLanguage::system, "zh_TW", "隨機hornpipe"},
        {AppLanguage::system, "zh_HK", "隨機hornpipe"},
        {AppLanguage::system, "zh_CN", "随机hornpipe"},
        {AppLanguage::system, "ko_KR", "랜덤 hornpipe"},
        // A locale of none of the five languages shows the interface in English.
        {AppLanguage::system, "de_DE", "Random hornpipe"},
        {AppLanguage::system, "C", "Random hornpipe"},
        {AppLanguage::system, "zh_MO", "隨機hornpipe"},
    };
    for (const BaseNameCase& c : cases) {
        // The locale is passed in, so the result does not depend on the machine that runs the
        // test. The expected names hold characters outside Latin-1 and must be read as UTF-8,
        // while the locale names are plain ASCII.
        EXPECT_EQ(randomSetBaseName(c.language, u"Hornpipe", QLocale(QString::fromLatin1(
                                                                 c.systemLocale))),
                  QString::fromUtf8(c.expected))
            << c.systemLocale;
    }
}

}  // namespace
}  // namespace reelvane::state::random_sets_tests
