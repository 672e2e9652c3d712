/*
 * Drives the tune information sheet in a real window and checks its texts, links, covers, scroll
 * offsets and opened addresses as a user would meet them. A test packs data sets into an in-memory
 * bundle and fills the library, then opens the sheet for a group of tune versions. The data sets
 * are read on a thread pool, so tests pump the event loop until a condition holds before they look
 * at the result. Widgets are found by object name or type below the shared window, which ties the
 * tests to those names. Derived fixtures add parameter cases, an album with known tracks, or the
 * archive that the build packed.
 */
#include "features/library/presentation/tune_info/tune_info_dialog.h"

#include "app/desktop_app_state.h"
#include "app/desktop_plugin_registrar.h"
#include "app/desktop_resource_bundle.h"
#include "core/platform/app_folders.h"
#include "features/library/data/catalogue/packed_data_set.h"
#include "features/library/data/catalogue/thesession_publisher.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/presentation/tune_info/tune_info_sources.h"

#include "core/concurrency/background.h"
#include "core/foundation/json.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/presentation/catalog_sets/catalog_set_list.h"
#include "features/library/presentation/tune_info/album_artwork.h"
#include "features/library/presentation/tune_info/album_details.h"
#include "features/library/presentation/tune_info/cover_viewer.h"
#include "features/library/presentation/tune_info/info_row.h"
#include "features/library/presentation/tune_info/publisher_summary.h"
#include "features/library/presentation/tune_info/recording_list.h"
#include "features/library/presentation/tune_info/url_launcher.h"
#include "features/library/services/packed_catalog_data_sets.h"
#include "features/library/services/packed_json_asset_loader.h"
#include "reelvane_test_paths.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"
#include "support/tune_info_fixtures.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace reelvane::library::tune_info_dialog_tests {
namespace {

using state::testing::siteVersion;
namespace fixtures = reelvane::testing::tune_info;

// Handling one event can post others, so the queue is drained twenty times over. Deferred deletes
// are sent explicitly because `processEvents` alone does not deliver them outside a running event
// loop. It never waits for work on other threads; that is what `waitFor` is for.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

/// Runs the event loop until `done` holds (at most 5 s).
bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        // Waits at most 5 ms per round, so results arriving from worker threads are noticed soon
        // without spinning at full speed. Deferred deletes are sent as well, which lets a
        // condition such as "the viewer is gone" come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Settling before the last check means that a condition which held for a moment and was undone
    // by queued events counts as failed, while one that comes true just as the time runs out still
    // passes.
    settle();
    return done();
}

/// A catalogue version: the catalogue's own tune id keys the publishers and the catalogue sets,
/// the outside-site id keys the recordings and the Lq numbers.
Tune sitedVersion(const QString& title, const QString& catalogueId, const QString& siteId,
                  const QString& settingId = QStringLiteral("1")) {
    // For example, ids "12" and "512" give a version whose publisher is looked up under 12 and
    // whose recordings and Lq numbers are looked up under 512. Giving the two different values
    // shows which id a lookup used.
    return state::testing::withSource(
        state::testing::catalogueVersion(title, catalogueId, settingId), siteId);
}

// The group takes its title from the first version, so `versions` must not be empty. The title is
// copied out before the vector is moved, since the move would leave nothing to read it from.
TuneGroup groupOf(std::vector<Tune> versions) {
    const QString title = versions.front().title();
    return TuneGroup(title, title.toLower(), std::move(versions));
}

