/*
 * Checks which name a set shows. SetName::resolve combines the stored name with the tune titles: a
 * blank or placeholder name gives way to the joined titles, a generated random name has its serial
 * number replaced by them, and other names stay as stored. TradSet takes the titles from its
 * entries, so its shown name follows them until it is given a name of its own.
 */
#include "features/set_builder/domain/set_name.h"

#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace reelvane::set_builder {
namespace {

struct ResolveCase {
    std::string name;
    QString stored;
    std::vector<QString> titles;
    QString expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of the bytes of the struct.
void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.name; }

class SetNameResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(SetNameResolveTest, ShownName) {
    EXPECT_EQ(SetName::resolve(GetParam().stored, GetParam().titles), GetParam().expected);
}

// The serial is what follows the last hyphen, so "Random slip-jig-4" with A and B becomes "Random
// slip-jig-A, B" and the hyphen inside the kind survives. A serial of 0 or an unaccepted kind such
// as foxtrot makes the text an ordinary name, returned unchanged. Blank titles count as no titles,
// which is why "Random jig-3" stays whole.
INSTANTIATE_TEST_SUITE_P(
    Names, SetNameResolveTest,
    ::testing::Values(
        ResolveCase{"blank_name_shows_the_trimmed_titles", "  ", {" Tom ", "", "Ann"}, "Tom, Ann"},
        ResolveCase{"blank_name_without_titles_is_the_fallback", "  ", {}, "未命名组曲"},
        ResolveCase{"blank_name_over_blank_titles_is_the_fallback", "", {" ", ""}, "未命名组曲"},
        ResolveCase{"placeholder_without_titles_stays", "Untitled Set", {}, "Untitled Set"},
        ResolveCase{"placeholder_shows_the_title", " Untitled Set ", {"Tom"}, "Tom"},
        ResolveCase{"other_language_placeholder_shows_the_title", "이름 없는 세트", {"Tom"}, "Tom"},
        ResolveCase{"placeholder_compares_case_included", "untitled set", {"Tom"}, "untitled set"},
        ResolveCase{"own_name_keeps_its_blanks", "  My Set ", {"Tom"}, "  My Set "},
        ResolveCase{"chinese_random_name_drops_its_particle", "随机的reel-12", {"A"}, "随机reel-A"},
        ResolveCase{"traditional_random_name_drops_its_particle",
                    "隨機的slip jig-3",
                    {"A", "B"},
                    "隨機slip jig-A, B"},
        ResolveCase{
            "random_name_matches_any_case_and_keeps_it", "RANDOM Reel-2", {"A"}, "RANDOM Reel-A"},
        ResolveCase{"random_name_with_hyphenated_kind",
                    "Random slip-jig-4",
                    {"A", "B"},
                    "Random slip-jig-A, B"},
        ResolveCase{"japanese_random_name", " ランダムpolka-1 ", {"A"}, "ランダムpolka-A"},
        ResolveCase{
            "unaccepted_kind_is_an_own_name", "Random foxtrot-1", {"A"}, "Random foxtrot-1"},
        ResolveCase{"serial_must_not_start_with_zero", "Random jig-0", {"A"}, "Random jig-0"},
        ResolveCase{"random_name_over_blank_titles_stays", "Random jig-3", {" "}, "Random jig-3"}),
    [](const auto& info) { return info.param.name; });

TEST(SetNameKinds, AutomaticMeansEmptyOrPlaceholderAfterTrimming) {
    EXPECT_TRUE(SetName::isAutomatic(u""));
    EXPECT_TRUE(SetName::isAutomatic(u" \t"));
    EXPECT_TRUE(SetName::isAutomatic(u"  未命名组曲 "));
    EXPECT_FALSE(SetName::isAutomatic(u"Reels"));
    for (const QStringView placeholder : {u"未命名组曲", u"未命名組曲", u"Untitled Set",
                                          u"名称未設定のセット", u"이름 없는 세트"}) {
        EXPECT_TRUE(SetName::isPlaceholder(placeholder)) << placeholder.toString().toStdString();
    }
    EXPECT_FALSE(SetName::isPlaceholder(u"untitled set"));
    // Empty text is automatic without being a placeholder, so the two checks cannot replace each
    // other.
    EXPECT_FALSE(SetName::isPlaceholder(u""));
}

TEST(TradSetName, FollowsTheEntriesTitlesWhileTheStoredNameIsAutomatic) {
    library::Tune::Fields tom;
    tom.assetPath = QStringLiteral("user-abc/tom.abc");
    tom.title = QStringLiteral("Tom");
    // Ann starts as a copy of Tom, so both the path and the title must be overwritten to get a
    // different tune.
    library::Tune::Fields ann = tom;
    ann.assetPath = QStringLiteral("user-abc/ann.abc");
    ann.title = QStringLiteral("Ann");
    const TradSet set(
        TradSet::Fields{.storedName = QString(),
                        .entries = {SetEntry(library::Tune(tom)), SetEntry(library::Tune(ann))}});
    EXPECT_EQ(set.name(), u"Tom, Ann");
    EXPECT_TRUE(set.hasAutomaticName());

    const TradSet named = set.copyWith({.name = QStringLiteral("Friday")});
    EXPECT_EQ(named.name(), u"Friday");
    EXPECT_FALSE(named.hasAutomaticName());
}

}  // namespace
}  // namespace reelvane::set_builder
