// The player's record: the cover search over small packed data sets, the choice among the
// candidates, and the turning record with its cover and centre control.
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "features/library/data/catalogue/title_aliases.h"
#include "features/player/presentation/circle_mode_button.h"
#include "features/player/presentation/player_album_record.h"
#include "features/player/presentation/vinyl_record.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"
#include "support/tune_info_fixtures.h"

#include <QApplication>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace reelvane::player {
namespace {

using state::testing::catalogueVersion;
using state::testing::importedTune;
using state::testing::withSource;
namespace fixtures = reelvane::testing::tune_info;

// Runs what is already queued, including events posted by earlier events, but does not wait for
// time to pass. Anything driven by a timer needs qWait instead.
void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// Keeps the event loop turning while it waits, since work may need this thread to finish. It gives
// up after 500 rounds of at least 2 ms, about a second, and returns nothing, so a stuck future
// fails an assertion instead of blocking for good in result().
template <class T>
std::optional<T> await(QFuture<T> future) {
    for (int i = 0; i < 500 && !future.isFinished(); ++i) {
        QApplication::processEvents();
        QTest::qWait(2);
    }
    if (!future.isFinished()) return std::nullopt;
    return future.result();
}

// Builds the path for a cover whose 64-character name is one repeated character, matching the
// names the fixture stores: 'b' gives the covers folder, 64 times b, then .jpg.
QString coverPath(char digit) {
    return QString::fromLatin1(library::BundledAlbumCovers::coversFolder) + QLatin1Char('/') +
           QString(64, QLatin1Char(digit)) + QStringLiteral(".jpg");
}

/// A library of "Kesh" (site id 55) and "Castle" (site id 77, an alias of the Kesh's title),
/// with albums 1 (tune 55, cover a), 2 (tune 77, cover b) and 3 (tune 77, cover b again).
class PlayerCoverTest : public ::testing::Test {
protected:
    PlayerCoverTest() {
        kesh = withSource(catalogueVersion("The Kesh", "k", "k1"), "55");
        castle = withSource(catalogueVersion("Castle Jig", "c", "c1"), "77");
        state().library().setTunes({kesh, castle});
        // The alias is the only link between the two tunes: looking up the Kesh has to pass
        // through "Castle Jig" to reach site id 77.
        state().library().tuneAliases = library::TitleAliases::fromJson(
            nlohmann::json::parse(R"({"aliases": {"The Kesh": ["Castle Jig"]}})"));
        fixtures::DataSets data;
        data.addAlbum("1", {"First", "A", 1990}, "55", {"1"});
        data.addAlbum("2", {"Second", "B", 1991}, "77", {"1"});
        // Album 3 is written straight into the data as a second album of tune 77. It later gets
        // the same cover as album 2, so a search that did not merge equal covers would return b
        // twice.
        data.recordings["tunes"]["77"]["3"] = std::vector<std::string>{"2"};
        data.recordings["albums"]["3"] = {"Third", "C", 1992};
        data.covers["albums"]["1"] = std::string(64, 'a');
        data.covers["albums"]["2"] = std::string(64, 'b');
        data.covers["albums"]["3"] = std::string(64, 'b');
        data.packInto(*harness.assets);
        // Only cover b gets image bytes here. Cover a can be found as a candidate, but a test that
        // wants to see a picture must choose b.
        harness.assets->assets.insert(coverPath('b'), fixtures::coverJpeg({120, 120}));
    }
    state::AppState& state() { return *harness.state; }