// Member order matters here. `dataSets` is built from `bundle` and so follows it, and `window`
// comes after both, so it is destroyed first and its widgets never outlive the data they read.
// `launcher` comes last because its callback uses `opened` and `launcherAnswer`.
class TuneInfoDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The switch is static and so shared by all tests in the process, which is why `TearDown`
        // turns it on again. With animations off, routes need no transition time before a test can
        // look at them.
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        // The fallback localisation gives the Chinese texts that the expectations spell out, and
        // it has to be in place before the widgets that read it are built.
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        // Wider than tall, so tests start with the side tabs of the landscape layout unless they
        // resize the window before opening the sheet.
        window.resize(1280, 800);
        stack = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window);
        window.show();
        // Several tests rely on `isVisible`, which is true only when the top-level window is shown
        // too. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // Closing the routes and then settling delivers the pending deletes while the window, the
        // bundle and the data sets still exist.
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
    }

    /// Packs the data sets; the sheet reads them through `sources()`.
    void use(const fixtures::DataSets& data) { data.packInto(bundle); }
    // The pointers lead to members of the fixture, so a sheet opened with them must be closed
    // before the fixture goes; `TearDown` sees to that.
    TuneInfoSources sources() { return {.dataSets = &dataSets, .assets = &bundle}; }
    state::AppState& state() { return *harness.state; }
    // Replaces the whole library list and then drops the caches derived from it, so that lookups
    // made afterwards work on the new tunes. Call it before `open`.
    void useTunes(std::vector<Tune> tunes) {
        state().library().setTunes(std::move(tunes));
        state().library().invalidateTuneCatalogCaches();
    }
    // Expects an object whose "aliases" entry maps a tune title to a list of its other names.
    void useAliases(const char* text) {
        state().library().tuneAliases = TitleAliases::fromJson(json::parse(text));
    }

    // Returns once the queued events are handled, which does not mean that the data sets have
    // answered. Tests that look at loaded content follow this with `waitFor`.
    void open(const TuneGroup& group, TuneInfoOpening opening = {}) {
        (void)showTuneInfoDialogWith(&window, state(), sources(), group, std::move(opening));
        settle();
    }
    // Null while no tune sheet is open, so tests also use it to check that the sheet is still
    // there or has come back.
    QWidget* sheet() const { return window.findChild<QWidget*>(QStringLiteral("tune-info-sheet")); }
    QWidget* albumSheet() const {
        return window.findChild<QWidget*>(QStringLiteral("album-details-sheet"));
    }
    template <class W = QWidget>
    W* find(const QString& name) const {
        return window.findChild<W*>(name);
    }
    // The window can hold more than one summary, so the first one not hidden is taken.
    // `isVisibleTo` asks about the widget's state relative to the window, whether or not the
    // window itself is on screen. Null when there is none.
    PublisherSummary* summary() const {
        for (auto* candidate : window.findChildren<PublisherSummary*>()) {
            if (candidate->isVisibleTo(&window)) return candidate;
        }
        return nullptr;
    }
    // Null until the recordings page has albums to list, so tests wait for it to appear before
    // using the model or the scroll bar.
    RecordingListView* recordings() const { return window.findChild<RecordingListView*>(); }
    // Finds the row by album id, so tests need not assume how the list orders its albums. The list
    // must exist already; an unknown id gives -1.
    int rowOf(const QString& albumId) const {
        for (int row = 0; row < recordings()->model()->rowCount(); ++row) {
            if (recordings()->recordings()->recording(row).id() == albumId) return row;
        }
        return -1;
    }
    /// The artwork named `name` that is on screen (the sheet keeps one for each orientation).
    AlbumArtwork* shownArtwork(const QString& name) const {
        for (auto* artwork : window.findChildren<AlbumArtwork*>(name)) {
            if (artwork->isVisible()) return artwork;
        }
        return nullptr;
    }

    /// Clicks row `row` of the recordings list at `where` within the row.
    void clickAlbum(int row, std::function<QPoint(const QRect&)> where) {
        // `visualRect` answers in viewport coordinates, and item views receive their mouse events
        // on the viewport, so the click is sent there and not to the list widget.
        RecordingListView* list = recordings();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where(rect));
        settle();
    }

    state::testing::StateHarness harness;
    reelvane::testing::MemoryBundle bundle;
    // Reads run on the thread pool, so even data held in memory arrives some time after the sheet
    // has opened.
    PackedCatalogDataSets dataSets{assetBytesOf(bundle), concurrency::threadPoolExecutor()};
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    std::vector<QUrl> opened;
    bool launcherAnswer = true;
    // Stands in for the browser while the fixture lives: it records each address and answers with
    // the value `launcherAnswer` has at the time of the call. A test can therefore make launching
    // fail by clearing the flag at any point before the click.
    ScopedUrlLauncher launcher{[this](const QUrl& address) {
        opened.push_back(address);
        return launcherAnswer;
    }};
};

// --- What the sheet offers -------------------------------------------------------------------

struct HasInfoCase {
    // Becomes part of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    QString tuneId;
    bool withAlias;
    bool expected;
};

class HasTuneInfoTest : public TuneInfoDialogTest,
                        public ::testing::WithParamInterface<HasInfoCase> {};

// The alias is installed before the question is asked, and only for cases that want it, so one
// body covers a site id alone, an alias alone and neither of them.
TEST_P(HasTuneInfoTest, NeedsASourceIdOrAnAlias) {
    const HasInfoCase& c = GetParam();
    if (c.withAlias) useAliases(R"({"aliases": {"Drowsy Maggie": ["Drowsy Meg"]}})");
    const Tune tune = siteVersion(QStringLiteral("Drowsy Maggie"), c.tuneId, QStringLiteral("7"));
    useTunes({tune});
    EXPECT_EQ(hasTuneInfo(state(), groupOf({tune})), c.expected);
}

