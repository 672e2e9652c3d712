/*
 * Checks three related pieces: the channel map built from a set's lead, accompaniment and fiddle
 * options, the map type's own overwrite and lookup behaviour, and the role name chosen for a
 * program next to a given lead. The first and last are tables, where a row carries the inputs and
 * the exact expected result, so adding a case means adding a row. The map type is tested directly,
 * because the tables do not look up channels or programs.
 */
#include "core/arrangement/program_channels.h"

#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace reelvane::arrangement {
namespace {

using set_builder::FiddleComparison;
using set_builder::TradSet;

// One row of the channel table; `set` holds the raw fields, from which the test body constructs
// the TradSet.
struct ChannelCase {
    std::string name;
    TradSet::Fields set;
    bool builtIn;
    std::vector<ChannelProgramMap::Entry> expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ChannelCase. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

class ProgramChannelsTest : public testing::TestWithParam<ChannelCase> {};

TEST_P(ProgramChannelsTest, MapsChannelsInOrder) {
    const ChannelCase& c = GetParam();
    EXPECT_EQ(programChannels(TradSet(c.set), c.builtIn), ChannelProgramMap(c.expected));
}

// The first two rows share one set: the built-in soundfont adds channels 5, 6, 7, 11, 12 and 13 to
// the five of the user soundfont. Program 100 normally sits on channel 14, moves to 11 when the
// flute's 173 takes 14, and falls to 0 when the lead is -2. Repeated programs collapse:
// accompaniment {0, 0} gives one entry on channel 4, and a -1 that already leads gets no second
// entry on channel 9.
INSTANTIATE_TEST_SUITE_P(
    Sets, ProgramChannelsTest,
    testing::Values(ChannelCase{"whistle_lead_user_soundfont",
                                {.leadInstrumentProgram = 78, .accompanimentPrograms = {24, 0, -1}},
                                false,
                                {{0, 78}, {1, 24}, {4, 0}, {9, -1}, {14, 100}}},
                    ChannelCase{"whistle_lead_built_in_soundfont",
                                {.leadInstrumentProgram = 78, .accompanimentPrograms = {24, 0, -1}},
                                true,
                                {{0, 78},
                                 {1, 24},
                                 {4, 0},
                                 {9, -1},
                                 {5, 25},
                                 {6, 26},
                                 {7, 126},
                                 {11, 178},
                                 {12, 278},
                                 {13, 378},
                                 {14, 100}}},
                    ChannelCase{"fiddle_lead_full_attack_mono_bows",
                                {.leadInstrumentProgram = 110,
                                 .accompanimentPrograms = {},
                                 .fiddleComparison = FiddleComparison::rr2FullAttack,
                                 .fiddleMonoBows = true},
                                true,
                                {{0, 110}, {8, 410}, {10, 411}, {2, 412}}},
                    ChannelCase{
                        "fiddle_accompaniment_original_round_robin",
                        {.leadInstrumentProgram = 78,
                         .accompanimentPrograms = {110},
                         .fiddleComparison = FiddleComparison::original},
                        true,
                        {{0, 78}, {2, 110}, {8, 110}, {10, 110}, {11, 178}, {12, 278}, {13, 378}}},
                    ChannelCase{"fiddle_rr2a_adds_no_voice",
                                {.leadInstrumentProgram = 110,
                                 .accompanimentPrograms = {},
                                 .fiddleComparison = FiddleComparison::rr2A},
                                true,
                                {{0, 110}}},
                    ChannelCase{"flute_lead_built_in_soundfont",
                                {.leadInstrumentProgram = 73, .accompanimentPrograms = {0}},
                                true,
                                {{0, 73}, {4, 0}, {14, 173}, {11, 100}}},
                    ChannelCase{"bodhran_lead_plays_on_channel_0",
                                {.leadInstrumentProgram = -1, .accompanimentPrograms = {24, -1}},
                                false,
                                {{0, -1}, {1, 24}}},
                    ChannelCase{"piano_without_lead",
                                {.leadInstrumentProgram = -2, .accompanimentPrograms = {0, 0}},
                                false,
                                {{4, 0}, {0, 100}}},
                    ChannelCase{"piano_lead",
                                {.leadInstrumentProgram = 0, .accompanimentPrograms = {24}},
                                false,
                                {{0, 0}, {1, 24}, {14, 100}}}),
    [](const auto& info) { return info.param.name; });

TEST(ChannelProgramMapTest, ReassigningAChannelKeepsItsPosition) {
    ChannelProgramMap map;
    map.assign(8, 110);
    map.assign(2, 110);
    // Channel 8 is overwritten in place, so it stays ahead of channel 2 in the entries.
    map.assign(8, 410);
    EXPECT_EQ(map.entries(), (std::vector<ChannelProgramMap::Entry>{{8, 410}, {2, 110}}));
    // Channel 8 held 110 first but now holds 410, so the search must use current programs and
    // answers 2.
    EXPECT_EQ(map.firstChannelFor(110), 2);
    EXPECT_EQ(map.programFor(8), 410);
    // An unassigned channel or an unmapped program yields an empty optional, not a default number.
    EXPECT_FALSE(map.programFor(3).has_value());
    EXPECT_FALSE(map.firstChannelFor(24).has_value());
}

struct RoleCase {
    std::string name;
    int program;
    int lead;
    const char* expected;
};

class RoleForTest : public testing::TestWithParam<RoleCase> {};

TEST_P(RoleForTest, NamesTheRole) {
    EXPECT_EQ(roleFor(GetParam().program, GetParam().lead), GetParam().expected);
}

// The lead comparison wins over the program's own kind: -1 is "lead" when the lead is -1 as well,
// but "percussion" under lead 78. With lead -2 no row's program matches, so 78 falls back to
// "melody_accompaniment".
INSTANTIATE_TEST_SUITE_P(
    Programs, RoleForTest,
    testing::Values(RoleCase{"accordion_under_whistle", 21, 78, "melody_accompaniment"},
                    RoleCase{"guitar_under_whistle", 24, 78, "harmony"},
                    RoleCase{"bodhran_lead", -1, -1, "lead"},
                    RoleCase{"bodhran_accompanying", -1, 78, "percussion"},
                    RoleCase{"whistle_without_lead", 78, -2, "melody_accompaniment"},
                    RoleCase{"piano_right_hand", 100, 78, "harmony"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::arrangement
