/*
 * Checks which notes belong to a group of three triplets, by asking tripletGroupStartIndex about
 * one index at a time in lists built in quarter-note units. An empty answer means the note is in
 * no group. The lists cover leftover notes, indices off either end and joins broken at the middle
 * note.
 */
#include "core/performance/triplet_groups.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::performance {
namespace {

using arrangement::RuntimeNote;

constexpr double third = 1.0 / 3.0;

RuntimeNote note(double start, double duration, RuntimeNote::Fields fields = {}) {
    fields.start = start;
    fields.duration = duration;
    fields.pitches = {69};
    if (fields.kind.isEmpty()) fields.kind = QStringLiteral("n");
    return RuntimeNote(std::move(fields));
}

// Ten quarter notes, then `count` touching triplet eighths from quarter 10.
std::vector<RuntimeNote> runFromTen(int count) {
    std::vector<RuntimeNote> notes;
    // Quarters at 0 to 9 take indices 0 to 9, so the run's first note has both index 10 and start
    // 10.
    for (int i = 0; i < 10; ++i) notes.push_back(note(i, 1.0));
    for (int i = 0; i < count; ++i) notes.push_back(note(10 + i * third, third));
    // The closing note leaves a gap of one quarter: four triplets end at about 11.33 and it starts
    // at about 12.33.
    notes.push_back(note(10 + count * third + 1.0, 1.0));
    return notes;
}

std::vector<std::optional<int>> starts(const std::vector<RuntimeNote>& notes, int from, int to) {
    std::vector<std::optional<int>> out;
    for (int i = from; i <= to; ++i) out.push_back(tripletGroupStartIndex(notes, i));
    return out;
}

TEST(TripletGroups, TripletDurationsAreOneOrTwoTripletEighths) {
    struct Case {
        double duration;
        bool triplet;
    };
    // Lengths match within a tolerance: 0.008 over a triplet eighth still passes, 0.009 over does
    // not.
    for (const Case& c : std::vector<Case>{{third, true},
                                           {2 * third, true},
                                           {third + 0.008, true},
                                           {third + 0.009, false},
                                           {0.5, false},
                                           {1.0, false},
                                           {0.05, false},
                                           {0.0, false}}) {
        EXPECT_EQ(tripletDuration(c.duration), c.triplet) << c.duration;
    }
}

TEST(TripletGroups, ARunIsCutIntoThreesFromItsStart) {
    const auto none = std::optional<int>{};
    // Index 9 is a quarter, 10 to 12 form a group, 13 is a fourth triplet without two partners,
    // and 14 is the closing quarter.
    EXPECT_EQ(starts(runFromTen(4), 9, 14),
              (std::vector<std::optional<int>>{none, 10, 10, 10, none, none}));
    EXPECT_EQ(starts(runFromTen(6), 10, 15),
              (std::vector<std::optional<int>>{10, 10, 10, 13, 13, 13}));
    EXPECT_EQ(starts(runFromTen(2), 10, 11), (std::vector<std::optional<int>>{none, none}));
}

TEST(TripletGroups, IndicesOutsideTheListBelongToNone) {
    const std::vector<RuntimeNote> notes = runFromTen(3);
    EXPECT_EQ(tripletGroupStartIndex(notes, -1), std::nullopt);
    EXPECT_EQ(tripletGroupStartIndex(notes, static_cast<int>(notes.size())), std::nullopt);
    EXPECT_EQ(tripletGroupStartIndex({}, 0), std::nullopt);
}

TEST(TripletGroups, ABrokenJoinEndsTheRun) {
    // Each case changes the middle note of a three-note triplet at quarter 0.
    struct Case {
        const char* what;
        RuntimeNote middle;
    };
    // The gap case shifts only the start by 0.02; the last case keeps the start and changes only
    // the length.
    const std::vector<Case> cases = {
        {"chord tone", note(third, third, {.kind = QStringLiteral("c")})},
        {"grace", note(third, third, {.grace = true})},
        {"tied", note(third, third, {.tie = QStringLiteral("start")})},
        {"gap", note(third + 0.02, third)},
        {"other length", note(third, third + 0.02)},
    };
    for (const Case& c : cases) {
        const std::vector<RuntimeNote> notes = {note(0, third), c.middle, note(2 * third, third)};
        EXPECT_EQ(tripletGroupStartIndex(notes, 0), std::nullopt) << c.what;
    }
    // The control: with the middle note unaltered the group forms, and its last note answers with
    // index 0.
    const std::vector<RuntimeNote> whole = {note(0, third), note(third, third),
                                            note(2 * third, third)};
    EXPECT_EQ(tripletGroupStartIndex(whole, 2), 0);
}

}  // namespace
}  // namespace reelvane::performance