// "0123" alone gives no information because an id with a leading zero does not count as a site id,
// while "12" does. The last case keeps "0123" and adds an alias, which is then enough by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, HasTuneInfoTest,
    ::testing::Values(HasInfoCase{"leading_zero_alone", QStringLiteral("0123"), false, false},
                      HasInfoCase{"source_id", QStringLiteral("12"), false, true},
                      HasInfoCase{"alias_only", QStringLiteral("0123"), true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Publisher summary and Lq line -----------------------------------------------------------

TEST_F(TuneInfoDialogTest, SummaryAsksForTheFirstCatalogueTuneAndGathersLqNumbersOverAll) {
    // The version listed first has catalogue id 34, yet the publisher of 12 is expected, so the
    // lower id decides and not the order of the versions. The entry under 512 would show up if the
    // outside-site id were used for publishers by mistake.
    fixtures::DataSets data;
    // The spaces around the name are deliberate: the expected line shows it trimmed.
    data.publishers["publishers"]["12"] = {777, " Jeremy "};
    data.publishers["publishers"]["34"] = {888, "Other"};
    data.publishers["publishers"]["512"] = {999, "Not this tune's"};
    // The numbers of both versions are merged: 512 gives 5678 and 1234, 534 gives 1234 again, and
    // the line reads "1234/5678", sorted and without the duplicate. The 9999 filed under catalogue
    // id 12 must not appear.
    data.lq["by_thesession_tune_id"]["512"] = {5678, 1234};
    data.lq["by_thesession_tune_id"]["534"] = {1234};
    data.lq["by_thesession_tune_id"]["12"] = {9999};
    use(data);
    const TuneGroup group = groupOf({sitedVersion(u"The Kesh"_qs, u"34"_qs, u"534"_qs, u"1"_qs),
                                     sitedVersion(u"The Kesh"_qs, u"12"_qs, u"512"_qs, u"2"_qs)});
    open(group);
    ASSERT_NE(sheet(), nullptr);
    // The publishers and the Lq numbers are read apart: each may answer first.
    const QStringList publisher{u"曲目发布者: Jeremy · ID: 777"_qs};
    ASSERT_TRUE(waitFor([&] {
        return !summary()->lqLine().isEmpty() && summary()->publisherLines() == publisher;
    }));
    EXPECT_EQ(summary()->publisherLines(), publisher);
    EXPECT_EQ(summary()->lqLine(), u"Lq ID: 1234/5678"_qs);
}

TEST_F(TuneInfoDialogTest, SummaryFallsBackToUnknownAndShowsNoLqLineWithoutNumbers) {
    use(fixtures::DataSets{});
    // The second argument says that the publisher is still being loaded, which gives dots. Once
    // the data has been read without a match, the same line says "未知" for both the name and the
    // id.
    EXPECT_EQ(publisherLineText(std::nullopt, true), u"曲目发布者: … · ID: …"_qs);
    open(groupOf({siteVersion(QStringLiteral("The Kesh"), "12", "2")}));
    ASSERT_TRUE(waitFor([&] {
        return summary()->publisherLines() == QStringList{u"曲目发布者: 未知 · ID: 未知"_qs};
    }));
    EXPECT_TRUE(summary()->lqLine().isEmpty());
    // The row is built even without numbers and merely hidden, so the test asks for its visibility
    // and not for its absence.
    EXPECT_FALSE(find(QStringLiteral("tune-lq-reference-row"))->isVisibleTo(&window));
}

TEST_F(TuneInfoDialogTest, TheProgramsSheetReadsTheStatesDataSetsAndCovers) {
    fixtures::DataSets data;
    data.addAlbum("501", {"Live at the Crane", "Kevin Burke", 1999}, "12", {"3"});
    data.giveCover("501");
    data.publishers["publishers"]["40"] = {777, "Jeremy"};
    // `showTuneInfoDialog` takes its sources from the state, so the data goes into the harness's
    // assets and not into the fixture's `bundle`, which this sheet does not read.
    data.packInto(*harness.assets);
    (void)showTuneInfoDialog(&window, state(),
                             groupOf({sitedVersion(u"The Kesh"_qs, u"40"_qs, u"12"_qs)}));
    // The data set holds a single album, so its cover is the one in row 0. The cover arriving
    // shows that both the recordings and the image were read through the state.
    ASSERT_TRUE(waitFor([&] {
        return recordings() != nullptr && recordings()->recordings()->cover(0).has_value();
    }));
    EXPECT_EQ(summary()->publisherLines(), QStringList{u"曲目发布者: Jeremy · ID: 777"_qs});
}

// --- Recordings page -------------------------------------------------------------------------

struct EmptyCase {
    const char* name;
    // Each id becomes one version of the group. How many there are decides whether the button
    // labels carry the id.
    std::vector<QString> ids;
    QStringList labels;
    // Listed in the order the buttons are clicked, which is the order of `ids`.
    std::vector<QString> addresses;
};

class EmptyRecordingsTest : public TuneInfoDialogTest,
                            public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyRecordingsTest, OffersOneBrowserButtonPerSourceId) {
    const EmptyCase& c = GetParam();
    use(fixtures::DataSets{});
    std::vector<Tune> versions;
    // Appending "0" gives each version a setting id of its own: tune 12 gets 120 and tune 34 gets
    // 340.
    for (const QString& id : c.ids) versions.push_back(siteVersion(u"The Kesh"_qs, id, id + QStringLiteral("0")));
    open(groupOf(versions));
    // The label appears once the recordings have been read and none was found, so the buttons
    // looked up below exist by then.
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("tune-info-no-recordings")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("tune-info-no-recordings"))->text(), u"暂无录音专辑资料"_qs);
    QStringList labels;
    for (const QString& id : c.ids) {
        auto* button = find<QPushButton>(QStringLiteral("tune-info-open-tune-") + id);
        ASSERT_NE(button, nullptr);
        labels.append(button->text());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(labels, c.labels);
    // Must be fatal, because the loop below indexes `addresses` by the positions in `opened`.
    ASSERT_EQ(opened.size(), c.addresses.size());
    for (std::size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(opened[i].toString(), c.addresses[i]);
    }
}

// With two ids each button names its own so that they can be told apart; with one id the label
// leaves the suffix out. Both forms open the tune page of their id.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyRecordingsTest,
    ::testing::Values(
        EmptyCase{"two_ids",
                  {u"12"_qs, u"34"_qs},
                  {u"在浏览器中打开 The Session · ID: 12"_qs,
                   u"在浏览器中打开 The Session · ID: 34"_qs},
                  {u"https://thesession.org/tunes/12"_qs, u"https://thesession.org/tunes/34"_qs}},
        EmptyCase{"one_id",
                  {u"12"_qs},
                  {u"在浏览器中打开 The Session"_qs},
                  {u"https://thesession.org/tunes/12"_qs}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TuneInfoDialogTest, ALauncherThatFailsShowsTheNoticeAndNothingElse) {
    use(fixtures::DataSets{});
    // Makes the recorded launcher report failure, which the sheet has to turn into a notice.
    launcherAnswer = false;
    open(groupOf({siteVersion(u"The Kesh"_qs, u"12"_qs, u"1"_qs)}));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("tune-info-open-tune-12")) != nullptr; }));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("tune-info-open-tune-12")), Qt::LeftButton);
    settle();
    EXPECT_EQ(notices->currentText(), u"无法打开浏览器"_qs);
    // The sheet is the only route left on the stack, so the failure neither closed it nor opened
    // anything on top of it.
    EXPECT_EQ(stack->size(), 1);
    EXPECT_NE(sheet(), nullptr);
}

