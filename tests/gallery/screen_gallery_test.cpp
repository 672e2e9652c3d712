// The screen gallery renders every screen in all eight variants (and the screen's own) without a
// Qt warning, without a visible child past its window, without a text that does not fit its box,
// without content past its area and no scroll bar to say so, without a button out of reach (also
// in the program's smallest window), without a side rail's label away from its content, and
// without a Han character or a sign drawn as text for an icon in an English screen, and it
// reports a screen that does any of these; the themes' colour pairs reach their contrast floors.
#include "gallery.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/theme/app_theme.h"
#include "core/widgets/landscape_navigation_tab.h"
#include "core/widgets/routes/route.h"
#include "gallery_context.h"
#include "reelvane_test_paths.h"
#include "painted_texts.h"
#include "screens/screens.h"
#include "support/pdf_reading.h"
#include "theme_contrast.h"

namespace reelvane::gallery {
namespace {

// One loaded context serves a whole suite. FaultyScreenTest inherits the static set-up and
// tear-down, so the pair can run more than once in a process and each round must leave both
// pointers null for the next.
class ScreenGalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the archive nothing is created and both pointers stay null; SetUp() then skips
        // each test and the tear-down has nothing to restore.
        if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))) return;
        // Has to come before load() and prepareGallery(): once they have put their own values in
        // place, the earlier ones could no longer be read. A default-constructed QLocale is a copy
        // of the current default locale.
        kept_ = new Kept{QLocale(), l10n::AppLocalizations::current(), theme::AppTheme::current(),
                         l10n::TextTables::current(), widgets::Route::animationsEnabled()};
        context_ = new GalleryContext(QStringLiteral(REELVANE_BUILT_ARCHIVE));
        context_->load();
        prepareGallery(*context_);
    }
    // Also runs when the set-up returned early. Deleting a null pointer does nothing, and the
    // restoring is guarded.
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
        // The rest of the suite finds the texts, theme and animations as they were.
        if (kept_ != nullptr) {
            QLocale::setDefault(kept_->locale);
            l10n::AppLocalizations::install(kept_->localizations);
            theme::AppTheme::install(kept_->theme);
            l10n::TextTables::install(kept_->tables);
            widgets::Route::setAnimationsEnabled(kept_->animations);
        }
        delete kept_;
        kept_ = nullptr;
    }
    void SetUp() override {
        if (context_ == nullptr) GTEST_SKIP() << "this build packed no resource archive";
    }

    // Copies of process-wide settings, which would otherwise leak from the gallery into tests that
    // run later in the same program.
    struct Kept {
        QLocale locale;
        l10n::AppLocalizations localizations;
        theme::AppTheme theme;
        std::shared_ptr<const l10n::TextTables> tables;
        bool animations;
    };
    static inline GalleryContext* context_ = nullptr;
    static inline Kept* kept_ = nullptr;
    // A member of the fixture object, so each test writes its pictures into an empty directory
    // that is removed afterwards.
    QTemporaryDir folder;
};

TEST_F(ScreenGalleryTest, EveryScreenRendersInAllEightVariantsCleanly) {
    const std::vector<GalleryScreen> screens = allScreens();
    ASSERT_FALSE(screens.empty());
    const std::vector<GalleryVariant> variants = galleryVariants();
    // The count is fixed here because the loop below takes its variants from each screen and would
    // not notice a missing common one.
    ASSERT_EQ(variants.size(), 8u);
    QStringList names;
    for (const GalleryScreen& screen : screens) {
        // A screen may add variants of its own, so the number of pictures is not simply eight for
        // each screen.
        for (const GalleryVariant& variant : variantsOf(screen)) {
            const GalleryRender render = renderScreen(*context_, screen, variant, folder.path());
            // The report is tested with EXPECT, so one bad picture does not keep the remaining
            // screens from being rendered and reported.
            EXPECT_TRUE(render.problems.isEmpty())
                << render.file.toStdString() << ": " << render.problems.join(u"; ").toStdString();
            // Reads the written file back. A missing or damaged file gives a null image of size
            // 0×0, so the comparison of sizes catches that as well.
            const QImage image(render.file);
            EXPECT_EQ(image.size(), variant.size) << render.file.toStdString();
            names.append(QFileInfo(render.file).fileName());
        }
    }
    // removeDuplicates() returns how many entries it took out. Zero means that no two renders
    // shared a file name, so no picture overwrote another.
    EXPECT_EQ(names.removeDuplicates(), 0);
    // The name is put together from screen, theme, window size and language, with a text scale
    // such as text1.5 before the language where there is one. A change to that scheme has to be
    // made here too.
    EXPECT_TRUE(names.contains(QStringLiteral("widgets-sheet_tinted-dark-420x860-zh_CN.png")));
    // The instrument profiles in the program's smallest window, in the languages whose labels
    // run longest, and in all five at a larger text scale.
    for (const char* name : {"instruments-page-light-1000x640-zh_CN.png",
                             "instruments-page-light-1000x640-ja.png",
                             "instruments-page-light-1000x640-text1.5-ko.png",
                             "instruments-page-light-1000x640-text1.5-zh_TW.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
}

/// Draws each row's text whole on one line, however narrow the row.
class UnelidedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The stock delegate shortens a long text with an ellipsis, so the fault would never appear.
    // Drawing from a point, 4 to the right of and 14 below the row's top left corner, neither
    // shortens nor wraps.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->drawText(option.rect.topLeft() + QPoint(4, 14), index.data().toString());
    }
};

