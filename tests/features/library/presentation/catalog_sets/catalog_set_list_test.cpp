/*
 * Drives the catalogue set list as a user would, in a real window over a harness-owned application
 * state. A list is given a future of sets and shows progress, a message or rows; a row then either
 * adds its set directly or opens a preview that can add it. The fixture's four tunes decide which
 * sets can be resolved, and tests that need other tunes replace them and drop the caches. Because
 * the widgets work through queued events, settle() has to run between an action and the checks on
 * its outcome. Time for the notice comes from the harness clock, so no test waits for it.
 */
#include "features/library/presentation/catalog_sets/catalog_set_list.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/expiring_notice.h"
#include "core/widgets/preview/preview_sheet.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/presentation/catalog_sets/catalog_set_preview.h"
#include "features/score/services/load_score_document.h"
#include "support/score_tune_documents.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::library::catalog_set_list_tests {
namespace {

using Entry = TheSessionCatalogSetEntry;
using Sets = std::vector<TheSessionCatalogSet>;
using state::testing::catalogueVersion;
using state::testing::withSource;

// Runs several rounds because handling one event may post another. Deferred deletions are
// requested by type, since ordinary processing outside a running event loop can leave them queued,
// and closed sheets would then still be found by findChild.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

/// A catalogue version with the outside-site id it is listed under.
Tune version(const QString& title, const QString& tuneId, const QString& settingId) {
    // The same id serves as catalogue tune id and outside-site id, so these fixtures cannot show
    // which of the two a lookup used. The numbering tests below use tunes where they differ.
    return withSource(catalogueVersion(title, tuneId, settingId), tuneId);
}

const Tune kKesh = version("The Kesh", "100", "1000");
// Two settings of one tune with the same title. They make version numbers observable: 2000 is
// version 1 and 2001 is version 2.
const Tune kBanishFirst = version("Banish Misfortune", "200", "2000");
const Tune kBanishSecond = version("Banish Misfortune", "200", "2001");
const Tune kDrowsy = version("Drowsy Maggie", "300", "3000");

// Names setting 2001 on purpose: code that looked only at tune 200 and took its first version
// would pick the wrong one.
TheSessionCatalogSet keshAndBanish(const QString& id) {
    return TheSessionCatalogSet(
        id, {Entry("100", "1000", "The Kesh"), Entry("200", "2001", "Banish Misfortune")});
}
TheSessionCatalogSet drowsyAndKesh(const QString& id) {
    return TheSessionCatalogSet(
        id, {Entry("300", "3000", "Drowsy Maggie"), Entry("100", "1000", "The Kesh")});
}

// Gives each test a fresh state, a shown window and a route stack for previews. Animations, the
// theme and the localization are installed through static calls, so they outlast a single test.
class CatalogSetListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this a sheet could still be opening or closing when settle() returns.
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        // Lookups use caches derived from the tunes, so every replacement of the tunes is followed
        // by dropping them. Tests that call setTunes again repeat the pair.
        state().library().setTunes({kKesh, kBanishFirst, kBanishSecond, kDrowsy});
        state().library().invalidateTuneCatalogCaches();
        window.resize(1280, 800);
        stack = widgets::RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Routes are closed and their deletions delivered while the window and state still exist. The
    // localization is put back because some tests install English.
    void TearDown() override {
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }

    state::AppState& state() { return *harness.state; }