TEST_F(TuneInfoDialogTest, AlbumRowsAskForCoversOnlyWhenShownAndKeepThemAcrossResizes) {
    // Far more albums than fit on the screen, so that asking for all covers at once would show
    // clearly in the request count.
    use(fixtures::manyAlbums(300));
    open(groupOf({siteVersion(u"The Kesh"_qs, u"12"_qs, u"1"_qs)}));
    ASSERT_TRUE(waitFor([&] { return recordings() != nullptr; }));
    EXPECT_EQ(recordings()->model()->rowCount(), 300);
    const int covered = rowOf(u"1003"_qs);
    ASSERT_GE(covered, 0);
    // Album 1003 is near enough to the top to be shown and has an image, so waiting for its cover
    // shows that requests are made and answered before they are counted.
    ASSERT_TRUE(waitFor([&] { return recordings()->recordings()->cover(covered).has_value(); }));
    const int asked = recordings()->recordings()->coverRequests();
    // The upper bound of 30 against 300 rows leaves room for the rows in view and still fails if
    // covers are requested for the whole list.
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 30);
    window.resize(1280, 700);
    settle();
    // The resize lays the rows out again, but the covers already asked for are kept, so the count
    // must not move. The row's artwork id must still name the cover afterwards.
    EXPECT_EQ(recordings()->recordings()->coverRequests(), asked);
    EXPECT_EQ(recordings()->model()->data(recordings()->model()->index(covered, 0),
                                         RecordingListModel::ArtworkIdRole),
              u"album-cover-1003"_qs);
}

TEST_F(TuneInfoDialogTest, CoverSizesFollowTheWindowShape) {
    // With the flag clear the size is 68. With it set, the size depends on the height given: 80 at
    // 300 and 116.5 at 800, with 80 also used when no height is known.
    EXPECT_EQ(recordingCoverSize(false, 800), 68);
    EXPECT_EQ(recordingCoverSize(true, 300), 80);
    EXPECT_DOUBLE_EQ(recordingCoverSize(true, 800), 116.5);
    EXPECT_EQ(recordingCoverSize(true, std::nullopt), 80);
    // In a window 800 high the side is 640, four fifths of the height. In the tall window four
    // fifths of 900 would be 720, wider than the 600 available, so the width limits it to 552.
    EXPECT_EQ(coverViewerSide({1280, 800}), 640);
    EXPECT_EQ(coverViewerSide({600, 900}), 552);
}

// --- Album details ---------------------------------------------------------------------------

class AlbumDetailsTest : public TuneInfoDialogTest {
protected:
    // Sets up two albums for site id 12: 501 with full details, a cover and a long track list, and
    // 502 with neither details nor cover.
    void SetUp() override {
        TuneInfoDialogTest::SetUp();
        fixtures::DataSets data;
        data.addAlbum("501", {"Live at the Crane", "Kevin Burke", 1999}, "12", {"3"});
        data.addAlbum("502", {nullptr, nullptr, nullptr}, "12", {});
        data.giveCover("501");
        // Each track lists its number, artist, title and tune id. The first three cover a tune
        // that is in the library, one that is not and has no title, and one that is there only as
        // a missing placeholder.
        nlohmann::json tracks = nlohmann::json::array();
        tracks.push_back({"3", "trad", "The Kesh", "99"});
        tracks.push_back({"4", "", "", "55"});
        tracks.push_back({"5", "", "Placeholder", "77"});
        // Adds 34 tracks without a tune id, which makes the list long enough to scroll in the low
        // window of the return test.
        for (int i = 6; i < 40; ++i) tracks.push_back({std::to_string(i), "", "Filler", nullptr});
        data.recordings["contents"]["501"] = tracks;
        use(data);
        // The flag is set on a copy of the fields, and a new tune is built from them for the
        // library.
        Tune::Fields missing = siteVersion(u"Placeholder"_qs, u"77"_qs, u"9"_qs).fields();
        missing.isMissing = true;
        first = siteVersion(u"The Kesh"_qs, u"99"_qs, u"1"_qs);
        // Two library tunes share site id 99, and their order matters: following the track must
        // choose `first`, which comes before "The Kesh Jig".
        useTunes({Tune(std::move(missing)), first,
                  siteVersion(u"The Kesh Jig"_qs, u"99"_qs, u"2"_qs),
                  siteVersion(u"Source"_qs, u"12"_qs, u"3"_qs)});
    }
    // Goes through the list as a user would: opens the sheet, finds album 501 by id and clicks the
    // middle of its row. The first track row appearing means that the album's contents are loaded.
    void openAlbumRow() {
        open(group);
        ASSERT_TRUE(waitFor([&] { return recordings() != nullptr; }));
        const int row = rowOf(u"501"_qs);
        clickAlbum(row, [](const QRect& r) { return QPoint(r.center().x(), r.center().y()); });
        ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("album-tune-0")) != nullptr; }));
    }
    // Counts from 0 by position in the list, not by the album's track number: `track(0)` is the
    // one numbered 3.
    InfoRow* track(int i) const { return find<InfoRow>(QStringLiteral("album-tune-%1").arg(i)); }

    Tune first;
    // Site id 12 is the key under which the fixture files its albums, so this group's sheet lists
    // them.
    TuneGroup group = groupOf({siteVersion(u"Source"_qs, u"12"_qs, u"3"_qs)});
};