    state::testing::StateHarness harness;
    library::Tune kesh;
    library::Tune castle;
};

TEST_F(PlayerCoverTest, CandidatesComeFromTheTitleTheAliasesAndTheOwnId) {
    const auto both = await(playerCoverCandidates(state(), kesh));
    ASSERT_TRUE(both);
    // The order counts too: the cover of the tune's own id comes before the one reached through
    // the alias.
    EXPECT_EQ(*both, (std::vector<QString>{coverPath('a'), coverPath('b')}))
        << "tune 55 and the alias's tune 77; albums 2 and 3 share one cover";

    const auto none = await(playerCoverCandidates(state(), importedTune("Unknown", "u")));
    // The search must finish with an empty list; a future left unfinished would fail here.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "no id, no known title or alias";
}

TEST(PlayerCoverSelectionTest, ASelectionKeepsItsChoiceUntilTheKeyChanges) {
    int loads = 0;
    // The first draw picks index 1, "y", and the second index 0, "x", so each extra draw shows up
    // as a changed result.
    std::vector<int> draws{1, 0};
    std::size_t next = 0;
    // The bound is the number of candidates, so a valid draw lies from 0 to bound - 1.
    PlayerAlbumCoverSelection selection([&](int bound) {
        EXPECT_EQ(bound, 2);
        return draws[next++ % draws.size()];
    });
    const auto loader = [&] {
        ++loads;
        return QtFuture::makeReadyFuture(std::vector<QString>{"x", "y"});
    };
    const PlayerAlbumCoverSelection::Key first{QStringLiteral("t"), {1, QStringLiteral("e0")}};
    EXPECT_EQ(selection.select(first, loader).result(), QStringLiteral("y"));
    // A second draw would give "x" here, so "y" shows that the choice itself was kept, not just
    // the loaded list.
    EXPECT_EQ(selection.select(first, loader).result(), QStringLiteral("y")) << "pause, resume";
    EXPECT_EQ(loads, 1);
    // Only the number differs from the first key, which is enough to load and draw again.
    const PlayerAlbumCoverSelection::Key replay{QStringLiteral("t"), {2, QStringLiteral("e0")}};
    EXPECT_EQ(selection.select(replay, loader).result(), QStringLiteral("x")) << "a new draw";
    EXPECT_EQ(loads, 2);

    const auto empty = [] { return QtFuture::makeReadyFuture(std::vector<QString>{}); };
    // With no candidates the result is empty and the picker must not be asked: a call with bound 0
    // would fail the check inside it.
    EXPECT_EQ(selection.select({std::nullopt, {3, std::nullopt}}, empty).result(), std::nullopt);
}

TEST(PlayerCoverSelectionTest, APendingChoiceIsSharedByTheSameKey) {
    PlayerAlbumCoverSelection selection([](int) { return 0; });
    QPromise<std::vector<QString>> promise;
    int loads = 0;
    const auto loader = [&] {
        ++loads;
        return promise.future();
    };
    // The promise is started but has no result, so both calls below meet a load that is still
    // running.
    promise.start();
    const PlayerAlbumCoverSelection::Key key{QStringLiteral("t"), {1, std::nullopt}};
    QFuture<std::optional<QString>> a = selection.select(key, loader);
    QFuture<std::optional<QString>> b = selection.select(key, loader);
    // The second call must join the pending load. Starting another would raise the count to 2.
    EXPECT_EQ(loads, 1);
    promise.addResult(std::vector<QString>{"only"});
    promise.finish();
    EXPECT_EQ(a.result(), QStringLiteral("only"));
    EXPECT_EQ(b.result(), QStringLiteral("only"));
}

TEST_F(PlayerCoverTest, TheRecordShowsTheChosenCoverAndThePlainRecordWithoutOne) {
    // Takes the last candidate. For the Kesh that is index 1 of 2, cover b, the one with image
    // bytes.
    PlayerAlbumCoverSelection selection([](int bound) { return bound - 1; });
    PlayerAlbumRecord record(state(), selection);
    record.resize(300, 300);
    record.show();
    record.setInputs({.tune = kesh, .coverKey = {1, QStringLiteral("e")}, .size = 300});
    // The cover arrives asynchronously, so the loop polls for it and stops early once it is there.
    // The assertion after it reports a timeout.
    for (int i = 0; i < 500 && !record.record()->coverImage(); ++i) {
        QApplication::processEvents();
        QTest::qWait(2);
    }
    ASSERT_TRUE(record.record()->coverImage());
    EXPECT_EQ(record.coverPath(), coverPath('b'));

    // A user tune nothing is known of: the plain record.
    record.setInputs({.tune = importedTune("Unknown", "u"), .coverKey = {2, QStringLiteral("e")}});
    // Here the wait is for the earlier cover to go away, so the checks below cannot pass on the
    // first tune's state.
    for (int i = 0; i < 200 && record.record()->coverImage(); ++i) {
        QApplication::processEvents();
        QTest::qWait(2);
    }
    EXPECT_FALSE(record.record()->coverImage());
    EXPECT_FALSE(record.coverPath());
}

QImage solid(QColor colour) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(VinylRecordTest, TheRecordFitsItsBoxAndTheCentreControlShrinksOverACover) {
    VinylRecord record(72.0);
    record.setTurning(true);
    record.resize(300, 200);
    record.setRecordSize(400);
    // The requested 400 is cut to the shorter side of the 300 by 200 box. The 100 px left over in
    // width are split evenly, which puts the record at x = 50.
    EXPECT_DOUBLE_EQ(record.diameter(), 200.0);
    EXPECT_EQ(record.recordRect(), QRectF(50, 0, 200, 200));

    auto* control = new PlayerIconButton(PlayerGlyph::play, 72, 42, true);
    int clicks = 0;
    QObject::connect(control, &QAbstractButton::clicked, [&] { ++clicks; });
    record.setCenterControl(control);
    record.show();
    settle();
    EXPECT_DOUBLE_EQ(control->paintScale(), 1.0);
    record.setCoverImage(solid(Qt::red));
    EXPECT_DOUBLE_EQ(record.centerScale(), 42.0 / 72.0);
    EXPECT_DOUBLE_EQ(control->paintScale(), 42.0 / 72.0);
    // Only the painting shrinks. The drawn circle spans x 15 to 57 of the 72 px button, so the
    // click at x = 8 misses the drawing but must still count.
    EXPECT_EQ(control->size(), QSize(72, 72)) << "clicked at its whole bounds";
    // Near the corner of the unscaled button, outside the drawn 42 px circle.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, 36));
    EXPECT_EQ(clicks, 1);
}

TEST(VinylRecordTest, SpinningOffKeepsTheAngleAndAHiddenRecordDoesNotTurn) {
    VinylRecord record(72.0);
    record.setTurning(true);
    record.resize(200, 200);
    record.show();
    record.setSpinning(true);
    EXPECT_TRUE(record.isAnimationRunning());
    QTest::qWait(120);
    record.setSpinning(false);
    const double stopped = record.turns();
    EXPECT_GT(stopped, 0.0);
    // If the animation were still running, this wait would move the angle.
    QTest::qWait(60);
    EXPECT_DOUBLE_EQ(record.turns(), stopped);
    record.setSpinning(true);
    // Time may pass between the two calls, so a small advance is allowed. Less than 0.05 of a
    // turn, 18 degrees, rules out a jump.
    EXPECT_GE(record.turns(), stopped) << "continues from the same angle";
    EXPECT_LT(record.turns(), stopped + 0.05);

    // Spinning stays switched on while the record is hidden; showing it again must resume the
    // animation without another setSpinning call.
    record.hide();
    EXPECT_FALSE(record.isAnimationRunning());
    record.show();
    EXPECT_TRUE(record.isAnimationRunning());
}

TEST(VinylRecordTest, ANewCoverFadesInAndTheSameCoverDoesNot) {
    VinylRecord record(72.0);
    record.setTurning(true);
    record.resize(200, 200);
    record.show();
    // Kept in a variable so that the later call passes the very same image and not a new one of
    // equal colour.
    const QImage red = solid(Qt::red);
    record.setCoverImage(red);
    EXPECT_TRUE(record.isFading());
    // The extra 100 ms leave room for a late last tick of the fade.
    QTest::qWait(VinylRecord::kFadeMilliseconds + 100);
    EXPECT_FALSE(record.isFading());
    record.setCoverImage(red);
    EXPECT_FALSE(record.isFading()) << "the same image";
    const int draws = record.layerDraws();
    record.grab();
    record.grab();
    // One redraw is allowed for the first frame after the fade; the second grab has to reuse what
    // is there.
    EXPECT_LE(record.layerDraws(), draws + 1) << "frames reuse the drawn layers";
}

}  // namespace
}  // namespace reelvane::player