    CatalogSetList* show(QFuture<Sets> sets, bool previewOnTap) {
        // The window is the parent and owns the list, so tests never delete it. A test may create
        // several lists; they lie on top of one another at the same place.
        auto* list = new CatalogSetList(state(), std::move(sets), previewOnTap, &window);
        list->setGeometry(0, 0, 600, 400);
        list->show();
        settle();
        return list;
    }
    // Wraps the sets in a finished future. By default rows carry add buttons; passing true makes a
    // tap open the preview instead.
    CatalogSetList* show(Sets sets, bool previewOnTap = false) {
        return show(QtFuture::makeReadyFuture(std::move(sets)), previewOnTap);
    }
    static QStringList rowIds(const CatalogSetList& list,
                              int role = CatalogSetModel::IdentifierRole) {
        QStringList ids;
        // A list showing a message or progress may have no model or a hidden view, and both count
        // as no rows. The model is tested first so that a missing view is not dereferenced.
        if (list.model() == nullptr || !list.view()->isVisible()) return ids;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            ids.append(list.model()->index(row).data(role).toString());
        return ids;
    }
    static QString messageOf(const CatalogSetList& list) {
        return list.message() != nullptr && list.message()->isVisible() ? list.message()->text()
                                                                        : QString();
    }
    static void click(QWidget* widget) {
        // On a null widget this returns from click() only. The failure is recorded, but the
        // calling test carries on.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }

    // Declared before the window so that it is destroyed after it: the lists inside the window
    // hold a reference to this state.
    state::testing::StateHarness harness;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
};

// --- Which sets show ---------------------------------------------------------------------------

struct KeptCase {
    const char* name;
    Sets sets;
    QStringList rows;
    QString message;
};

// Combines the widget fixture with the parameter interface, as the fixture itself is not
// parameterised.
class KeptSets : public CatalogSetListTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptSets, ShowsOneRowPerUsableSet) {
    CatalogSetList* list = show(GetParam().sets);
    EXPECT_EQ(rowIds(*list), GetParam().rows);
    EXPECT_EQ(messageOf(*list), GetParam().message);
}

// Both tunes are in the library, so length is what sets this set apart. Nine entries still make a
// row, as the scroll test at the end shows; these ten do not.
std::vector<Entry> tenEntries() {
    std::vector<Entry> entries;
    for (int i = 0; i < 5; ++i) {
        entries.emplace_back("100", "1000", "The Kesh");
        entries.emplace_back("300", "3000", "Drowsy Maggie");
    }
    return entries;
}

// In the first case one row remains out of six sets: 15 repeats the content of 12, 012 is not a
// usable id, 16 has a single tune, 17 has ten entries and 18 names a tune the library lacks. The
// third case confirms that 0 and 012 are refused for their ids, because no earlier set with the
// same content is present there.
INSTANTIATE_TEST_SUITE_P(
    Sets, KeptSets,
    ::testing::Values(KeptCase{"sameTunesShowOnceUnderTheFirstId",
                               {keshAndBanish("12"), keshAndBanish("15"), keshAndBanish("012"),
                                TheSessionCatalogSet("16", {Entry("100", "1000", "The Kesh")}),
                                TheSessionCatalogSet("17", tenEntries()),
                                TheSessionCatalogSet("18", {Entry("100", "1000", "The Kesh"),
                                                            Entry("400", "4000", "Not Here")})},
                               {"catalog-set-12"},
                               {}},
                      KeptCase{"orderIsKept",
                               {drowsyAndKesh("9"), keshAndBanish("12")},
                               {"catalog-set-9", "catalog-set-12"},
                               {}},
                      KeptCase{"noneLeft",
                               {keshAndBanish("0"), keshAndBanish("012")},
                               {},
                               QString::fromUtf8("暂无组曲收录")},
                      KeptCase{"nothingFound", {}, {}, QString::fromUtf8("暂无组曲收录")}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST_F(CatalogSetListTest, AFailedLookupSaysSoAndAPendingOneShowsProgress) {
    // A lookup that ends in an exception must give its own message, distinct from the one for an
    // empty result.
    CatalogSetList* failed = show(QtFuture::makeExceptionalFuture<Sets>(
                                      std::make_exception_ptr(std::runtime_error("damaged"))),
                                  true);
    EXPECT_EQ(messageOf(*failed), QString::fromUtf8("无法载入组曲收录"));

    // The promise keeps the future open so that the waiting state can be inspected. The view does
    // not exist until the sets arrive, so code using view() has to allow for null before then.
    QPromise<Sets> pending;
    pending.start();
    CatalogSetList* waiting = show(pending.future(), true);
    EXPECT_NE(waiting->findChild<QProgressBar*>(), nullptr);
    EXPECT_EQ(waiting->view(), nullptr);
    pending.addResult(Sets{keshAndBanish("12")});
    pending.finish();
    settle();
    EXPECT_EQ(waiting->findChild<QProgressBar*>(), nullptr);
    EXPECT_EQ(rowIds(*waiting), QStringList{"catalog-set-12"});
}

// --- Rows --------------------------------------------------------------------------------------

TEST_F(CatalogSetListTest, RowsNameTheVersionsOfTheirTunes) {
    // Row text is checked on a list built after the language is installed; the Chinese half
    // therefore creates a second list instead of reusing this one.
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QLocale::English)));
    CatalogSetList* list = show({keshAndBanish("12")});
    const QModelIndex row = list->model()->index(0);
    // The numbers come from the library: setting 2001 is the second of tune 200's two versions, so
    // it reads "Ver. 2".
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(),
              "The Kesh (Ver. 1), Banish Misfortune (Ver. 2)");
    EXPECT_EQ(row.data(CatalogSetModel::SubtitleRole).toString(), "Set 12");
    EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), "catalog-set-12");

    l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    CatalogSetList* chinese = show({keshAndBanish("12")});
    EXPECT_EQ(chinese->model()->index(0).data().toString(),
              QString::fromUtf8("The Kesh (版本 1), Banish Misfortune (版本 2)"));
}