TEST_F(AlbumDetailsTest, TracksReadTheirLinesAndLinkOnlyToLibraryTunes) {
    openAlbumRow();
    ASSERT_NE(albumSheet(), nullptr);
    EXPECT_EQ(track(0)->look().subtitle, u"音轨 3 · trad · ID: 99"_qs);
    EXPECT_TRUE(track(0)->linked());
    EXPECT_EQ(track(1)->look().title, u"未知曲目"_qs);
    EXPECT_FALSE(track(1)->linked());  // 55 is not in the library
    EXPECT_FALSE(track(2)->linked());  // 77 only as a placeholder
    // Clicks on rows without a link must do nothing; the request count below would rise if either
    // one asked the library to show a tune.
    QTest::mouseClick(track(1), Qt::LeftButton);
    QTest::mouseClick(track(2), Qt::LeftButton);
    settle();
    EXPECT_EQ(state().library().list().libraryTuneRequestCount(), 0);
    EXPECT_EQ(find<QLabel>(QStringLiteral("album-details-artist"))->text(), u"Kevin Burke"_qs);
    EXPECT_EQ(find<QLabel>(QStringLiteral("album-details-year"))->text(), u"1999年"_qs);
}

TEST_F(AlbumDetailsTest, FollowingATrackReturnsToTheAlbumWhereTheUserLeftIt) {
    // A low window forces the track list to scroll. The range is checked to exceed 40, since a
    // shorter one would clamp the offset set below and the test would no longer compare the
    // intended position.
    window.resize(1280, 500);
    openAlbumRow();
    auto* tracks = find<QAbstractScrollArea>(QStringLiteral("album-details-tracks"));
    ASSERT_NE(tracks, nullptr);
    ASSERT_GT(tracks->verticalScrollBar()->maximum(), 40);
    tracks->verticalScrollBar()->setValue(40);
    settle();
    // Calls the row's own click instead of sending a mouse event, so it does not matter where
    // scrolling has left the row.
    track(0)->click();
    ASSERT_TRUE(waitFor([&] { return stack->isEmpty(); }));
    // Following a track closes all routes and leaves a request for the library: the tune to show,
    // and a callback that brings the user back.
    const auto request = state().library().list().takeLibraryTuneRequest();
    ASSERT_TRUE(request.tune.has_value());
    EXPECT_EQ(request.tune->id(), first.id());  // the first of the two with id 99
    ASSERT_TRUE(request.onReturn);
    // Plays the library's part when the user goes back. Both sheets must reopen, the album above
    // the tune sheet, with the track list at the offset it was left at.
    request.onReturn();
    ASSERT_TRUE(waitFor([&] { return albumSheet() != nullptr && track(0) != nullptr; }));
    EXPECT_NE(sheet(), nullptr);
    EXPECT_NE(recordings(), nullptr);
    EXPECT_EQ(find<QAbstractScrollArea>(QStringLiteral("album-details-tracks"))
                  ->verticalScrollBar()
                  ->value(),
              40);
}

TEST_F(AlbumDetailsTest, TheCoverEnlargesOnlyOnceItHasAnImage) {
    openAlbumRow();
    AlbumArtwork* cover = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The artwork carries this name when it has an image and "album-details-cover-placeholder"
        // when it has none, so finding it means the image has arrived.
        cover = shownArtwork(QStringLiteral("album-details-cover"));
        return cover != nullptr;
    }));
    const int requests = cover->coverRequests();
    // A new size must reuse the image already loaded, so the request count stays the same.
    cover->setSide(120);
    EXPECT_EQ(cover->coverRequests(), requests);
    QTest::mouseClick(cover, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("album-cover-viewer")) != nullptr; }));
    // A click near the viewer's top left corner dismisses it. The album sheet below has to remain,
    // so only the topmost route may close.
    QTest::mouseClick(find(QStringLiteral("album-cover-viewer")), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("album-cover-viewer")) == nullptr; }));
    EXPECT_NE(albumSheet(), nullptr);
}

TEST_F(AlbumDetailsTest, WithoutAnImageTheCoverOpensNothing) {
    open(group);
    ASSERT_TRUE(waitFor([&] { return recordings() != nullptr; }));
    const int row = rowOf(u"502"_qs);
    clickAlbum(row, [](const QRect& r) { return QPoint(r.center().x(), r.center().y()); });
    AlbumArtwork* placeholder = nullptr;
    ASSERT_TRUE(waitFor([&] {
        placeholder = shownArtwork(QStringLiteral("album-details-cover-placeholder"));
        // Waiting for a request as well as for the placeholder makes sure that the cover has been
        // asked for before the click tests that nothing opens.
        return placeholder != nullptr && placeholder->coverRequests() > 0;
    }));
    // Album 502 has a null title, which is shown as "未知专辑". The search starts at the album sheet
    // because other sheets have a title widget of the same name.
    EXPECT_EQ(albumSheet()->findChild<QWidget*>(QStringLiteral("option-sheet-title"))->accessibleName(),
              u"未知专辑"_qs);
    QTest::mouseClick(placeholder, Qt::LeftButton);
    settle();
    EXPECT_EQ(find(QStringLiteral("album-cover-viewer")), nullptr);
}

TEST_F(AlbumDetailsTest, AnInitialAlbumForcesTheRecordingsPageAndOpensItsDetails) {
    // Asks for the aliases page and names an album as well. The album wins: the recordings page is
    // shown with the details above it, and the aliases page is not even built.
    TuneInfoOpening opening = TuneInfoOpening::page(TuneInfoPage::aliases);
    opening.initialAlbum = AlbumLocation{TheSessionRecording({.id = u"501"_qs,
                                                              .title = u"Live at the Crane"_qs,
                                                              .artist = std::nullopt,
                                                              .year = std::nullopt,
                                                              .tracks = {}}),
                                         std::nullopt, 0};
    open(group, opening);
    ASSERT_TRUE(waitFor([&] { return albumSheet() != nullptr; }));
    EXPECT_NE(recordings(), nullptr);
    EXPECT_EQ(find(QStringLiteral("tune-info-alias-scroll")), nullptr);
}

