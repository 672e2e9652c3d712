#include "core/theme/transposed_tune_style.h"

#include "core/foundation/errors.h"
#include "core/theme/app_fonts.h"
#include "support/score_test_fonts.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace reelvane::theme::transposed_tune_style_tests {
namespace {

constexpr QRgb red = TransposedTuneStyle::lightKeyColor;

TEST(TransposedTuneStyle, ColoursTheNoteOfWholeWordKeys) {
    struct Case {
        QStringList keys;
        QString text;
        StyledText expected;
    };
    const Case cases[] = {
        {{"Dmaj"}, "Dmaj", {{"D", red}, {"maj", {}}}},
        {{"Bbmaj"}, "Key Bbmaj · 4/4", {{"Key ", {}}, {"Bb", red}, {"maj · 4/4", {}}}},
        // Longest first: "F#min" wins over "F#".
        {{"F#", "F#min"}, "F#min", {{"F#", red}, {"min", {}}}},
        // Not inside a word, not after "=", not before a sign.
        {{"D"}, "1=D", {{"1=D", {}}}},
        {{"D"}, "AD D# D_", {{"AD D# D_", {}}}},
        {{"D"}, "D and D", {{"D", red}, {" and ", {}}, {"D", red}}},
        {{"G"}, "", {{"", {}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransposedTuneStyle::metadataSpan(Brightness::light, c.keys, c.text), c.expected)
            << c.text.toStdString();
    }
    EXPECT_EQ(TransposedTuneStyle::metadataSpan(Brightness::dark, {"Emin"}, "Emin").front().color,
              TransposedTuneStyle::darkKeyColor);
}

TEST(AppFonts, RegistersThePackedFontsOnce) {
    testing::registerScoreFonts();
    ASSERT_TRUE(AppFonts::registered());
    for (const QString& family :
         {AppFonts::musicFamily(), AppFonts::monoFamily(), AppFonts::textFamily()}) {
        EXPECT_TRUE(QFontDatabase::families().contains(family)) << family.toStdString();
    }
    EXPECT_EQ(AppFonts::monoFamily(), QStringLiteral("DejaVu Sans Mono"));
    // A second registration keeps the first, even from a bundle without fonts.
    testing::MemoryBundle empty;
    EXPECT_NO_THROW(AppFonts::registerFrom(empty));
    EXPECT_EQ(empty.loads, 0);
}

}  // namespace
}  // namespace reelvane::theme::transposed_tune_style_tests
