/*
 * Covers how a transposed tune's details line is coloured and drawn, and the fonts it needs. The
 * span functions split a string into runs of text with an optional colour, marking the note of
 * each matching key and a repaired meter; drawStyledText then paints such runs within a line
 * limit, and the metadata widget grows with that limit. The span tests compare plain data, while
 * the drawing, widget and font tests first register the score fonts.
 */
#include "core/theme/transposed_tune_style.h"

#include "core/theme/app_fonts.h"
#include "core/theme/transposed_tune_metadata.h"
#include "support/score_test_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace reelvane::theme::transposed_tune_style_tests {
namespace {

constexpr QRgb red = TransposedTuneStyle::lightKeyColor;
constexpr QRgb amber = TransposedTuneStyle::lightMeterColor;

// One text, the key labels to look for and the runs expected. A run with {} for its colour is
// uncoloured.
struct SpanCase {
    const char* name;
    QStringList keys;
    QString text;
    StyledText expected;
};

class MetadataSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(MetadataSpanTest, ColoursTheNoteOfWholeWordKeys) {
    EXPECT_EQ(TransposedTuneStyle::metadataSpan(Brightness::light, GetParam().keys,
                                                GetParam().text),
              GetParam().expected);
}

// A label must match as a whole word, and then only its note letter with its sharp or flat is
// coloured: Dmaj gives a red D, and maj joins the plain text after it. Letters, digits,
// underscores and sharp signs touching a label prevent the match, but a Chinese character before
// it does not. With the labels F and F#min the longer one wins, so the red run is F# and not F.
INSTANTIATE_TEST_SUITE_P(
    Keys, MetadataSpanTest,
    ::testing::Values(
        SpanCase{"note_only", {"Dmaj"}, "Reel · Dmaj · 4/4",
                 {{"Reel · ", {}}, {"D", red}, {"maj · 4/4", {}}}},
        SpanCase{"inside_a_word", {"Dmaj"}, "ADmaj", {{"ADmaj", {}}}},
        SpanCase{"before_a_digit", {"Dmaj"}, "Dmaj7", {{"Dmaj7", {}}}},
        SpanCase{"numbered_key", {"D"}, "1=D", {{"1=D", {}}}},
        SpanCase{"longest_first", {"F", "F#min"}, "F#min", {{"F#", red}, {"min", {}}}},
        SpanCase{"flat_sign", {"Bbmaj"}, "Key Bbmaj · 4/4",
                 {{"Key ", {}}, {"Bb", red}, {"maj · 4/4", {}}}},
        SpanCase{"after_a_chinese_character", {"Dmaj"}, "调Dmaj", {{"调", {}}, {"D", red}, {"maj", {}}}},
        SpanCase{"signs_and_underscore_touch", {"D"}, "AD D# D_ D♯", {{"AD D# D_ D♯", {}}}},
        SpanCase{"every_occurrence", {"D"}, "D and D", {{"D", red}, {" and ", {}}, {"D", red}}},
        SpanCase{"no_labels", {}, "Reel · Dmaj", {{"Reel · Dmaj", {}}}},
        SpanCase{"only_empty_labels", {""}, "Reel · Dmaj", {{"Reel · Dmaj", {}}}},
        SpanCase{"not_a_note", {"Hmaj"}, "Hmaj", {{"Hmaj", {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransposedTuneStyle, ColoursARepairedMeterAndTheKeysAroundIt) {
    EXPECT_EQ(TransposedTuneStyle::repairedMeterSpan("2/2 · Dmaj", 0, "2/2", {"Dmaj"},
                                                     Brightness::light),
              (StyledText{{"2/2", amber}, {" · ", {}}, {"D", red}, {"maj", {}}}));
    // The 7 is the meter's index in the string: four letters, a space, the dot and another space
    // come before 6/8. The text around the meter still goes through the key colouring.
    EXPECT_EQ(TransposedTuneStyle::repairedMeterSpan("Dmaj · 6/8", 7, "6/8", {"Dmaj"},
                                                     Brightness::dark),
              (StyledText{{"D", TransposedTuneStyle::darkKeyColor},
                          {"maj · ", {}},
                          {"6/8", TransposedTuneStyle::darkMeterColor}}));
    // A meter that is not where the caller says stays uncoloured, and nothing is lost.
    EXPECT_EQ(plainText(TransposedTuneStyle::repairedMeterSpan("Dmaj", 3, "4/4", {},
                                                               Brightness::light)),
              QStringLiteral("Dmaj"));
}

TEST(TransposedTuneStyle, HighlightsOnlyWhenAsked) {
    // The label matches here, yet with the flag off the text stays one plain run.
    EXPECT_EQ(TransposedTuneStyle::metadataText(false, {"Dmaj"}, "Dmaj", Brightness::light),
              (StyledText{{"Dmaj", {}}}));
    EXPECT_EQ(TransposedTuneStyle::metadataText(true, {"Dmaj"}, "Dmaj", Brightness::dark)
                  .front()
                  .color,
              TransposedTuneStyle::darkKeyColor);
}

TEST(TransposedTuneStyle, DrawsStyledTextCutAfterItsLines) {
    testing::registerScoreFonts();
    QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(AppFonts::textFamily());
    font.setPixelSize(14);
    const StyledText longText{{"Reel · ", {}}, {"D", red}, {"maj · a long line of details", {}}};
    // The result tells whether text was cut: 80 pixels on one line are too few, while 400 pixels
    // on one line, or 200 pixels over three lines, hold it all.
    EXPECT_TRUE(drawStyledText(painter, QRectF(0, 0, 80, 20), longText, font, Qt::black, 1));
    EXPECT_FALSE(drawStyledText(painter, QRectF(0, 30, 400, 20), longText, font, Qt::black, 1));
    EXPECT_FALSE(drawStyledText(painter, QRectF(0, 60, 200, 40), longText, font, Qt::black, 3));
    painter.end();
    // The red note letter reached the picture.
    bool sawRed = false;
    // Rows 30 to 49 belong to the second call, which drew the text uncut. Thresholds stand in for
    // the exact red because antialiasing blends the letter with the white ground.
    for (int y = 30; y < 50 && !sawRed; ++y) {
        for (int x = 0; x < 200 && !sawRed; ++x) {
            const QColor c = image.pixelColor(x, y);
            sawRed = c.red() > 120 && c.green() < 90 && c.blue() < 90;
        }
    }
    EXPECT_TRUE(sawRed);
}

TEST(TransposedTuneMetadata, GrowsToItsLineLimit) {
    testing::registerScoreFonts();
    TransposedTuneMetadata line;
    line.setText(QStringLiteral("Reel · Dmaj · 4/4 · and a long tail of details to wrap"));
    const int oneLine = line.sizeHint().height();
    EXPECT_FALSE(line.hasHeightForWidth());
    line.setMaxLines(3);
    // At 60 pixels the text wraps, but never past three lines; the extra 1 in the next check
    // allows for rounding. At 2000 pixels it fits on one line again, so the limit is a ceiling and
    // not a fixed height.
    EXPECT_GT(line.heightForWidth(60), oneLine);
    EXPECT_LE(line.heightForWidth(60), 3 * oneLine + 1);
    EXPECT_EQ(line.heightForWidth(2000), oneLine);
}

TEST(AppFonts, RegistersThePackedFontsOnce) {
    testing::registerScoreFonts();
    ASSERT_TRUE(AppFonts::registered());
    for (const QString& family :
         {AppFonts::musicFamily(), AppFonts::monoFamily(), AppFonts::textFamily()}) {
        EXPECT_TRUE(QFontDatabase::families().contains(family)) << family.toStdString();
    }
    EXPECT_EQ(AppFonts::monoFamily(), QStringLiteral("DejaVu Sans Mono"));
    // The symbols font is optional. Where its file is absent the family name is empty and
    // withSymbolsFirst must leave the font's own family in place.
    if (QFile::exists(QStringLiteral(REELVANE_SYMBOLS_FONT))) {
        // The stars come from the symbols font, everything else from the font's own families.
        EXPECT_EQ(AppFonts::symbolsFamily(), QStringLiteral("Noto Sans Symbols2"));
        QFont font(AppFonts::textFamily());
        const QStringList families = AppFonts::withSymbolsFirst(font).families();
        EXPECT_EQ(families, (QStringList{AppFonts::symbolsFamily(), AppFonts::textFamily()}));
        // U+2B50 is a star, the kind of character this font is put first for.
        EXPECT_TRUE(QFontMetricsF(AppFonts::withSymbolsFirst(font)).inFontUcs4(0x2B50));
    } else {
        EXPECT_TRUE(AppFonts::symbolsFamily().isEmpty());
        EXPECT_EQ(AppFonts::withSymbolsFirst(QFont(AppFonts::textFamily())).family(),
                  AppFonts::textFamily());
    }
    // A second registration keeps the first, even from a bundle without fonts.
    testing::MemoryBundle empty;
    EXPECT_NO_THROW(AppFonts::registerFrom(empty));
    // A count of 0 shows that the second registration never asked the bundle for anything.
    EXPECT_EQ(empty.loads, 0);
}

}  // namespace
}  // namespace reelvane::theme::transposed_tune_style_tests