TEST_F(CatalogSetListTest, EntriesAreNumberedWithinTheirCatalogueTuneNotAnOutsideIdOfThatNumber) {
    // The entries name catalogue tune 100; another Kesh carries 100 as its outside-site id.
    const Tune listed = catalogueVersion("The Kesh", "100", "1000");
    // Its own tune id is 900 and only its outside-site id is 100. Matching the entry by outside id
    // would find this tune, which does not hold the setting 1000 that the entry names.
    const Tune other = withSource(catalogueVersion("The Kesh", "900", "0900"), "100");
    state().library().setTunes({listed, catalogueVersion("The Kesh", "100", "1001"), other,
                                kBanishFirst, kBanishSecond});
    state().library().invalidateTuneCatalogCaches();
    const TheSessionCatalogSet set = keshAndBanish("12");
    // The last argument selects the label language: true gives "Ver." even though the fallback
    // localization is installed, and false gives the Chinese label in the next test.
    EXPECT_EQ(catalogSetRowTitle(state().library(), set, *state().library().catalogSetVersions(set),
                                 true),
              "The Kesh (Ver. 1), Banish Misfortune (Ver. 2)");
}

TEST_F(CatalogSetListTest, WithoutOutsideSiteVersionsTheCatalogueTunesVersionsNumberIt) {
    // As in the bundled data set: the entries name the catalogue's own tune ids. Versions sort
    // by path: another tune's version of the same title, then the Kesh's two.
    const Tune otherTune = catalogueVersion("The Kesh", "050", "0500");
    const Tune first = catalogueVersion("The Kesh", "100", "0999");
    const Tune listed = catalogueVersion("The Kesh", "100", "1000");
    // In path order the Kesh versions are 050/0500, 100/0999 and 100/1000. Counting within tune
    // 100 makes setting 1000 number 2, where counting by title would give 3. Tune 200 is titled
    // "B" here, yet the row says "Banish Misfortune", so names come from the set's entries.
    state().library().setTunes({listed, otherTune, first, catalogueVersion("B", "200", "2001")});
    state().library().invalidateTuneCatalogCaches();
    const TheSessionCatalogSet set = keshAndBanish("12");
    const auto versions = state().library().catalogSetVersions(set);
    // Stops here when a version is not found, because the optional is dereferenced just below.
    ASSERT_TRUE(versions.has_value());
    EXPECT_EQ(catalogSetRowTitle(state().library(), set, *versions, false),
              QString::fromUtf8("The Kesh (版本 2), Banish Misfortune (版本 1)"));
}

// --- Adding ------------------------------------------------------------------------------------