/// A custom-painted widget that draws its text from its left edge, whatever its width.
class PaintedText : public QWidget {
public:
    PaintedText(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {}

protected:
    // The point is the start of the baseline, not a top left corner, hence y = 16. This form of
    // drawText knows no width, so the text simply runs on past a narrow widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawText(QPoint(0, 16), text_);
    }

private:
    QString text_;
};

// `build` is a plain function pointer, so the lambdas in the list cannot capture anything.
// `expected` is a part of the report, not all of it.
struct FaultCase {
    const char* name;
    void (*build)(GalleryContext&, QWidget*);
    const char* expected;
    /// Rendered in the English variant, else in the last one (Simplified Chinese).
    bool english = false;
};

class FaultyScreenTest : public ScreenGalleryTest,
                         public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyScreenTest, IsReported) {
    // The case's name becomes the screen's name, so the pictures of different faults can be told
    // apart.
    const GalleryScreen screen{QStringLiteral("faulty"), QString::fromLatin1(GetParam().name),
                               GetParam().build};
    const GalleryRender render =
        renderScreen(*context_, screen,
                     GetParam().english ? galleryVariants().front() : galleryVariants().back(),
                     folder.path());
    ASSERT_FALSE(render.problems.isEmpty());
    // One matching passage is enough; other problems that the same fault causes do not fail the
    // test. The expected text is read as UTF-8 because several cases contain × or Han characters.
    EXPECT_TRUE(render.problems.join(u'\n').contains(QString::fromUtf8(GetParam().expected)))
        << render.problems.join(u'\n').toStdString();
}

/// A sheet (a route) holding a side rail of three tabs, the second selected, beside a body
/// whose first row starts at `bodyTop` (the rail's top is at 100, each tab 48 high).
void railSheet(QWidget* window, int bodyTop) {
    // The route covers the window, which makes the rail and its body one layer above the page.
    auto* route = new widgets::Route(window);
    route->setGeometry(window->rect());
    auto* row = new QWidget(route);
    // Children count from this corner, so in the window the tabs start at y = 100, 148 and 196,
    // and the body's first row at 100 + bodyTop.
    row->setGeometry(20, 100, 600, 400);
    auto* rail = new QWidget(row);
    rail->setGeometry(0, 0, 120, 400);
    for (int i = 0; i < 3; ++i) {
        auto* tab = new widgets::LandscapeNavigationTab(rail);
        tab->setLabel(new QLabel(QStringLiteral("Tab %1").arg(i)));
        tab->setGeometry(0, 48 * i, 120, 48);
        // Only the middle tab is selected, so the row that belongs beside it starts at y = 148.
        tab->setSelected(i == 1);
    }
    auto* body = new QWidget(row);
    // The report of a rail at the wrong height names the body by this name, so the fault list
    // depends on it.
    body->setObjectName(QStringLiteral("railBody"));
    body->setGeometry(130, 0, 470, 400);
    auto* first = new QLabel(QStringLiteral("First row"), body);
    // With bodyTop 48 the row covers y 148 to 171 and is level with the selected tab. With 0 it
    // covers 100 to 123, the numbers the faulty case expects, and stands beside the first tab.
    first->setGeometry(0, bodyTop, 300, 24);
    route->show();
}

