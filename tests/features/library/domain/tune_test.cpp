/*
 * Pins down the value rules of Tune and its text helpers: how ids are formed and read back, which
 * path belongs to which family, how hashes and provenance are derived, and how a set-local
 * transposition is stored as JSON. Most tests build a Tune from a nearly empty Fields record or a
 * placeholder factory and compare accessors with literal text. The JSON tests start from one valid
 * object and change or drop a single key, so a rejection can be traced to that key. Expected
 * strings are written out in full because ids refer to tunes elsewhere, as in source_version_id.
 */
#include "features/library/domain/tune.h"

#include "core/foundation/errors.h"
#include "features/library/domain/normalized_abc_hash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

namespace reelvane::library {
namespace {

using nlohmann::json;

// Sets only the three fields an id depends on. Everything else keeps its Fields default, so a test
// using this helper cannot lean on a title, text or hash.
Tune tuneAt(const QString& path, const QString& reference, int index) {
    Tune::Fields f;
    f.assetPath = path;
    f.referenceNumber = reference;
    f.abcIndex = index;
    return Tune(f);
}

// The index is a fallback: with reference "12" the index 3 is left out of the id, and only an
// empty reference brings it in as "::index=3".
TEST(TuneIdentityTest, ReferenceNumberWinsOverIndex) {
    EXPECT_EQ(tuneAt("user-abc/a.abc", "12", 3).id(), QString("user-abc/a.abc::x=12"));
    EXPECT_EQ(tuneAt("user-abc/a.abc", "", 3).id(), QString("user-abc/a.abc::index=3"));
}

struct ImportedIdCase {
    std::string name;
    QString path;
    // An empty optional means the tune has no public id at all, which differs from an id with
    // empty text.
    std::optional<QString> expected;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ImportedIdCase& c, std::ostream* os) { *os << c.name; }

class ImportedTuneIdTest : public ::testing::TestWithParam<ImportedIdCase> {};

TEST_P(ImportedTuneIdTest, GivesThePublicId) {
    EXPECT_EQ(tuneAt(GetParam().path, "1", 0).importedTuneId(), GetParam().expected);
}

// A stem that reads as an integer is rewritten in base 36: 35 gives Z, 36 gives 10, and 0x23 is 35
// and so gives Z again. The sign survives, hence the double hyphen for -36, while leading zeros do
// not, so 0036 and 36 would share an id. Any other stem is just upper-cased. Paths outside
// user-abc give no id.
INSTANTIATE_TEST_SUITE_P(
    Stems, ImportedTuneIdTest,
    ::testing::Values(
        ImportedIdCase{"decimal_stem_in_base36", "user-abc/35.abc", QString("RV-Z")},
        ImportedIdCase{"uuid_stem_upper_cased", "user-abc/0a1b2c3d4e5f60718293a4b5c6d7e8f9.abc",
                       QString("RV-0A1B2C3D4E5F60718293A4B5C6D7E8F9")},
        // 2^64 = 3w5e11264sgsg in base 36: beyond any fixed-width integer.
        ImportedIdCase{"huge_decimal_stem", "user-abc/18446744073709551616.abc",
                       QString("RV-3W5E11264SGSG")},
        ImportedIdCase{"hex_stem_read_in_base16", "user-abc/0x23.abc", QString("RV-Z")},
        ImportedIdCase{"negative_stem", "user-abc/-36.abc", QString("RV--10")},
        ImportedIdCase{"leading_zeros", "user-abc/0036.abc", QString("RV-10")},
        ImportedIdCase{"preview_stem_kept", "user-abc/preview.abc", QString("RV-PREVIEW")},
        ImportedIdCase{"catalogue_path", "library-db/1/2.abc", std::nullopt},
        ImportedIdCase{"set_transposed_path", "set-transposed/ab.abc", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The title takes the text after the last backslash, yet the path itself keeps its backslashes,
// since the id is built from it. The index 2 does not show in the id because the reference "7"
// takes precedence.
TEST(TunePlaceholderTest, MissingReferenceTitlesAfterLastSegmentOfWindowsPath) {
    const Tune tune = Tune::missingReference(2, "a\\b\\c.abc", "7");
    EXPECT_EQ(tune.title(), QString("缺失曲谱 · c.abc"));
    EXPECT_EQ(tune.source(), QString("缺失引用"));
    EXPECT_EQ(tune.assetPath(), QString("a\\b\\c.abc"));
    EXPECT_TRUE(tune.isMissing());
    EXPECT_FALSE(tune.playbackPath().has_value());
    EXPECT_EQ(tune.id(), QString("a\\b\\c.abc::x=7"));
}

// The original has no reference, so its id ends in "::index=5" and the placeholder must parse that
// form as well as "::x=12". Only the id is compared, because the other fields cannot be recovered
// from it.
TEST(TunePlaceholderTest, MissingVersionIdRoundTripsAnId) {
    const Tune original = tuneAt("library-db/4/9.abc", "", 5);
    EXPECT_EQ(Tune::missingVersionId(original.id()).id(), original.id());
    EXPECT_EQ(Tune::missingVersionId("user-abc/x.abc::x=12").referenceNumber(), QString("12"));
}

TEST(TunePlaceholderTest, MissingVersionIdWithoutSeparatorKeepsWholeIdAsPath) {
    const Tune tune = Tune::missingVersionId("odd/path.abc");
    EXPECT_EQ(tune.assetPath(), QString("odd/path.abc"));
    EXPECT_EQ(tune.abcIndex(), 0);
    EXPECT_TRUE(tune.referenceNumber().isEmpty());
}

// Reading an id back never fails on a bad tail. An empty reference counts as none, so "p.abc::x="
// comes back as "p.abc::index=0", and an index that is not a number becomes 0.
TEST(TunePlaceholderTest, EmptyReferenceMakesAnIndexId) {
    EXPECT_EQ(Tune::missingVersionId("p.abc::x=").id(), QString("p.abc::index=0"));
    EXPECT_EQ(Tune::missingVersionId("p.abc::index=oops").abcIndex(), 0);
}

// The path is made from the catalogue setting id, 77 here, under missing-catalog/, which is what
// puts the placeholder in its own family. The fixed title stands in only when the given title is
// empty; "Named" is kept.
TEST(TunePlaceholderTest, MissingCatalogReference) {
    const Tune tune = Tune::missingCatalogReference("sha256:ab", "Dmaj", "77", "Reel", "77", "",
                                                    QString("12"));
    EXPECT_EQ(tune.assetPath(), QString("missing-catalog/77.abc"));
    EXPECT_EQ(tune.title(), QString("需要更新曲库的曲目"));
    EXPECT_EQ(tune.source(), QString("需要更新曲库"));
    EXPECT_EQ(tune.catalogSettingId(), QString("77"));
    EXPECT_EQ(tune.catalogTuneId(), QString("12"));
    EXPECT_EQ(tune.abcHash(), QString("sha256:ab"));
    EXPECT_TRUE(tune.isMissing());
    EXPECT_EQ(tune.pathFamily(), TunePathFamily::missingCatalog);
    EXPECT_EQ(Tune::missingCatalogReference("", "", "", "", "1", "Named", std::nullopt).title(),
              QString("Named"));
}

TEST(TuneCopyWithTest, ReplacesOnlyGivenFieldsAndKeepsTranspositionOrigin) {
    Tune::Fields f;
    f.assetPath = "set-transposed/aa.abc";
    f.abc = "X:1\nK:D\nA|\n";
    f.sourceVersionId = "library-db/1/2.abc::x=2";
    f.semitones = -3;
    f.meter = "6/8";
    const Tune tune(f);
    // Fields left out of the braces mean "keep the current value", so the transposition origin and
    // semitones must survive a change of hash. An empty change gives an equal tune.
    const Tune changed = tune.copyWith({.abcHash = QString("sha256:00")});
    EXPECT_EQ(changed.abcHash(), QString("sha256:00"));
    EXPECT_EQ(changed.sourceVersionId(), tune.sourceVersionId());
    EXPECT_EQ(changed.semitones(), -3);
    EXPECT_EQ(changed.meter(), QString("6/8"));
    EXPECT_EQ(tune.copyWith({}), tune);
}

// A stored hash wins over the text: f.abc is still set when "0123" is returned with its prefix.
// The prefix is added only when absent, so both stored spellings compare equal. A
// missing-reference placeholder yields no hash.
TEST(TuneHashTest, ComparableHashReprefixesStoredHashOrHashesTheText) {
    Tune::Fields f;
    f.abc = "X:1\nK:G\nG|\n";
    EXPECT_EQ(Tune(f).comparableAbcHash(), normalizedAbcHash(f.abc));
    f.abcHash = "0123";
    EXPECT_EQ(Tune(f).comparableAbcHash(), QString("sha256:0123"));
    f.abcHash = "sha256:0123";
    EXPECT_EQ(Tune(f).comparableAbcHash(), QString("sha256:0123"));
    EXPECT_EQ(Tune::missingReference(0, "p.abc", "").comparableAbcHash(), std::nullopt);
}

TEST(TuneProvenanceTest, OnlyCatalogueSettingsAndTheirCopiesComeFromTheCatalogue) {
    // Gives a transposed copy a chosen origin. The copy's own path is the same in both uses, so
    // the differing answers can come only from sourceVersionId.
    auto transposedFrom = [](const QString& source) {
        Tune::Fields f = tuneAt("set-transposed/ab.abc", "1", 0).fields();
        f.sourceVersionId = source;
        return Tune(f);
    };
    EXPECT_TRUE(tuneAt("library-db/1/2.abc", "1", 0).isFromCatalogue());
    EXPECT_TRUE(tuneAt("missing-catalog/9.abc", "1", 0).isFromCatalogue());
    EXPECT_TRUE(transposedFrom("library-db/1/2.abc::x=1").isFromCatalogue());
    EXPECT_FALSE(transposedFrom("user-abc/7.abc::x=1").isFromCatalogue());
    EXPECT_FALSE(tuneAt("user-abc/7.abc", "1", 0).isFromCatalogue());
    EXPECT_FALSE(tuneAt("pasted.abc", "1", 0).isFromCatalogue());
}

// The leading folder decides the family. The bare name pasted.abc has a family of its own, and a
// path that fits none of them, such as one with a drive letter, is "other" rather than an error.
TEST(TunePathFamilyTest, NamesEachFamily) {
    EXPECT_EQ(TunePaths::familyOf("library-db/1/2.abc"), TunePathFamily::catalogue);
    EXPECT_EQ(TunePaths::familyOf("user-abc/x.abc"), TunePathFamily::userAbc);
    EXPECT_EQ(TunePaths::familyOf("set-transposed/ab.abc"), TunePathFamily::setTransposed);
    EXPECT_EQ(TunePaths::familyOf("missing-catalog/3.abc"), TunePathFamily::missingCatalog);
    EXPECT_EQ(TunePaths::familyOf("pasted.abc"), TunePathFamily::pasted);
    EXPECT_EQ(TunePaths::familyOf("c:/tunes/x.abc"), TunePathFamily::other);
}

// Shared by the key and rhythm suites below, which both map one text to another.
struct TextCase {
    std::string name;
    QString input;
    QString expected;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class CompactTuneKeyTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(CompactTuneKeyTest, Compacts) {
    EXPECT_EQ(compactTuneKey(GetParam().input), GetParam().expected);
}
// The first letter is the note in either case, and a "b" straight after it is a flat: "Bb" is B
// flat major, while "bm" is B minor. A missing mode means maj, and long mode names shrink to three
// letters. Text after the mode or after "%" is dropped, so "Em % dorian really" stays minor. HP
// and none are not notes and pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Keys, CompactTuneKeyTest,
    ::testing::Values(TextCase{"spaced_dorian", " d  dorian ", "Ddor"},
                      TextCase{"flat_is_accidental", "Bb", "Bbmaj"},
                      TextCase{"flat_minor", "Ebm", "Ebmin"},
                      TextCase{"lower_minor", "bm", "Bmin"},
                      TextCase{"major_word", "G Major", "Gmaj"},
                      TextCase{"mixolydian_word", "A mixolydian", "Amix"},
                      TextCase{"aeolian_word", "Eaeolian", "Eaeo"},
                      TextCase{"short_mode_kept", "Ador", "Ador"},
                      TextCase{"short_mix_lowered", "D Mix", "Dmix"},
                      // The key only: what the field writes after it is not shown.
                      TextCase{"signs_clef_and_transposition",
                               "Dmix exp ^f clef=bass transpose=-2", "Dmix"},
                      TextCase{"comment", "Em % dorian really", "Emin"},
                      TextCase{"highland_pipes", "HP", "HP"},
                      TextCase{"none", "none", "none"},
                      TextCase{"empty", "", ""}),
    [](const auto& info) { return info.param.name; });

class CanonicalTuneRhythmTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(CanonicalTuneRhythmTest, Normalises) {
    EXPECT_EQ(canonicalTuneRhythm(GetParam().input), GetParam().expected);
}
// Runs of spaces and tabs collapse to one space and the ends are trimmed. A hyphen also starts a
// capitalised word but is not turned into a space, so "Set-Dance" and "Set Dance" remain two
// different rhythms.
INSTANTIATE_TEST_SUITE_P(
    Rhythms, CanonicalTuneRhythmTest,
    ::testing::Values(TextCase{"spaced_upper", "  SLIP   jig ", "Slip Jig"},
                      TextCase{"hyphenated", "set-dance", "Set-Dance"},
                      TextCase{"two_words", "SET DANCE", "Set Dance"},
                      TextCase{"tab_inside", "barn\tdance", "Barn Dance"},
                      TextCase{"blank", " \t ", ""}),
    [](const auto& info) { return info.param.name; });

// The valid baseline for the JSON tests. It must be accepted as it stands, or the rejection cases
// would pass for the wrong reason.
json transposedObject() {
    return json{{"path", "set-transposed/" + std::string(64, 'a') + ".abc"},
                {"abc", "X:1\nT:Moved\nK:E\nB|\n"},
                {"title", "Moved"},
                {"rhythm", "Reel"},
                {"meter", "4/4"},
                {"key", "E"},
                {"abc_index", 0},
                {"reference_number", "1"},
                {"abc_hash", "sha256:" + std::string(64, 'a')},
                {"source_version_id", "library-db/1/2.abc::x=2"},
                {"semitones", 2}};
}

TEST(TransposedTuneJsonTest, RoundTripsThroughItsStoredForm) {
    const Tune tune = Tune::fromTransposedJson(transposedObject());
    EXPECT_EQ(tune.source(), QString("组曲移调"));
    // The playback path is not a key of the stored object; it is derived from the asset path by
    // adding a suffix.
    EXPECT_EQ(tune.playbackPath(), tune.assetPath() + ".playback");
    EXPECT_EQ(tune.stars(), 0);
    EXPECT_FALSE(tune.catalogSettingId().has_value());
    // Converting to plain json sorts the keys, so this compares content alone. The next check
    // covers order: the stored form begins with "path", where sorted keys would begin with "abc".
    EXPECT_EQ(json(tune.toTransposedJson()), transposedObject());
    EXPECT_EQ(tune.toTransposedJson().begin().key(), "path");
    EXPECT_EQ(Tune::fromTransposedJson(json(tune.toTransposedJson())), tune);
}

// An index of 2.9 becomes 2, not 3, and an absent title becomes empty text. This leniency covers
// absence and fractions only; a title of the wrong kind is still refused.
TEST(TransposedTuneJsonTest, TruncatesRealIndexAndDefaultsMissingTexts) {
    json object = transposedObject();
    object["abc_index"] = 2.9;
    object.erase("title");
    const Tune tune = Tune::fromTransposedJson(object);
    EXPECT_EQ(tune.abcIndex(), 2);
    EXPECT_TRUE(tune.title().isEmpty());
}

struct TranspositionCase {
    std::string name;
    const char* key;
    // Held as json so that a case can supply a number, text or null for the same key.
    json value;
    bool valid;
};
void PrintTo(const TranspositionCase& c, std::ostream* os) { *os << c.name; }

class TransposedTuneValidityTest : public ::testing::TestWithParam<TranspositionCase> {};

TEST_P(TransposedTuneValidityTest, AcceptsOnlyValidObjects) {
    json object = transposedObject();
    object[GetParam().key] = GetParam().value;
    if (GetParam().valid) {
        EXPECT_NO_THROW(Tune::fromTransposedJson(object));
        return;
    }
    // A try block is used because the message matters as well as the type. FAIL() returns from the
    // test when nothing is thrown, and an exception of another type escapes the handler and fails
    // the test.
    try {
        Tune::fromTransposedJson(object);
        FAIL() << "accepted an invalid object";
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "Invalid set-local transposition.");
    }
}

// Both limits are inclusive: semitones run from -127 to 127 and the text may hold 262144 units.
// Semitones must be a JSON integer, so 3.0 is refused although it is whole, unlike abc_index,
// which is truncated.
INSTANTIATE_TEST_SUITE_P(
    Objects, TransposedTuneValidityTest,
    ::testing::Values(
        TranspositionCase{"semitones_127", "semitones", 127, true},
        TranspositionCase{"semitones_minus_127", "semitones", -127, true},
        TranspositionCase{"semitones_128", "semitones", 128, false},
        TranspositionCase{"semitones_minus_128", "semitones", -128, false},
        TranspositionCase{"semitones_real", "semitones", 3.0, false},
        TranspositionCase{"semitones_text", "semitones", "3", false},
        TranspositionCase{"semitones_null", "semitones", nullptr, false},
        TranspositionCase{"abc_at_limit", "abc", std::string(262144, 'a'), true},
        TranspositionCase{"abc_over_limit", "abc", std::string(262145, 'a'), false},
        TranspositionCase{"abc_empty", "abc", "", false},
        TranspositionCase{"catalogue_path", "path", "library-db/1/2.abc", false},
        TranspositionCase{"no_origin", "source_version_id", "", false}),
    [](const auto& info) { return info.param.name; });

// The text is 786432 bytes in UTF-8 but exactly 262144 code units, so it would be refused if the
// limit were checked on the bytes.
TEST(TransposedTuneReadTest, LimitCountsUtf16CodeUnits) {
    json object = transposedObject();
    std::string wide;
    for (int i = 0; i < 262144; ++i) wide += "音";  // three UTF-8 bytes, one code unit
    object["abc"] = wide;
    EXPECT_NO_THROW(Tune::fromTransposedJson(object));
}

// A wrong kind in title or abc_index raises TypeError, whereas semitones given as text raises
// FormatException. Callers that handle bad stored data have to expect both.
TEST(TransposedTuneReadTest, WrongKindIsATypeError) {
    json object = transposedObject();
    object["title"] = 5;
    EXPECT_THROW(Tune::fromTransposedJson(object), TypeError);
    // Starts again from the valid object; otherwise the numeric title would still be there and
    // could be what throws.
    object = transposedObject();
    object["abc_index"] = "2";
    EXPECT_THROW(Tune::fromTransposedJson(object), TypeError);
}

}  // namespace
}  // namespace reelvane::library