TEST_F(CatalogSetListTest, AddingSavesTheSetAndShowsTheChipAndTheNotice) {
    // Two sets are listed so that adding the first can be seen to leave the second row's button
    // alone.
    CatalogSetList* list = show({keshAndBanish("12"), drowsyAndKesh("20")});
    auto* add = list->findChild<QToolButton*>("add-catalog-set-12");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), QString::fromUtf8("添加到我的曲集"));
    EXPECT_FALSE(list->addedNotice()->isShowing());
    click(add);

    const auto& saved = state().collections().savedSets;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].set().name(), "The Kesh, Banish Misfortune");
    ASSERT_EQ(saved[0].set().entries().size(), 2u);
    EXPECT_EQ(saved[0].set().entries()[1].tune(), kBanishSecond);
    // A saved set plays each tune twice, while the preview of the same set plays it once.
    for (const auto& entry : saved[0].set().entries()) EXPECT_EQ(entry.repeats(), 2);

    EXPECT_EQ(rowIds(*list, CatalogSetModel::TrailingIdentifierRole),
              (QStringList{"catalog-set-already-added-12", "add-catalog-set-20"}));
    EXPECT_EQ(list->findChild<QToolButton*>("add-catalog-set-12"), nullptr) << "a chip instead";
    EXPECT_EQ(list->addedCount(), 1);
    EXPECT_TRUE(list->addedNotice()->isVisible());
    EXPECT_EQ(list->addedNotice()->objectName(), "catalog-set-added-notice");
    // The notice lies over the list, so it must let clicks through to the rows beneath.
    EXPECT_TRUE(list->addedNotice()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The notice is still up at 2.9 s and gone at 3.1 s. Together with the last step, where 3 s is
    // enough to hide it, this places its life above 2.9 s and at most 3 s.
    harness.time.advanceBy(std::chrono::milliseconds(2900));
    EXPECT_TRUE(list->addedNotice()->isShowing());
    harness.time.advanceBy(std::chrono::milliseconds(200));
    EXPECT_FALSE(list->addedNotice()->isShowing());

    // The first notice has already expired, so this shows that a later addition starts a new one
    // with its own full time.
    click(list->findChild<QToolButton*>("add-catalog-set-20"));
    EXPECT_EQ(list->addedCount(), 2);
    EXPECT_TRUE(list->addedNotice()->isShowing()) << "each addition shows it afresh";
    harness.time.advanceBy(std::chrono::seconds(3));
    EXPECT_FALSE(list->addedNotice()->isShowing());
}

TEST_F(CatalogSetListTest, ARefusedAddShowsNothing) {
    CatalogSetList* list = show({keshAndBanish("12")});
    // The library lost a version since the list was built; nothing notified yet.
    state().library().setTunes({kKesh, kDrowsy});
    state().library().invalidateTuneCatalogCaches();
    // The row still exists but setting 2001 can no longer be resolved. Adding has to look the
    // versions up again and save nothing, rather than store a partial set or trust what the row
    // was built from.
    list->addSetAt(0);
    EXPECT_TRUE(state().collections().savedSets.empty());
    EXPECT_EQ(list->addedCount(), 0);
    EXPECT_FALSE(list->addedNotice()->isShowing());
}

TEST_F(CatalogSetListTest, TabReachesEachAddButtonInRowOrder) {
    CatalogSetList* list = show({keshAndBanish("12"), drowsyAndKesh("20")});
    // Starting from the view, Tab must move into the row buttons instead of leaving the list, so
    // the buttons need to be real focusable widgets in row order.
    list->view()->setFocus();
    QTest::keyClick(list->view(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "add-catalog-set-12");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "add-catalog-set-20");
    // Space on the focused button goes through the same add as a click, so adding works without a
    // mouse.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(state().collections().savedSets.size(), 1u);
}

// --- Preview -----------------------------------------------------------------------------------

TEST_F(CatalogSetListTest, ThePreviewedSetPlaysEachTuneOnce) {
    const auto set = catalogSetPreviewSet(state(), keshAndBanish("12"));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->name(), "The Kesh, Banish Misfortune");
    ASSERT_EQ(set->entries().size(), 2u);
    for (const auto& entry : set->entries()) {
        EXPECT_EQ(entry.repeats(), 1);
        EXPECT_EQ(entry.numberedBasis(), "G");
        EXPECT_EQ(entry.tempoMultiplier(), 1.0);
    }
    // The set's only entry is not in the library, so there is no preview set; callers have to
    // check the optional before using it.
    EXPECT_FALSE(catalogSetPreviewSet(
        state(), TheSessionCatalogSet("5", {Entry("400", "4000", "Not Here")})));
}