// A rail whose content stands beside its selected label passes.
TEST_F(ScreenGalleryTest, ARailWithItsContentBesideTheSelectedLabelPasses) {
    // Control for the faulty rail: the same sheet, with only bodyTop changed, must give no report,
    // so the check cannot simply object to all rails.
    const GalleryScreen screen{QStringLiteral("fine"), QStringLiteral("rail_level"),
                               [](GalleryContext&, QWidget* window) { railSheet(window, 48); }};
    const GalleryRender render =
        renderScreen(*context_, screen, galleryVariants().front(), folder.path());
    EXPECT_TRUE(render.problems.isEmpty()) << render.problems.join(u'\n').toStdString();
}

// A tall list with the area's own scroll bar, and one whose bar stands in beside it, pass.
TEST_F(ScreenGalleryTest, ContentPastItsAreaWithAVisibleBarPasses) {
    const GalleryScreen screen{
        QStringLiteral("fine"), QStringLiteral("scroll_bars"), [](GalleryContext&, QWidget* window) {
            // The first list keeps its own bar. The second has it switched off and gets a separate
            // one, which must count as a sign that there is more to see.
            for (int i = 0; i < 2; ++i) {
                auto* view = new QListWidget(window);
                // Sixty rows are far more than 200 pixels can show, so both lists really do have
                // hidden content.
                for (int row = 0; row < 60; ++row) view->addItem(QStringLiteral("Row %1").arg(row));
                view->setGeometry(10 + 200 * i, 10, 180, 200);
                if (i == 1) {
                    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    auto* bar = new QScrollBar(Qt::Vertical, window);
                    // The second list covers x from 210 up to 390, so this bar touches its right
                    // edge and has the same top and height.
                    bar->setGeometry(390, 10, 10, 200);
                    // Copied once the view has set both its range and its page step.
                    QScrollBar* inner = view->verticalScrollBar();
                    // A queued connection runs the lambda from the event loop, after the layout
                    // that emitted the signal has returned. With `bar` as the context object, the
                    // call is dropped if the bar is destroyed first.
                    QObject::connect(
                        inner, &QScrollBar::rangeChanged, bar,
                        [bar, inner] {
                            bar->setRange(inner->minimum(), inner->maximum());
                            bar->setPageStep(inner->pageStep());
                        },
                        Qt::QueuedConnection);
                }
            }
            window->show();
        }};
    const GalleryRender render =
        renderScreen(*context_, screen, galleryVariants().front(), folder.path());
    EXPECT_TRUE(render.problems.isEmpty()) << render.problems.join(u'\n').toStdString();
}

// A page's text under a sheet is not read beside the sheet's own: the sheet is a layer above.
TEST_F(ScreenGalleryTest, TextsOfAPageAndTheSheetOverItAreNotComparedAndAnAreasOwnThumbPasses) {
    const GalleryScreen screen{
        QStringLiteral("fine"), QStringLiteral("layers"), [](GalleryContext&, QWidget* window) {
            (new QLabel(QStringLiteral("Library"), window))->setGeometry(10, 10, 200, 24);
            // The label above and the one in the route have the same geometry, so their texts
            // would collide at once if the two layers were compared.
            auto* route = new widgets::Route(window);
            route->setGeometry(window->rect());
            (new QLabel(QStringLiteral("Change version"), route))->setGeometry(10, 10, 200, 24);
            auto* area = new QScrollArea(route);
            // Created without a parent because setWidget() hands it to the scroll area, which then
            // owns it.
            auto* tall = new QWidget;
            // 900 pixels in an area 300 high. The scroll bar policy is left at its default, so the
            // area shows its own bar and the hidden part is no fault.
            tall->setMinimumHeight(900);
            area->setWidget(tall);
            area->setWidgetResizable(true);
            area->setGeometry(10, 60, 200, 300);
            route->show();
        }};
    const GalleryRender render =
        renderScreen(*context_, screen, galleryVariants().front(), folder.path());
    EXPECT_TRUE(render.problems.isEmpty()) << render.problems.join(u'\n').toStdString();
}