TEST_F(TuneInfoDialogTest, TheSetsPageListsTheCatalogueSetsThatHoldTheTune) {
    fixtures::DataSets data;
    // "tunes" maps a tune to the ids of its sets, and "sets" gives each set's entries as tune id,
    // setting id and title. Set 3001 holds tune 12, so it is the one row expected.
    data.sets["tunes"]["12"] = {"3001"};
    data.sets["sets"]["3001"] = {{"12", "1", "The Kesh"}, {"55", "2", "Drowsy Maggie"}};
    use(data);
    // Catalogue versions named by the site's tune and setting ids, as the catalogue holds them.
    const Tune kesh = state::testing::withSource(
        state::testing::catalogueVersion(u"The Kesh"_qs, u"12"_qs, u"1"_qs), u"12"_qs);
    // Both members of the set are placed in the library under the same tune and setting ids that
    // the set data uses.
    useTunes({kesh, state::testing::withSource(
                        state::testing::catalogueVersion(u"Drowsy Maggie"_qs, u"55"_qs, u"2"_qs),
                        u"55"_qs)});
    open(groupOf({kesh}), TuneInfoOpening::page(TuneInfoPage::sets));
    CatalogSetList* list = nullptr;
    ASSERT_TRUE(waitFor([&] {
        list = window.findChild<CatalogSetList*>(QStringLiteral("tune-info-sets-scroll"));
        // The list widget can exist before its sets are read; a non-null `view` shows that there
        // are rows to look at.
        return list != nullptr && list->view() != nullptr;
    }));
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_TRUE(list->model()->previewOnTap());
    EXPECT_EQ(list->model()->row(0).set.setId(), u"3001"_qs);
}

// --- Aliases and linked tunes ----------------------------------------------------------------

TEST_F(TuneInfoDialogTest, AnAliasFollowsToItsTuneAfterThePreviewStopsAndReturnsOnAliases) {
    use(fixtures::DataSets{});
    // "The Kesh" is also the title of a library tune and so becomes a link, while "Drowsy Meg"
    // matches none and stays plain text. The two kinds of row have different object names.
    useAliases(R"({"aliases": {"Drowsy Maggie": ["The Kesh", "Drowsy Meg"]}})");
    const Tune maggie = siteVersion(u"Drowsy Maggie"_qs, u"12"_qs, u"1"_qs);
    const Tune kesh = siteVersion(u"The Kesh"_qs, u"55"_qs, u"2"_qs);
    useTunes({maggie, kesh});
    (void)state().previews().previewTune(maggie);
    // The preview has to be running before the alias is followed, or the later check that it has
    // stopped would prove nothing.
    ASSERT_TRUE(waitFor([&] { return state().previews().previewing; }));
    open(groupOf({maggie}));
    find<QAbstractButton>(QStringLiteral("tune-info-side-tab-aliases"))->click();
    settle();
    ASSERT_NE(find(QStringLiteral("alias-target-The Kesh")), nullptr);
    auto* plain = find<InfoRow>(QStringLiteral("alias-Drowsy Meg"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->linked());
    find<QAbstractButton>(QStringLiteral("alias-target-The Kesh"))->click();
    ASSERT_TRUE(waitFor([&] { return stack->isEmpty(); }));
    EXPECT_FALSE(state().previews().previewing);
    const auto request = state().library().list().takeLibraryTuneRequest();
    ASSERT_TRUE(request.tune.has_value());
    EXPECT_EQ(request.tune->id(), kesh.id());
    request.onReturn();
    // Returning must open the aliases page, where the link was followed, and not the recordings
    // page that the sheet starts on.
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("tune-info-alias-scroll")) != nullptr; }));
    EXPECT_TRUE(find(QStringLiteral("tune-info-alias-scroll"))->isVisible());
}