TEST_F(CatalogSetListTest, ATapPreviewsTheSetWhichAddsOnlyFromItsAction) {
    // While this object lives, score loading is answered at once with a document built from the
    // set, so the sheet has its content after settle().
    score::ScopedScoreDocumentLoad load{[](const set_builder::TradSet& set, bool) {
        return QtFuture::makeReadyFuture(reelvane::testing::scoreDocumentOfSet(set));
    }};
    CatalogSetList* list = show(QtFuture::makeReadyFuture(Sets{keshAndBanish("12")}), true);
    EXPECT_EQ(list->findChild<QToolButton*>("add-catalog-set-12"), nullptr) << "a chevron";
    const QRect row = list->view()->visualRect(list->model()->index(0));
    // Item views receive mouse events on their viewport, and visualRect() is in viewport
    // coordinates, so the click is sent there and not to the view.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, row.center());
    settle();
    auto* sheet = window.findChild<widgets::PreviewSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Closing the sheet without using its action must leave the saved sets and the counter
    // untouched.
    stack->closeAll();
    settle();
    EXPECT_TRUE(state().collections().savedSets.empty());
    EXPECT_EQ(list->addedCount(), 0);

    list->previewSetAt(0);
    settle();
    // The first sheet was closed and its deletion delivered by settle(), so the old pointer must
    // not be used and the new sheet is looked up afresh.
    sheet = window.findChild<widgets::PreviewSheet*>();
    ASSERT_NE(sheet, nullptr);
    click(sheet->findChild<QPushButton*>("preview-start-practice"));
    settle();
    EXPECT_EQ(state().collections().savedSets.size(), 1u);
    EXPECT_EQ(list->addedCount(), 1);
    EXPECT_EQ(rowIds(*list, CatalogSetModel::TrailingIdentifierRole),
              QStringList{"catalog-set-already-added-12"});
}

TEST_F(CatalogSetListTest, ClosingThePreviewAnswersFalse) {
    score::ScopedScoreDocumentLoad load{[](const set_builder::TradSet& set, bool) {
        return QtFuture::makeReadyFuture(reelvane::testing::scoreDocumentOfSet(set));
    }};
    auto* page = new QWidget(&window);
    // The future is the preview's answer. It stays open as long as the sheet is up and completes
    // with false when the sheet is closed without its action.
    QFuture<bool> answer = showCatalogSetPreview(page, state(), keshAndBanish("12"));
    settle();
    ASSERT_NE(window.findChild<widgets::PreviewSheet*>(), nullptr);
    EXPECT_FALSE(answer.isFinished());
    stack->closeAll();
    settle();
    // Asserted first because result() on an unfinished future would block the test.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.result());
    EXPECT_TRUE(state().collections().savedSets.empty());
}

TEST_F(CatalogSetListTest, KeepsTheScrollOffsetItWasGiven) {
    // Fourteen sets of different content: the Kesh, 1 to 7 times Drowsy Maggie, either Banish.
    Sets distinct;
    // Contents have to differ because sets with equal tunes collapse into one row: 7 counts times
    // 2 Banish settings give 14 rows. The longest has 1 + 7 + 1 = 9 entries, which is still shown.
    for (int drowsy = 1; drowsy <= 7; ++drowsy) {
        for (const char* banish : {"2000", "2001"}) {
            std::vector<Entry> entries{Entry("100", "1000", "The Kesh")};
            for (int n = 0; n < drowsy; ++n) entries.emplace_back("300", "3000", "Drowsy Maggie");
            entries.emplace_back("200", banish, "Banish Misfortune");
            distinct.emplace_back(QString::number(distinct.size() + 1), entries);
        }
    }
    QPromise<Sets> pending;
    pending.start();
    CatalogSetList* list = show(pending.future(), true);
    // The offset is given while there is nothing to scroll, so the list has to remember it and
    // apply it once the rows exist. Fourteen rows in a list 400 pixels high leave room to scroll
    // by 120.
    list->setScrollOffset(120);
    pending.addResult(distinct);
    pending.finish();
    settle();
    ASSERT_EQ(list->model()->rowCount(), 14);
    EXPECT_EQ(list->scrollOffset(), 120);
    EXPECT_STREQ(CatalogSetList::scrollStorageKey, "tune-info-sets-scroll");
}

}  // namespace
}  // namespace reelvane::library::catalog_set_list_tests