// The ensemble scores written beside the pictures open as PDFs.
TEST_F(ScreenGalleryTest, TheSampleSetAndTuneEnsembleScoresOpen) {
    QTemporaryDir folder;
    const QStringList written = writeExportDocuments(*context_, folder.path());
    // Stops the test on a wrong count, since the next two lines index the list. Their order is
    // fixed too: first the set, then the tune.
    ASSERT_EQ(written.size(), 2);
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("export/ensemble_score_set.pdf")));
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("export/ensemble_score_tune.pdf")));
    for (const QString& path : written) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Parsing the whole file shows more than its existence would: a truncated or malformed
        // document comes back with an error text.
        const reelvane::testing::PdfReadBack read = reelvane::testing::readPdf(file.readAll());
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_TRUE(read.info.contains(QStringLiteral("(A4)"))) << read.info.toStdString();
    }
}

// The painted texts are what a user reads: hidden widgets paint nothing, and an English screen
// may name the other languages in their own scripts.
TEST(PaintedTextsTest, HanTextsLeaveOutHiddenWidgetsAndLanguageNames) {
    // A plain TEST without the gallery fixture, so it also runs in a build that has no resource
    // archive.
    QWidget window;
    window.resize(300, 200);
    auto* shown = new QLabel(QStringLiteral("简体中文"), &window);
    auto* hidden = new QLabel(QStringLiteral("隐藏"), &window);
    // A child hidden explicitly stays hidden when its parent is shown, so the call may come before
    // window.show().
    hidden->hide();
    window.show();
    const QStringList texts = paintedTexts(&window);
    EXPECT_TRUE(texts.contains(shown->text()));
    EXPECT_FALSE(texts.contains(hidden->text()));
    // The visible label is painted and is written in Han characters, yet it is the name of a
    // language and therefore left out here.
    EXPECT_TRUE(hanTexts(texts).isEmpty());
    // The character 𠀀 lies outside the Basic Multilingual Plane and takes two UTF-16 units in a
    // QString. A test of single QChar values against the common Han range would miss it.
    EXPECT_EQ(hanTexts({QStringLiteral("Tune"), QStringLiteral("𠀀"), QStringLiteral("曲")}),
              (QStringList{QStringLiteral("𠀀"), QStringLiteral("曲")}));
}

// A sign written where an icon belongs is reported; signs that are part of a value are not.
TEST(PaintedTextsTest, IconStandInsAreSignsAloneOrBeforeAWord) {
    // The sign's place decides. "+" alone is reported and "+2" is not; "▶" before a title is
    // reported, but after "1." it is not. "−3" has a true minus sign instead of a hyphen, and
    // "Reel · D" has its dot between two words.
    const QStringList texts = {QStringLiteral("⌨"),      QStringLiteral("▶ The Silver Spear"),
                               QStringLiteral("✓ 3 in the library"), QStringLiteral("+"),
                               QStringLiteral("›"),      QStringLiteral("+2"),
                               QStringLiteral("−3"),     QStringLiteral("Reel · D"),
                               QStringLiteral("1. ▶"),   QStringLiteral("Tunes 2/9")};
    // Lists compare in order, so the findings must come back in the order of the input.
    EXPECT_EQ(iconStandIns(texts),
              (QStringList{QStringLiteral("⌨"), QStringLiteral("▶ The Silver Spear"),
                           QStringLiteral("✓ 3 in the library"), QStringLiteral("+"),
                           QStringLiteral("›")}));
}

struct ThemeCase {
    const char* name;
    bool dark;
};

class ThemeContrastTest : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(ThemeContrastTest, EveryPairReachesItsFloor) {
    // The theme is built as a local value and not installed, so nothing has to be restored
    // afterwards.
    const theme::AppTheme theme = GetParam().dark ? theme::AppTheme::dark() : theme::AppTheme::light();
    const std::vector<ColourPair> pairs = themeColourPairs(theme);
    // An empty list would let the loop below pass without comparing a single pair.
    ASSERT_FALSE(pairs.empty());
    for (const ColourPair& pair : pairs) {
        // Each pair brings its own floor, so different uses of colour can be held to different
        // ratios. The message prints both values in hexadecimal, with the alpha byte in front.
        EXPECT_GE(contrastRatio(pair.foreground, pair.background), pair.floor)
            << pair.name.toStdString() << ": #" << QString::number(pair.foreground, 16).toStdString()
            << " on #" << QString::number(pair.background, 16).toStdString();
    }
}