TEST_F(TuneInfoDialogTest, PagesKeepTheirScrollOffsetsAndArrowsSwitchTabs) {
    use(fixtures::manyAlbums(60));
    open(groupOf({siteVersion(u"The Kesh"_qs, u"12"_qs, u"1"_qs)}));
    ASSERT_TRUE(waitFor([&] { return recordings() != nullptr; }));
    // Sixty albums make the list long enough for an offset of 300, which is compared again after
    // the page has been left and reopened.
    recordings()->verticalScrollBar()->setValue(300);
    auto* recordingsTab = find<QAbstractButton>(QStringLiteral("tune-info-side-tab-recordings"));
    recordingsTab->setFocus();
    QTest::keyClick(recordingsTab, Qt::Key_Down);
    // Each arrow key moves the focus along with the selection, so the next key goes to whichever
    // widget has the focus now. Two presses lead from recordings to aliases, and two more lead
    // back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_TRUE(find(QStringLiteral("tune-info-alias-scroll"))->isVisible());
    EXPECT_FALSE(recordings()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    settle();
    EXPECT_TRUE(recordings()->isVisible());
    EXPECT_EQ(recordings()->verticalScrollBar()->value(), 300);
}

TEST_F(TuneInfoDialogTest, PortraitShowsTheSegmentedTabs) {
    // Taller than wide, and set before the sheet opens, which selects the portrait layout.
    window.resize(420, 860);
    use(fixtures::DataSets{});
    open(groupOf({siteVersion(u"The Kesh"_qs, u"12"_qs, u"1"_qs)}));
    ASSERT_NE(find(QStringLiteral("tune-info-tabs")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("tune-info-tabs"))->isVisible());
    // Both tab bars exist in the sheet, and the window's shape decides which one is shown, so the
    // other is checked for being hidden and not for being absent.
    EXPECT_FALSE(find(QStringLiteral("tune-info-landscape-tabs"))->isVisible());
    find<QAbstractButton>(QStringLiteral("tune-info-tab-aliases"))->click();
    settle();
    EXPECT_EQ(find<QLabel>(QStringLiteral("tune-info-no-aliases"))->text(), u"暂无别名"_qs);
}

TEST_F(TuneInfoDialogTest, InAWideWindowTheRecordingsFillTheSheetBesideTheSideTabs) {
    fixtures::DataSets data;
    // Thirty albums, 600 to 629, are more than the sheet can show, so the list has a reason to
    // take all the height it is given.
    for (int i = 0; i < 30; ++i) data.addAlbum(std::to_string(600 + i), {"Album", "Artist", 1990}, "12", {"1"});
    use(data);
    open(groupOf({siteVersion(u"The Kesh"_qs, u"12"_qs, u"1"_qs)}));
    ASSERT_TRUE(waitFor([&] { return recordings() != nullptr && recordings()->isVisible(); }));
    settle();
    const QWidget* tabs = find(QStringLiteral("tune-info-landscape-tabs"));
    ASSERT_NE(tabs, nullptr);
    // The list reaches as far down as the side tabs do, not a box of a few rows at the top.
    const int listBottom = recordings()->mapTo(sheet(), QPoint(0, recordings()->height())).y();
    // Both bottoms are mapped into the sheet's coordinates, since the list and the tabs may have
    // different parents. The check below allows a difference of 4 pixels.
    const int tabsBottom = tabs->mapTo(sheet(), QPoint(0, tabs->height())).y();
    EXPECT_GE(listBottom, tabsBottom - 4);
    EXPECT_GT(recordings()->height(), tabs->height() * 3 / 4);
}

// --- Version information ---------------------------------------------------------------------

TEST_F(TuneInfoDialogTest, VersionFormShowsBothPublishersWhileLoadingAndOnceKnown) {
    fixtures::DataSets data;
    // The version's publisher is keyed by setting id 42, the tune's by catalogue id 40. Nothing is
    // filed under 40, so the tune's publisher is unknown; the entry under site id 12 must not be
    // used in its place.
    data.publishers["version_publishers"]["42"] = {42, "Kenny"};
    data.publishers["publishers"]["12"] = {12, "Not this tune's"};
    use(data);
    const TuneGroup group = groupOf({sitedVersion(u"The Kesh"_qs, u"40"_qs, u"12"_qs, u"42"_qs)});
    (void)showTuneInfoDialogWith(&window, state(), sources(), group,
                                 TuneInfoOpening::version(u"42"_qs));
    auto* tune = find<PublisherTile>(QStringLiteral("tune-info-tune-publisher"));
    auto* version = find<PublisherTile>(QStringLiteral("tune-info-version-publisher"));
    ASSERT_NE(tune, nullptr);
    ASSERT_NE(version, nullptr);
    // The sheet's own tiles may already have their answer by now, so the loading texts are read
    // from a fresh tile that was never given a publisher.
    PublisherTile loading(l10n::tr(u"版本发布者"));
    EXPECT_EQ(loading.title(), u"版本发布者: …"_qs);
    EXPECT_EQ(loading.subtitle(), u"ID: … (thesession.org)"_qs);
    ASSERT_TRUE(waitFor([&] { return version->title() == u"版本发布者: Kenny"_qs; }));
    EXPECT_EQ(version->subtitle(), u"ID: 42 (thesession.org)"_qs);
    EXPECT_EQ(tune->title(), u"曲目发布者: 未知"_qs);
    // The version form leaves out the tabs and the Lq row altogether, so neither widget may exist,
    // not even hidden.
    EXPECT_EQ(find(QStringLiteral("tune-info-tabs")), nullptr);
    EXPECT_EQ(find(QStringLiteral("tune-lq-reference-row")), nullptr);
}

TEST_F(TuneInfoDialogTest, InEnglishTheVersionFormIsVersionInfoAndUnknownIsTranslated) {
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    // The text tables and the language are set for the whole process. The previous tables are kept
    // so that they and the fallback language can be put back at the end for the tests that follow.
    const auto previous = l10n::TextTables::current();
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    use(fixtures::DataSets{});
    (void)showTuneInfoDialogWith(&window, state(), sources(),
                                 groupOf({siteVersion(u"The Kesh"_qs, u"12"_qs, u"42"_qs)}),
                                 TuneInfoOpening::version(u"42"_qs));
    auto* version = find<PublisherTile>(QStringLiteral("tune-info-version-publisher"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("option-sheet-title"))->accessibleName(),
              u"Version Info"_qs);
    EXPECT_TRUE(waitFor([&] { return version->title().endsWith(u": Unknown"_qs); }))
        << version->title().toStdString();
    l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    l10n::TextTables::install(previous);
}

// --- The build's own data --------------------------------------------------------------------

/// The sheet over the program's state and the archive this build packed: the catalogue and the
/// data sets the catalogue build wrote for it.
class BuiltDataTuneInfoTest : public TuneInfoDialogTest {
protected:
    // Skipping or failing here keeps the test body from running, but `TearDown` still runs, so it
    // has to cope with `program` being null.
    void SetUp() override {
        TuneInfoDialogTest::SetUp();
        if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)))
            GTEST_SKIP() << "this build packed no resource archive";
        // Points the databases at the temporary folder before the program's state is created, so
        // the run neither reads nor changes the databases of the user's own installation.
        platform::installDatabasesFolder(home.path());
        assets = std::make_shared<app::DesktopResourceBundle>(
            QStringLiteral(REELVANE_BUILT_ARCHIVE),
            std::make_shared<platform::FileAssetBundle>(home.filePath(QStringLiteral("assets"))));
        program = std::make_unique<app::DesktopAppState>(
            registrar.messenger(), assets, home.filePath(QStringLiteral("preferences.json")));
        QFuture<void> preferences = program->loadStartupPreferences();
        // The library load starts only after the preferences have been read.
        ASSERT_TRUE(waitFor([&] { return preferences.isFinished(); }));
        program->state().loadLibrary();
        const state::StateHealth& health = program->state().health();
        // Loading the whole catalogue can take longer than the 5 seconds `waitFor` allows, so this
        // loop has its own limit of 30. `health` is a reference, so each round sees the current
        // value.
        QDeadlineTimer deadline(30000);
        while (health.loading && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(health.loading);
    }
    void TearDown() override {
        // The sheets read from `program`, so they are closed and deleted before it is reset. The
        // base `TearDown` then closes an already empty stack.
        stack->closeAll();
        settle();
        program.reset();
        TuneInfoDialogTest::TearDown();
    }

    // Waits with the event loop running, so a load that needs this thread can finish. `result`
    // would block until there is a value.
    nlohmann::json packed(const char* key) {
        QFuture<QByteArray> bytes = assets->load(QString::fromLatin1(key));
        waitFor([&] { return bytes.isFinished(); });
        return PackedDataSet::decode(bytes.result());
    }
    /// The library's playable versions of the catalogue tune `id`.
    std::vector<Tune> versionsOf(const QString& id) const {
        // Keeps the library's order, so the first version is the one that `groupOf` takes the
        // title from. An id that has no playable version gives an empty vector, which must not be
        // passed to `groupOf`.
        std::vector<Tune> versions;
        for (const Tune& tune : *program->state().library().tunes) {
            if (tune.catalogTuneId() == id && !tune.isMissing()) versions.push_back(tune);
        }
        return versions;
    }
    /// Opens the program's sheet of `group` and answers the set ids its sets page lists.
    QStringList shownSets(const TuneGroup& group) {
        (void)showTuneInfoDialogWith(&window, program->state(), tuneInfoSourcesOf(program->state()),
                                     group, TuneInfoOpening::page(TuneInfoPage::sets));
        CatalogSetList* list = nullptr;
        // Either rows or a message ends the wait: a tune without sets shows a message, so an empty
        // answer can be told from a list still loading. If the list never appears, the loop below
        // is skipped and no ids are returned.
        waitFor([&] {
            list = window.findChild<CatalogSetList*>(QStringLiteral("tune-info-sets-scroll"));
            return list != nullptr && (list->view() != nullptr || list->message() != nullptr);
        });
        QStringList ids;
        for (int row = 0; list != nullptr && row < list->model()->rowCount(); ++row)
            ids.append(list->model()->row(row).set.setId());
        return ids;
    }

    // Declared before `assets` and `program`, so the folder is removed only after both of them are
    // gone.
    QTemporaryDir home;
    app::DesktopPluginRegistrar registrar;
    std::shared_ptr<app::DesktopResourceBundle> assets;
    std::unique_ptr<app::DesktopAppState> program;
};

