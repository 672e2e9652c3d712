/*
 * Checks the texts under which the set's enum members are stored, and two facts derived from enum
 * values. One template helper takes the expected names of an enum with its two conversion
 * functions and tests both directions. The names appear in saved JSON, so renaming one here and in
 * the code would make existing data read as no member.
 */
#include "features/set_builder/domain/trad_set_enums.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace reelvane::set_builder {
namespace {

// Checks that the members, in declaration (index) order, store under exactly these names and
// read back from them, and that a differently cased name reads as no member.
template <class E, class NameFn, class FromNameFn>
void expectStoredNames(std::initializer_list<const char*> names, NameFn nameOf,
                       FromNameFn fromName) {
    // The cast relies on members being numbered from zero without gaps. Inserting or moving a
    // member shifts the numbers, so a name then meets the wrong member and the check fails.
    int index = 0;
    for (const char* name : names) {
        const E member = static_cast<E>(index++);
        EXPECT_EQ(nameOf(member).toStdString(), name);
        EXPECT_EQ(fromName(QString::fromLatin1(name)), member) << name;
        // Each listed name contains a lower-case letter, so its upper-case form is a different
        // text and must be rejected.
        EXPECT_EQ(fromName(QString::fromLatin1(name).toUpper()), std::nullopt) << name;
    }
}

// The helper visits just the names it is given. A member added at the end of an enum goes
// unchecked until its name is added to the list here.
TEST(TradSetEnumNames, EachMemberStoresUnderItsDeclaredName) {
    expectStoredNames<OrnamentIntensity>({"sourceOnly", "light", "session", "rich"},
                                         ornamentIntensityName, ornamentIntensityFromName);
    // "session" is number 1 here but number 2 in OrnamentIntensity, so the same text must go
    // through the function of its own enum.
    expectStoredNames<AccompanimentRichness>({"conservative", "session", "rich"},
                                             accompanimentRichnessName,
                                             accompanimentRichnessFromName);
    expectStoredNames<GuitarChordMode>({"currentA", "wholeTuneC"}, guitarChordModeName,
                                       guitarChordModeFromName);
    expectStoredNames<PianoDynamics>({"soft", "normal", "strong"}, pianoDynamicsName,
                                     pianoDynamicsFromName);
    // The order differs from PianoDynamics: "normal" is number 0 here and number 1 there.
    expectStoredNames<InstrumentDynamics>({"normal", "soft"}, instrumentDynamicsName,
                                          instrumentDynamicsFromName);
    expectStoredNames<PercussionVariation>({"stable", "session", "rich"}, percussionVariationName,
                                           percussionVariationFromName);
    expectStoredNames<BodhranSound>({"tipper", "hotrod"}, bodhranSoundName, bodhranSoundFromName);
    expectStoredNames<MelodyRole>({"guide", "support"}, melodyRoleName, melodyRoleFromName);
    expectStoredNames<HornpipeSwing>({"straight", "twoThirds", "threeQuarters"}, hornpipeSwingName,
                                     hornpipeSwingFromName);
    expectStoredNames<FiddleTechniqueStyle>({"naturalBow"}, fiddleTechniqueStyleName,
                                            fiddleTechniqueStyleFromName);
    expectStoredNames<FiddleLegatoStyle>({"off", "light", "session", "expressive"},
                                         fiddleLegatoStyleName, fiddleLegatoStyleFromName);
    expectStoredNames<FiddleComparison>({"original", "rr2A", "rr2B", "rr2FullAttack",
                                         "rr2LongBlend", "rr2Smooth", "rr2Soft", "rr2Softest"},
                                        fiddleComparisonName, fiddleComparisonFromName);
}

TEST(TradSetEnumNames, UnknownTextsNameNoMember) {
    // "normal" is a stored name of two other enums, which must not leak into this one.
    EXPECT_EQ(accompanimentRichnessFromName(u"normal"), std::nullopt);
    EXPECT_EQ(hornpipeSwingFromName(u"HornpipeSwing.twoThirds"), std::nullopt);
    EXPECT_EQ(melodyRoleFromName(u""), std::nullopt);
}

TEST(GuitarChordModeFacts, OnlyWholeTuneUsesTheLowGuitar) {
    EXPECT_FALSE(usesLowGuitar(GuitarChordMode::currentA));
    EXPECT_TRUE(usesLowGuitar(GuitarChordMode::wholeTuneC));
}

TEST(FiddleComparisonFacts, OriginalAndRr2AAloneKeepBowStrokesApart) {
    // These six and the two below make up the eight names listed for this enum above, so a new
    // member needs a place in one of the groups.
    for (const FiddleComparison connected :
         {FiddleComparison::rr2B, FiddleComparison::rr2Smooth, FiddleComparison::rr2Soft,
          FiddleComparison::rr2Softest, FiddleComparison::rr2LongBlend,
          FiddleComparison::rr2FullAttack}) {
        EXPECT_TRUE(usesConnectedBow(connected)) << connected;
    }
    EXPECT_FALSE(usesConnectedBow(FiddleComparison::original));
    EXPECT_FALSE(usesConnectedBow(FiddleComparison::rr2A));
}

}  // namespace
}  // namespace reelvane::set_builder