// Contrast is (lighter + 0.05) / (darker + 0.05) over relative luminance from 0 to 1. White on
// black gives 1.05 / 0.05 = 21, the largest possible value, and two equal colours give 1, the
// smallest. The arguments are written with an opaque alpha byte.
TEST(ContrastRatioTest, MatchesTheKnownExtremes) {
    EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0xFF777777, 0xFF777777), 1.0, 1e-9);
    // #767676 on white is the usual example of a grey that just reaches 4.5.
    EXPECT_NEAR(contrastRatio(0xFF767676, 0xFFFFFFFF), 4.54, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrastTest,
                         ::testing::Values(ThemeCase{"light", false}, ThemeCase{"dark", true}),
                         [](const ::testing::TestParamInfo<ThemeCase>& info) {
                             return std::string(info.param.name);
                         });

// Each entry plants a fault and names words that its report must contain. Widgets get object names
// so that the report can be tied to the one built here. Sizes and positions in the expected texts
// repeat the geometry set in the lambda, so the two have to be changed together.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyScreenTest,
    ::testing::Values(
        FaultCase{"warning",
                  [](GalleryContext&, QWidget*) { qWarning("QLayout: a deliberate fault"); },
                  "Qt warning: QLayout: a deliberate fault"},
        FaultCase{"overflow",
                  [](GalleryContext&, QWidget* window) {
                      auto* label = new QLabel(QStringLiteral("past the edge"), window);
                      label->setObjectName(QStringLiteral("tooWide"));
                      // The label ends at x = 700. The fault exists only while the window of the
                      // last variant is narrower than that.
                      label->setGeometry(300, 10, 400, 20);
                      label->show();
                  },
                  "QLabel \"tooWide\""},
        FaultCase{"text_past_its_label",
                  [](GalleryContext&, QWidget* window) {
                      auto* label = new QLabel(QStringLiteral("Total: 2772 tunes"), window);
                      label->setObjectName(QStringLiteral("narrowLabel"));
                      // Forty pixels are too few for the text, while the height of 30 leaves room
                      // for one line, so the width is what fails.
                      label->setGeometry(10, 10, 40, 30);
                      label->show();
                  },
                  "Text does not fit: QLabel \"narrowLabel\" 40×30"},
        FaultCase{"text_cut_by_its_button",
                  [](GalleryContext&, QWidget* window) {
                      auto* button = new QPushButton(QStringLiteral("End Practice and Delete"), window);
                      button->setObjectName(QStringLiteral("narrowButton"));
                      // A push button draws its caption on one line without wrapping, so the text
                      // has to fit the 90 pixels less the button's own frame.
                      button->setGeometry(10, 10, 90, 40);
                      button->show();
                  },
                  "Text does not fit: QPushButton \"narrowButton\" 90×40"},
        FaultCase{"text_past_its_container",
                  [](GalleryContext&, QWidget* window) {
                      auto* row = new QWidget(window);
                      row->setObjectName(QStringLiteral("narrowRow"));
                      row->setGeometry(10, 10, 120, 30);
                      auto* label = new QLabel(QStringLiteral("Tune publisher: a long name"), row);
                      // The label gets 260 pixels so that it is not the one to cut its text. Its
                      // parent ends at 120, and the 140 pixels beyond are clipped there, which a
                      // look at the label alone would not reveal.
                      label->setGeometry(0, 0, 260, 30);
                      row->show();
                  },
                  "past the side of QWidget \"narrowRow\""},
        FaultCase{"text_cut_at_the_bottom",
                  [](GalleryContext&, QWidget* window) {
                      auto* label = new QLabel(QStringLiteral("First line\nSecond line"), window);
                      label->setObjectName(QStringLiteral("shortLabel"));
                      // With top alignment the first line stays whole and the shortage falls on
                      // the second, the one the report must name. The default vertical centring
                      // would spread the cut over both lines.
                      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                      label->setGeometry(10, 10, 200, 26);
                      label->show();
                  },
                  "\"Second line\" "},
        FaultCase{"delegate_text_past_its_row",
                  [](GalleryContext&, QWidget* window) {
                      auto* view = new QListWidget(window);
                      view->setObjectName(QStringLiteral("narrowList"));
                      // A view does not take ownership of its delegate. Passing the view as the
                      // parent gets the delegate deleted along with it.
                      view->setItemDelegate(new UnelidedDelegate(view));
                      view->addItem(QStringLiteral("The Humours of Ballyloughlin, a long title"));
                      view->setGeometry(10, 10, 120, 200);
                      view->show();
                  },
                  "shows \"The Humours of Ballyloughlin, a long title\" "},
        FaultCase{"painted_text_past_its_widget",
                  [](GalleryContext&, QWidget* window) {
                      // PaintedText has no Q_OBJECT macro, so its meta-object gives the class name
                      // of its base. That is why the expected report says QWidget.
                      auto* marker = new PaintedText(QStringLiteral("Loop start"), window);
                      marker->setObjectName(QStringLiteral("narrowMarker"));
                      marker->setGeometry(10, 10, 30, 30);
                      marker->show();
                  },
                  "Text does not fit: QWidget \"narrowMarker\" 30×30 shows \"Loop start\""},
        FaultCase{"overflow_without_a_scroll_bar",
                  [](GalleryContext&, QWidget* window) {
                      auto* area = new QScrollArea(window);
                      area->setObjectName(QStringLiteral("quietArea"));
                      area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                      auto* tall = new QWidget;
                      // 600 pixels in an area 200 high, with the bar switched off and no other
                      // beside it. That is the difference from the list with a separate bar, which
                      // passes.
                      tall->setMinimumHeight(600);
                      area->setWidget(tall);
                      area->setWidgetResizable(true);
                      area->setGeometry(10, 10, 200, 200);
                      area->show();
                  },
                  "QScrollArea \"quietArea\" at (10, 10) 200×200 holds more than it shows"},
        FaultCase{"button_past_the_smallest_window",
                  [](GalleryContext&, QWidget* window) {
                      // Inside the window at 1280 × 800, below its edge at 1000 × 640.
                      auto* button = new QPushButton(QStringLiteral("Save"), window);
                      button->setObjectName(QStringLiteral("lowButton"));
                      // The button covers y from 700 up to 740, so it lies wholly below an edge at
                      // 640. The report therefore has to come from the look at 1000×640 and
                      // carries that size at its start.
                      button->setGeometry(10, 700, 100, 40);
                      button->show();
                  },
                  "At 1000×640: QPushButton \"lowButton\" (\"Save\")", true},
        FaultCase{"button_cut_by_its_sheet",
                  [](GalleryContext&, QWidget* window) {
                      auto* sheet = new QWidget(window);
                      sheet->setObjectName(QStringLiteral("shortSheet"));
                      sheet->setGeometry(10, 10, 300, 100);
                      auto* button = new QPushButton(QStringLiteral("Keep"), sheet);
                      // The button runs from 80 to 120 in a sheet 100 high, so its lower half is
                      // cut. In the window it ends at y = 130, which leaves the sheet as the only
                      // thing that cuts it.
                      button->setGeometry(10, 80, 100, 40);
                      sheet->show();
                  },
                  "cut by QWidget \"shortSheet\""},
        FaultCase{"rail_beside_the_wrong_label",
                  [](GalleryContext&, QWidget* window) { railSheet(window, 0); },
                  "The first row of QWidget \"railBody\" spans y 100–123 beside the selected "
                  "label"},
        FaultCase{"build_failure",
                  [](GalleryContext&, QWidget*) { throw std::runtime_error("no page"); },
                  "The screen failed to build: no page"},
        FaultCase{"han_label",
                  [](GalleryContext&, QWidget* window) {
                      (new QLabel(QStringLiteral("⚠ 缺失曲谱 · gone.abc"), window))->show();
                  },
                  "Han text in an English screen: \"⚠ 缺失曲谱 · gone.abc\"", true},
        FaultCase{"han_painted",
                  [](GalleryContext&, QWidget* window) {
                      // The row's text is drawn by the list's delegate and belongs to no label, so
                      // it can be found only among the painted texts. The case sets the English
                      // flag because Han characters are at home in the Chinese variant.
                      auto* view = new QListWidget(window);
                      view->addItem(QStringLiteral("Play List: 本次练习"));
                      view->resize(300, 200);
                      view->show();
                  },
                  "Han text in an English screen: \"Play List: 本次练习\"", true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in the name of a parameterized
        // case. The cast is needed because isalnum() is undefined for negative values, which a
        // plain char can hold.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace reelvane::gallery