TEST_F(BuiltDataTuneInfoTest, ShowsThePublisherAndCatalogueSetsWrittenForEachTune) {
    const nlohmann::json sets = packed(TheSessionCatalogSet::assetKey);
    const nlohmann::json publishers = packed(TheSessionPublisher::assetKey);
    if (!sets.contains("tunes") || sets["tunes"].empty())
        GTEST_SKIP() << "this build's catalogue has no catalogue sets";

    // One tune without an outside-site id and every tune that carries one.
    std::vector<QString> described;
    // Stops at the first tune that has sets and a playable version but no outside-site id; the
    // assertion below requires that there is one.
    for (const auto& [id, ofTune] : sets["tunes"].items()) {
        const std::vector<Tune> versions = versionsOf(QString::fromStdString(id));
        if (!versions.empty() && !versions.front().sourceTuneId()) {
            described.push_back(QString::fromStdString(id));
            break;
        }
    }
    ASSERT_EQ(described.size(), 1u);
    for (const Tune& tune : *program->state().library().tunes) {
        // Several versions can share a catalogue id, so ids already collected are passed over and
        // each tune is opened once.
        if (tune.sourceTuneId() && tune.catalogTuneId() && !tune.isMissing() &&
            std::find(described.begin(), described.end(), *tune.catalogTuneId()) ==
                described.end()) {
            described.push_back(*tune.catalogTuneId());
        }
    }
    for (const QString& id : described) {
        SCOPED_TRACE(id.toStdString());
        const std::vector<Tune> versions = versionsOf(id);
        ASSERT_FALSE(versions.empty());
        const TuneGroup group = groupOf(versions);
        EXPECT_TRUE(hasTuneInfo(program->state(), group));

        QStringList written;
        // A tune may have no entry here. `written` then stays empty, and the sheet must list no
        // sets either.
        if (sets["tunes"].contains(id.toStdString())) {
            for (const auto& setId : sets["tunes"][id.toStdString()])
                written.append(QString::fromStdString(setId.get<std::string>()));
        }
        QStringList shown = shownSets(group);
        // Both lists are sorted so that the comparison covers which sets are shown and leaves
        // their order out.
        written.sort();
        shown.sort();
        EXPECT_EQ(shown, written);

        // Looks the publisher up in the packed data by catalogue id and formats it as loaded, so a
        // tune without a publisher is expected to read as unknown.
        const QStringList expected{
            publisherLineText(TheSessionPublisher::lookup(publishers, id), false)};
        EXPECT_TRUE(waitFor([&] { return summary() && summary()->publisherLines() == expected; }))
            << (summary() ? summary()->publisherLines().join(u'|').toStdString() : "no summary")
            << " expected " << expected.front().toStdString();
        // The sheet has to be gone before the next round, because widgets are searched by name in
        // the whole window and the previous tune's list could be found again.
        stack->closeAll();
        settle();
    }
}

}  // namespace
}  // namespace reelvane::library::tune_info_dialog_tests
