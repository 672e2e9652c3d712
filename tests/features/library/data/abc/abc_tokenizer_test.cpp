/*
 * Checks how ABC music text is cut into tokens and what the note, chord, marker and tuplet readers
 * store. The first two tests compare whole token lists as "kind:text" strings, which kindName and
 * tokensOf build from each token's source range. The rest look inside single tokens at their
 * parsed numbers.
 */
#include "features/library/data/abc/abc_tokenizer.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::library {
namespace {

std::string kindName(AbcTokenKind kind) {
    switch (kind) {
        case AbcTokenKind::RepairMarker:
            return "repair";
        case AbcTokenKind::PositionMarker:
            return "marker";
        case AbcTokenKind::GraceMark:
            return "grace";
        case AbcTokenKind::InlineField:
            return "field";
        case AbcTokenKind::BarLine:
            return "bar";
        case AbcTokenKind::Tuplet:
            return "tuplet";
        case AbcTokenKind::Chord:
            return "chord";
        case AbcTokenKind::Note:
            return "note";
    }
    // Reached only for a value outside the enum; it keeps a wrong kind visible as "?" in the
    // compared strings.
    return "?";
}

// Each token as "kind:text".
std::vector<std::string> tokensOf(const QString& body) {
    std::vector<std::string> out;
    for (const AbcToken& t : AbcTokenizer::tokenize(body)) {
        // The range is half open: end is one past the last character, so end - start is the
        // length.
        out.push_back(kindName(t.kind) + ":" + body.mid(t.start, t.end - t.start).toStdString());
    }
    return out;
}

TEST(AbcTokenizerTest, TokenFormsWithTheirSourceRanges) {
    // The colon of "|:" belongs to no token, so that bar is expected as "|" alone.
    EXPECT_EQ(tokensOf("[RV:12:3]^A,2>[RVO:4]B [RVR][K:D] |: (3:2:2 [CEG]3/2 z//x ||"),
              (std::vector<std::string>{"marker:[RV:12:3]", "note:^A,2>", "grace:[RVO:4]",
                                        "note:B", "repair:[RVR]",
                                        "field:[K:D]", "bar:|", "tuplet:(3:2:2", "chord:[CEG]3/2",
                                        "note:z//", "note:x", "bar:||"}));
}

TEST(AbcTokenizerTest, MarksBetweenTokensAreSkipped) {
    // Slurs, ties, stray brackets and an unclosed field make no token of their own.
    EXPECT_EQ(tokensOf("(AB)-c [|] [K:G"),
              (std::vector<std::string>{"note:A", "note:B", "note:c", "bar:|", "note:G"}));
}

TEST(AbcTokenizerTest, NoteSpellingAndMarkerNumbers) {
    const auto tokens = AbcTokenizer::tokenize(u"[RV:7:2]__b''3//4<<");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].chunk, 7);
    EXPECT_EQ(tokens[0].section, 2);
    const AbcNoteSpelling& note = tokens[1].note;
    EXPECT_EQ(note.accidental, AbcAccidental::DoubleFlat);
    EXPECT_EQ(note.letter, u'b');
    EXPECT_EQ(note.octaveShift, 2);
    // The pitch range covers b'' and leaves out the accidental before it and the length after it.
    EXPECT_EQ(note.pitchEnd - note.pitchStart, 3);
    EXPECT_EQ(note.broken, u'<');
    EXPECT_EQ(note.brokenCount, 2);
    // A number after the double slash makes it one division: 3//4 is 3/4.
    EXPECT_DOUBLE_EQ(note.length.multiplier(), 0.75);
}

TEST(AbcTokenizerTest, ChordCarriesItsFirstNoteAndOwnLength) {
    const auto tokens = AbcTokenizer::tokenize(u"[=e2g]/");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].note.accidental, AbcAccidental::Natural);
    EXPECT_EQ(tokens[0].note.letter, u'e');
    // The inner length (e2) and the outer one (/) stay separate; neither is multiplied into the
    // other.
    EXPECT_DOUBLE_EQ(tokens[0].note.length.multiplier(), 2.0);
    EXPECT_DOUBLE_EQ(tokens[0].chordLength.multiplier(), 0.5);
}

TEST(AbcTokenizerTest, TupletNumbers) {
    const AbcTupletNumbers plain = readTuplet(u"(3");
    EXPECT_EQ(plain.p, 3);
    EXPECT_EQ(plain.fieldCount, 1);
    const AbcTupletNumbers partial = readTuplet(u"(5::4");
    EXPECT_EQ(partial.p, 5);
    EXPECT_EQ(partial.fieldCount, 3);
    // The empty second field has no value but still counts as a field.
    EXPECT_FALSE(partial.q.has_value());
    EXPECT_EQ(partial.r, 4.0);
}

}  // namespace
}  // namespace reelvane::library
