// The stage plan: where each instrument stands, how tall the grid grows, which drops a column
// takes, and the bodhrán's layered drawing.
#include "features/instruments/presentation/ensemble_position_view.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/theme/app_theme.h"
#include "features/instruments/presentation/instrument_glyph_painter.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "reelvane_test_paths.h"

namespace reelvane::instruments {
namespace {

using set_builder::TradSet;

// Returns a changed copy in which the program's other mix values are kept; the set passed in stays
// as it was.
TradSet withPan(const TradSet& set, int program, const QString& pan) {
    return set.copyWith({.instrumentMix = set.instrumentMix().with(
                             program, set.mixFor(program).copyWith({.pan = pan}))});
}

TradSet allAuto(std::vector<int> accompaniment) {
    TradSet set = TradSet().copyWith(
        {.leadInstrumentProgram = -2, .accompanimentPrograms = accompaniment});
    // Sets every pan outright, so that the layout does not depend on what the mix holds by
    // default.
    for (int program : accompaniment) set = withPan(set, program, QStringLiteral("auto"));
    return set;
}

// An expected layout: the programs in each column from left to right, in stacking order, and the
// grid's height in pixels.
struct PlanCase {
    const char* name;
    TradSet set;
    std::vector<std::vector<int>> columns;
    int gridHeight;
};

class EnsemblePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(EnsemblePlanTest, PlacesEachInstrumentInTheColumnOfItsPan) {
    // The theme is shared by the whole process; installing one first keeps the result independent
    // of the test that ran before.
    theme::AppTheme::install(theme::AppTheme::light());
    EnsemblePositionView view(GetParam().set, {});
    for (int c = 0; c < EnsemblePositionView::kColumns; ++c) {
        EXPECT_EQ(view.columns()[static_cast<std::size_t>(c)],
                  GetParam().columns[static_cast<std::size_t>(c)])
            << "column " << c;
    }
    EXPECT_EQ(view.grid()->height(), GetParam().gridHeight);
    // The minimum is checked as well as the height, so a layout cannot squeeze the grid below its
    // rows.
    EXPECT_EQ(view.grid()->minimumHeight(), GetParam().gridHeight);
}

// The fullest column sets the height, at 42 pixels a row: one instrument gives 1.5 rows and 63,
// two give 2.5 rows and 105. With automatic pans, 24 and 110 go left of the centre and 21 right of
// it, but a lone accompaniment joins the lead in the centre. The older values left45 and right
// land in the first and last columns.
INSTANTIATE_TEST_SUITE_P(
    Layouts, EnsemblePlanTest,
    ::testing::Values(
        PlanCase{"factoryDefault", state::FactoryAccompaniment::defaultProfile(),
                 {{24}, {110}, {}, {21}, {-1}}, 63},
        PlanCase{"allAutoFiveInstruments", allAuto({0, 24, 110, 21, -1}),
                 {{}, {24, 110}, {0, -1}, {21}, {}}, 105},
        PlanCase{"loneAccompanimentInTheCentre",
                 allAuto({24}).copyWith({.leadInstrumentProgram = 78}), {{}, {}, {78, 24}, {}, {}},
                 105},
        PlanCase{"olderPansCountAsTheOuterColumns",
                 withPan(withPan(allAuto({24, 21}), 24, QStringLiteral("left45")), 21,
                         QStringLiteral("right")),
                 {{24}, {}, {}, {}, {21}}, 63}),
    [](const auto& info) { return std::string(info.param.name); });

// These values fit the count plus half a row, held between 1.5 and 5: none would give 0.5 and is
// raised, six would give 6.5 and is capped.
TEST(EnsembleRowCountTest, ClampsBetweenOneAndAHalfAndFive) {
    EXPECT_DOUBLE_EQ(ensembleRowCount(0), 1.5);
    EXPECT_DOUBLE_EQ(ensembleRowCount(1), 1.5);
    EXPECT_DOUBLE_EQ(ensembleRowCount(2), 2.5);
    EXPECT_DOUBLE_EQ(ensembleRowCount(6), 5.0);
}

TEST(EnsemblePositionViewTest, AFullColumnRefusesAnotherInstrumentButNotItsOwn) {
    TradSet set = TradSet().copyWith(
        {.leadInstrumentProgram = 78, .accompanimentPrograms = std::vector<int>{0, 24, 110, 21, -1}});
    // Program 0 is left out here, so the first column holds exactly the five listed.
    for (int program : {78, 24, 110, 21, -1}) set = withPan(set, program, QStringLiteral("left50"));
    std::vector<std::pair<int, QString>> drops;
    // The callback just records the drop and does not alter the set, so the column is as full for
    // the later checks as for the first.
    EnsemblePositionView view(set, [&drops](int program, const QString& pan) {
        drops.emplace_back(program, pan);
    });
    ASSERT_EQ(view.columns()[0].size(), 5u);
    // Program 73 is not in the column and would be a sixth. The next column takes it, and asking
    // accepts() reports no drop.
    EXPECT_FALSE(view.dropOn(73, 0));
    EXPECT_TRUE(view.accepts(73, 1));
    // Program 24 already stands in this column, so dropping it there adds nothing to the count and
    // is allowed.
    EXPECT_TRUE(view.dropOn(24, 0));
    // Program 0 is fixed in place: it is refused even by an empty column, cannot be dragged and
    // opens no position menu.
    EXPECT_FALSE(view.dropOn(0, 4));
    EXPECT_FALSE(view.glyph(0)->draggable());
    EXPECT_FALSE(view.glyph(0)->openPositionMenu());
    // Refused drops do not reach the callback; the accepted one arrives with its column turned
    // into a pan, column 0 as left50.
    EXPECT_EQ(drops, (std::vector<std::pair<int, QString>>{{24, QStringLiteral("left50")}}));
}

TEST(EnsemblePositionViewTest, GlyphsNameTheirInstrumentAndColumn) {
    // The language is shared by the whole process, so the current one is kept here and put back at
    // the end.
    const l10n::AppLocalizations kept = l10n::AppLocalizations::current();
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
    EnsemblePositionView view(state::FactoryAccompaniment::defaultProfile(), {});
    // The spoken name joins the instrument and its column, here the fourth, where the default
    // profile places program 21.
    EXPECT_EQ(view.glyph(21)->accessibleName(), QStringLiteral("按钮手风琴 · 右 20°"));
    EXPECT_EQ(view.glyph(21)->objectName(), QStringLiteral("ensemble-icon-21"));
    l10n::AppLocalizations::install(kept);
}

// In a narrow sheet the column labels of the longest language each keep to their own column,
// above the column they name, none running into the next.
TEST(EnsemblePositionViewTest, EachColumnLabelKeepsToItsColumnWhenNarrow) {
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    const auto tables = l10n::TextTables::current();
    // Loads the real translations from the source checkout, since the check is about the true
    // length of the labels.
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    const l10n::AppLocalizations kept = l10n::AppLocalizations::current();
    const QLocale korean(QStringLiteral("ko"));
    l10n::AppLocalizations::install(l10n::AppLocalizations(korean));
    theme::AppTheme::install(theme::AppTheme::forLocale(theme::AppTheme::light(), korean));
    EnsemblePositionView view(state::FactoryAccompaniment::defaultProfile(), {});
    // Five columns share 340 pixels, so a label has at most 68 to itself.
    view.setFixedWidth(340);
    view.adjustSize();
    view.show();
    // Geometry is read below, so the window has to be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    std::vector<QLabel*> labels;
    for (int c = 0; c < 5; ++c) {
        labels.push_back(view.findChild<QLabel*>(QStringLiteral("ensemble-column-label-%1").arg(c)));
        ASSERT_NE(labels.back(), nullptr);
    }
    // Confirms that the Korean text is in use; with shorter labels the checks below could pass
    // without proving anything.
    EXPECT_EQ(labels[4]->text(), QStringLiteral("오른쪽 40°"));
    for (std::size_t c = 0; c < labels.size(); ++c) {
        const QLabel* label = labels[c];
        // Measures the text wrapped to the label's own width. A word too long to wrap makes this
        // rectangle wider than the label, and the check below then fails.
        const QRect inked = label->fontMetrics().boundingRect(
            label->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, label->text());
        EXPECT_TRUE(label->contentsRect().contains(inked)) << label->text().toStdString();
        // One pixel of slack, since the width need not divide evenly by five.
        EXPECT_NEAR(label->width(), labels[0]->width(), 1) << "columns of one width";
        if (c > 0) {
            // QRect::right() is the last pixel inside: a label 68 wide starting at 0 ends at 67,
            // and its neighbour may start at 68.
            EXPECT_LE(labels[c - 1]->geometry().right(), label->geometry().left());
        }
    }
    theme::AppTheme::install(theme::AppTheme::light());
    l10n::AppLocalizations::install(kept);
    l10n::TextTables::install(tables);
}

TEST(InstrumentGlyphPainterTest, TheTipperErasesOnlyTheDrumNotWhatLiesBeneath) {
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    // An opaque ground: if the glyph's erasing reached the image itself, some pixel would lose its
    // full alpha.
    image.fill(QColor(Qt::red));
    {
        // The braces end the painter's life before the pixels are read, so the drawing is finished
        // by then.
        QPainter painter(&image);
        InstrumentGlyphPainter(-1, QColor(Qt::blue)).paint(painter, QRectF(0, 0, 96, 96));
    }
    // The clearing stroke works on the drum's own layer: nothing beneath the glyph is punched
    // through, and the drum itself is drawn (the skin's top edge at the centre).
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y).alpha(), 255);
    }
    // Blue is the glyph's colour and red the ground's. The bounds are loose enough for a softened
    // edge, but a pixel left unpainted would be plain red and fail both.
    const QColor skin = image.pixelColor(46, 18);
    EXPECT_GT(skin.blue(), 200);
    EXPECT_LT(skin.red(), 60);
}

}  // namespace
}  // namespace reelvane::instruments
