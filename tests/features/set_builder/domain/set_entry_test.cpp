/*
 * Checks the defaults of a set entry, how a changed entry is derived from another, and how
 * identity differs from equality. The reel() helper builds an equal tune on each call, so entries
 * made from it can match in value and still be different entries.
 */
#include "features/set_builder/domain/set_entry.h"

#include <gtest/gtest.h>

namespace reelvane::set_builder {
namespace {

using library::Tune;

Tune reel() {
    Tune::Fields fields;
    fields.assetPath = QStringLiteral("user-abc/1.abc");
    fields.rhythm = QStringLiteral("Reel");
    fields.meter = QStringLiteral("4/4");
    return Tune(fields);
}

TEST(SetEntryDefaults, ATuneAloneTakesTheReadDefaults) {
    const SetEntry entry(reel());
    EXPECT_EQ(entry.tune(), reel());
    EXPECT_EQ(entry.repeats(), 2);
    EXPECT_EQ(entry.numberedBasis(), u"G");
    EXPECT_EQ(entry.entryId(), std::nullopt);
    EXPECT_EQ(entry.pulseBpmOverride(), std::nullopt);
    EXPECT_EQ(entry.tempoMultiplier(), 1.0);
}

TEST(SetEntryCopyWith, ReplacesGivenFieldsAndAlwaysKeepsThePulseOverride) {
    const SetEntry entry(SetEntry::Fields{.tune = reel(),
                                          .repeats = 3,
                                          .entryId = QStringLiteral("a"),
                                          .pulseBpmOverride = 95.0,
                                          .tempoMultiplier = 1.25});
    // The call names neither the entry id nor the pulse override, so "a" and 95.0 must carry over
    // while the three named fields replace the old values.
    const SetEntry changed = entry.copyWith(
        {.repeats = 4, .numberedBasis = QStringLiteral("D"), .tempoMultiplier = 0.9});
    EXPECT_EQ(changed.repeats(), 4);
    EXPECT_EQ(changed.numberedBasis(), u"D");
    EXPECT_EQ(changed.tempoMultiplier(), 0.9);
    EXPECT_EQ(changed.entryId(), QStringLiteral("a"));
    EXPECT_EQ(changed.pulseBpmOverride(), 95.0);
    EXPECT_EQ(entry.repeats(), 3) << "the original is unchanged";
}

TEST(SetEntryIdentity, CopiesAreTheSameEntryWhileCopyWithAndEqualEntriesAreNot) {
    const SetEntry entry(reel());
    // This has to be a real copy, because a reference would compare the entry with itself.
    const SetEntry copy = entry;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(copy.isSameEntry(entry));
    // An empty change replaces no field but still makes a new entry.
    EXPECT_FALSE(entry.copyWith({}).isSameEntry(entry));
    EXPECT_FALSE(SetEntry(reel()).isSameEntry(entry));
}

}  // namespace
}  // namespace reelvane::set_builder
