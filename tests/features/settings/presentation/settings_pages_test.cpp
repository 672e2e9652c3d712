// The settings sheet and its pages over a real application state with fake playback: the
// sheet's menus and subtitles, the live theme, the score, tempo, sound and accompaniment pages.
#include "features/settings/presentation/live_settings_sheet.h"

#include <QApplication>
#include <QLabel>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/playback/metronome_strings.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/state/settings/settings_restore.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "features/settings/presentation/automatic_accompaniment_settings_page.h"
#include "features/settings/presentation/dance_bpm_settings_page.h"
#include "features/settings/presentation/score_settings_page.h"
#include "features/settings/presentation/tone_settings_page.h"
#include "support/page_fixture.h"
#include "support/state/state_fakes.h"

namespace reelvane::settings {
namespace {

using performance::ToneBalanceMode;
using state::testing::RecordingPreferenceStore;

// Shows a page in the fixture's window and works its menus by object name. Unlike a page switcher,
// show() does not delete an earlier page, so a test that needs a second one must remove the first
// itself.
class SettingsPagesTest : public reelvane::testing::PageFixture {
protected:
    // Routes are closed before the page beneath them is deleted, and both go before the base
    // fixture takes down its own parts, because the pages refer to the harness's state.
    void TearDown() override {
        stack->closeAll();
        delete page_.data();
        PageFixture::TearDown();
    }

    template <class Page>
    Page& show(Page* page) {
        page_ = page;
        window.layout()->addWidget(page);
        QCoreApplication::processEvents();
        return *page;
    }
    template <class T>
    T* child(const QString& name) const {
        // The search covers the whole window, including sheets and dialogs open over the page. Two
        // widgets of one name would be ambiguous, so close an old sheet before opening the next.
        return window.findChild<T*>(name);
    }
    /// Opens the dropdown `key` and chooses its entry `index`.
    void choose(const QString& key, int index) {
        // The index counts from zero in the order of the menu's entries. A failed assertion in
        // this helper leaves only the helper: the test itself goes on, and its next check runs on
        // the unchanged choice.
        auto* menu = child<widgets::DropdownButtonBase>(key);
        ASSERT_NE(menu, nullptr) << key.toStdString();
        ASSERT_TRUE(menu->openMenu()) << key.toStdString();
        auto* route = qobject_cast<widgets::MenuRoute*>(stack->top());
        ASSERT_NE(route, nullptr);
        // Finishing the route with the index gives the answer that picking the entry would give,
        // without depending on where the entry is drawn.
        route->finish(QVariant(index));
        settle();
    }
    /// Runs the queued rebuilds and deletes what they replaced.
    static void settle() {
        // Two rounds, because an event handled in the first may post another. Deferred deletes
        // need the explicit call after them: processEvents() does not carry them out, and child()
        // would still find the replaced widgets.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class T>
    std::optional<T> shown(const QString& key) const {
        auto* menu = child<widgets::AppDropdownButton<T>>(key);
        // A menu that is absent gives no value, so a comparison with the expected choice fails
        // instead of following a null pointer.
        return menu == nullptr ? std::nullopt : menu->value();
    }
    /// The store once every write the state has queued so far has landed: the state writes
    /// on its own thread, so a read right after a click may come before the write.
    state::testing::RecordingPreferenceStore& flushed() const {
        EXPECT_TRUE(state::testing::waitFor(harness.state->flushPersistence()));
        // This is the live store and not a copy: clearing writes through the returned reference
        // empties the log for the rest of the test.
        return *store;
    }
    std::optional<config::PreferenceValue> stored(const char* key) const {
        return flushed().get(QString::fromUtf8(key));
    }

    // A test may delete its page itself. The pointer then turns null and TearDown() has nothing
    // left to delete.
    QPointer<QWidget> page_;
};

// --- The sheet -------------------------------------------------------------------------------

class SettingsSheetTest : public SettingsPagesTest {
protected:
    // Opens the sheet the way the application does, through a route, and keeps both ends: sheet
    // for acting on it, and closed for the destination it finishes with.
    LiveSettingsTheme& openSheet(SettingsDestinations destinations = {}) {
        closed = widgets::showSettingsSheet<TheSessionImportDestination>(
            &window, std::function<QWidget*(widgets::RouteHandle<TheSessionImportDestination>)>(
                         [&](widgets::RouteHandle<TheSessionImportDestination> handle) {
                             // The builder captures destinations by reference and sets sheet, so
                             // it has to run before this function returns. The last line, which
                             // dereferences sheet, relies on that too.
                             sheet = new LiveSettingsTheme(*harness.state, std::move(handle),
                                                           std::move(destinations));
                             return sheet.data();
                         }));
        QCoreApplication::processEvents();
        return *sheet;
    }
    // Stays unfinished while the sheet is open, which is how a test tells that a cancelled import
    // did not close it.
    QFuture<std::optional<TheSessionImportDestination>> closed;
    // The route owns the widget, so this goes null once the sheet has been closed and deleted.
    QPointer<LiveSettingsTheme> sheet;
};

TEST_F(SettingsSheetTest, CountInStoresTheChosenBarsAndIgnoresTheSameChoice) {
    openSheet();
    choose(QStringLiteral("practice-count-in-selector"), 2);
    EXPECT_EQ(harness.state->settings().practiceCountInBars, 2);
    // The type is part of the comparison: the count is stored as a 64-bit integer, so the expected
    // value is spelled as one.
    EXPECT_EQ(stored("settings.practice.count_in_bars.v1"), config::PreferenceValue(std::int64_t{2}));
    // Counts are taken just before the repeat, because the choice above has already written and
    // notified. Choosing two bars again must add nothing to either.
    const std::size_t writes = flushed().writes.size();
    const int notified = harness.notifications;
    choose(QStringLiteral("practice-count-in-selector"), 2);
    EXPECT_EQ(flushed().writes.size(), writes);
    EXPECT_EQ(harness.notifications, notified);
    EXPECT_EQ(shown<int>(QStringLiteral("practice-count-in-selector")), 2);
}

TEST_F(SettingsSheetTest, MetronomeOffKeepsTheVolumeAndEveryChoiceWritesBothKeys) {
    openSheet();
    // Entry 0 turns the metronome off. The volume key still gets medium, so switching off does not
    // lose the loudness.
    choose(QStringLiteral("practice-metronome-volume"), 0);
    EXPECT_EQ(stored("practice.metronome.enabled"), config::PreferenceValue(false));
    EXPECT_EQ(stored("practice.metronome.volume"), config::PreferenceValue(QStringLiteral("medium")));
    choose(QStringLiteral("practice-metronome-volume"), 3);
    EXPECT_EQ(stored("practice.metronome.enabled"), config::PreferenceValue(true));
    EXPECT_EQ(stored("practice.metronome.volume"), config::PreferenceValue(QStringLiteral("high")));
    const std::size_t writes = flushed().writes.size();
    choose(QStringLiteral("practice-metronome-volume"), 3);
    // This menu differs from the count-in: choosing the same entry again is not ignored but writes
    // the enabled flag and the volume once more, hence two.
    EXPECT_EQ(flushed().writes.size(), writes + 2);
}

TEST_F(SettingsSheetTest, OrderAndLanguageShowAsWrittenAndDarkRestylesTheOpenSheet) {
    harness.state->settings().appLanguage = state::AppLanguage::japanese;
    LiveSettingsTheme& live = openSheet();
    auto* sort = child<widgets::AppDropdownButton<state::LibrarySort>>(
        QStringLiteral("library-sort-selector"));
    ASSERT_NE(sort, nullptr);
    // The label shown on the closed button is checked here, which comes from a list apart from the
    // entries' own texts.
    EXPECT_EQ(sort->options().selectedItemLabels.value(0), QStringLiteral("ABC"));
    auto* language = child<widgets::AppDropdownButton<state::AppLanguage>>(
        QStringLiteral("language-selector"));
    ASSERT_NE(language, nullptr);
    // Each language is offered under its own name, so someone who cannot read the current language
    // still finds theirs. Entry 4 is Japanese.
    EXPECT_EQ(language->items()[4].text, QStringLiteral("日本語"));
    EXPECT_FALSE(live.dark());
    choose(QStringLiteral("appearance-selector"), 2);
    EXPECT_TRUE(live.dark());
    // Besides the flag, the page inside the open sheet must resolve to the dark theme, which shows
    // that the change reached the widgets without reopening.
    EXPECT_EQ(theme::AppTheme::of(live.page()).brightness(), theme::AppTheme::dark().brightness());
}

// The list scrolls with the queue's thin bar: a thumb without the platform's arrows, recoloured
// when the theme turns dark.
TEST_F(SettingsSheetTest, TheListHasTheThinBarWithoutArrowsInBothThemes) {
    // The window is kept low so that the rows overflow; with no range there would be no thumb to
    // measure or to sample.
    window.resize(420, 360);
    openSheet();
    auto* list = child<QScrollArea>(QStringLiteral("settings-list"));
    ASSERT_NE(list, nullptr);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->width(), 4);
    // The style is asked for its parts directly, and for that the option must describe this bar.
    // It is filled by hand since the scroll bar's own way of filling it is protected.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = bar->value();
    option.sliderValue = bar->value();
    for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        // An empty rectangle means that the style reserves no room for the arrow, so it is neither
        // drawn nor clickable.
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
    }
    EXPECT_GT(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                           bar).height(), 0);
    // The theme's style draws it, its whole width the thumb, in the theme's colour.
    EXPECT_TRUE(bar->styleSheet().isEmpty());
    // Draws the bar alone and reads one pixel of its thumb. The option is filled anew on every
    // call, since the bar and its position may have changed with the theme.
    const auto thumbColour = [&] {
        QImage image(bar->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Empty render flags leave out the window background. The image started transparent, so
        // the pixel's alpha is that of the thumb itself.
        bar->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        QStyleOptionSlider now;
        now.initFrom(bar);
        now.orientation = Qt::Vertical;
        now.minimum = bar->minimum();
        now.maximum = bar->maximum();
        now.pageStep = bar->pageStep();
        now.sliderPosition = bar->value();
        const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &now,
                                                         QStyle::SC_ScrollBarSlider, bar);
        // Halfway across the width and down the middle of the thumb, the sample stays clear of
        // edges and rounded ends that blend with the background.
        return image.pixelColor(bar->width() / 2, thumb.center().y());
    };
    const auto expectThumb = [&](const theme::AppTheme& look) {
        const QColor drawn = thumbColour();
        const QColor ink = QColor::fromRgba(look.scheme().onSurfaceVariant);
        // The thumb is the theme's ink at 55 per cent. In eight bits that is 140 of 255, or 0.549,
        // so small margins are needed here and for the colour channels.
        EXPECT_NEAR(drawn.alphaF(), 0.55, 0.02);
        EXPECT_NEAR(drawn.red(), ink.red(), 3);
        EXPECT_NEAR(drawn.green(), ink.green(), 3);
        EXPECT_NEAR(drawn.blue(), ink.blue(), 3);
    };
    expectThumb(theme::AppTheme::light());
    choose(QStringLiteral("appearance-selector"), 2);
    // The bar is looked up again because restyling may have replaced the list, and choose() has
    // already deleted what was replaced. The lambdas capture bar by reference and so use the new
    // one.
    bar = child<QScrollArea>(QStringLiteral("settings-list"))->verticalScrollBar();
    expectThumb(theme::AppTheme::dark());
}

TEST_F(SettingsSheetTest, OrderAndLanguageNamesReadTheSameInEveryLanguage) {
    harness.state->settings().appLanguage = state::AppLanguage::japanese;
    for (const char* locale : {"zh_CN", "en", "zh_TW", "ja", "ko"}) {
        // The language goes in before the sheet is built, as the texts are looked up while the
        // rows are made.
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QString::fromLatin1(locale))));
        openSheet();
        auto* language = child<widgets::AppDropdownButton<state::AppLanguage>>(
            QStringLiteral("language-selector"));
        ASSERT_NE(language, nullptr) << locale;
        EXPECT_EQ(language->items()[4].text, QStringLiteral("日本語")) << locale;
        // The installed language and the stored choice are separate things here: the menu keeps
        // showing Japanese whatever language the sheet is written in.
        EXPECT_EQ(language->value(), state::AppLanguage::japanese) << locale;
        auto* sort = child<widgets::AppDropdownButton<state::LibrarySort>>(
            QStringLiteral("library-sort-selector"));
        ASSERT_NE(sort, nullptr) << locale;
        EXPECT_EQ(sort->options().selectedItemLabels.value(0), QStringLiteral("ABC")) << locale;
        // Closing alone leaves the old widgets waiting for deletion. Without both steps, child()
        // could return a menu from the previous language.
        stack->closeAll();
        settle();
    }
}

TEST_F(SettingsSheetTest, FollowSystemShowsWholeInEveryLanguageAndANarrowSheetStillFits) {
    // The language and appearance menus are at least 138 px wide and, where the row has room,
    // as wide as their widest choice, so "Follow system" is not cut short; a narrow sheet
    // still needs no sideways scrolling.
    harness.state->settings().appLanguage = state::AppLanguage::system;
    harness.state->settings().appAppearance = state::AppAppearance::system;
    for (const char* locale : {"zh_CN", "en", "zh_TW", "ja", "ko"}) {
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QString::fromLatin1(locale))));
        for (const QSize size : {QSize(1280, 800), QSize(420, 860)}) {
            window.resize(size);
            openSheet();
            for (const char* key : {"language-selector", "appearance-selector"}) {
                auto* menu = child<QWidget>(QString::fromLatin1(key));
                ASSERT_NE(menu, nullptr) << locale << " " << key;
                EXPECT_GE(menu->width(), 138) << locale << " " << key;
                // Only the wide window promises the full width. At 420 pixels the button may be
                // narrower than its hint, but not below 138.
                if (size.width() > 1000) {
                    EXPECT_GE(menu->width(), menu->sizeHint().width()) << locale << " " << key;
                }
            }
            auto* list = child<QScrollArea>(QStringLiteral("settings-list"));
            ASSERT_NE(list, nullptr);
            // A maximum of zero means that the content is no wider than the view, so there is
            // nothing to scroll to sideways.
            EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << locale << " " << size.width();
            stack->closeAll();
            settle();
        }
    }
}

TEST_F(SettingsSheetTest, MetronomeTextsAreInTheLanguageOfTheOtherTexts) {
    // The row speaks the language every other text of the sheet is looked up in, whatever the
    // stored choice (the application installs that language before anything rebuilds).
    harness.state->settings().appLanguage = state::AppLanguage::english;
    openSheet();
    auto* metronome = child<widgets::AppDropdownButton<int>>(
        QStringLiteral("practice-metronome-volume"));
    ASSERT_NE(metronome, nullptr);
    EXPECT_EQ(metronome->items()[0].text,
              playback::metronomeText(QLocale(QStringLiteral("zh_CN")), u"off"));
    // This guards the check above: if both languages used the same word for off, matching the
    // Chinese one would prove nothing.
    EXPECT_NE(metronome->items()[0].text,
              playback::metronomeText(QLocale(QStringLiteral("en")), u"off"));
}

TEST_F(SettingsSheetTest, InstrumentationWritesOnlyWhatDiffers) {
    state::SettingsState& settings = harness.state->settings();
    settings.accompanimentProfiles.emplace_back(QStringLiteral("p1"), QStringLiteral("Mine"),
                                                QString(), settings.defaults);
    // The editor below captures this variable by reference, so assigning to it later changes what
    // the next edit returns. At first it returns the defaults untouched.
    std::optional<set_builder::TradSet> answer = settings.defaults;
    SettingsDestinations destinations;
    destinations.editInstruments = [&answer](QWidget*, state::AppState&,
                                             const set_builder::TradSet&) {
        return QtFuture::makeReadyFuture(answer);
    };
    openSheet(destinations);
    const std::size_t writes = flushed().writes.size();
    sheet->page()->editDefaultAccompaniment();
    // The answer arrives through a future whose follow-up is queued, and its handling may queue
    // more; two rounds let both run before the store is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(flushed().writes.size(), writes);

    // Only the profile id differs from the current defaults, and that alone must count as a
    // change.
    answer = settings.defaults.copyWith({.profileId = QStringLiteral("p1")});
    sheet->page()->editDefaultAccompaniment();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.defaults.profileId(), QStringLiteral("p1"));
    EXPECT_EQ(accompanimentProfileName(*harness.state), QStringLiteral("Mine"));
    // The defaults still carry p1, but no profile has that id any more, so the name falls back to
    // the standard one.
    settings.accompanimentProfiles.clear();
    EXPECT_EQ(accompanimentProfileName(*harness.state), QStringLiteral("默认"));
}

TEST_F(SettingsSheetTest, RichDefaultsOfADeletedProfileReadRich) {
    state::SettingsState& settings = harness.state->settings();
    // The values are those of the factory's rich profile and only the id points to a user's
    // profile. Once that profile is gone, the label has to be worked out from the values, giving
    // the rich name and not the standard one.
    settings.defaults = state::FactoryAccompaniment::richProfile().copyWith(
        {.profileId = QStringLiteral("p1")});
    settings.accompanimentProfiles.emplace_back(QStringLiteral("p1"), QStringLiteral("Mine"),
                                                QString(), settings.defaults);
    openSheet();
    EXPECT_EQ(child<widgets::SettingsListTile>(QStringLiteral("default-accompaniment-setting"))
                  ->subtitleLabel()
                  ->text(),
              QStringLiteral("Mine"));
    settings.accompanimentProfiles.clear();
    // The list was emptied directly, past any method that would announce it, so the signal is sent
    // by hand to make the sheet rebuild.
    emit harness.state->changed();
    settle();
    EXPECT_EQ(child<widgets::SettingsListTile>(QStringLiteral("default-accompaniment-setting"))
                  ->subtitleLabel()
                  ->text(),
              QStringLiteral("丰富"));
}

// A member's name stored whole by an earlier version (megabytes from a hostile profile) comes
// back cut, and its row shows it on one line, elided within the sheet.
TEST_F(SettingsSheetTest, AMemberNameStoredTooLongShowsOnOneLineWithinTheSheet) {
    // About four million characters go into the store, past the setters, so the restore step is
    // what has to cut them.
    store->set(config::keys::memberName, QString(4 * 1024 * 1024, u'W'));
    store->set(config::keys::memberId, QStringLiteral("123"));
    harness.state->settingsRestore().restorePersistentState();
    openSheet();
    auto* row = child<widgets::SettingsListTile>(QStringLiteral("thesession-import-setting"));
    ASSERT_NE(row, nullptr);
    auto* line = qobject_cast<widgets::ElidedLabel*>(row->subtitleLabel());
    ASSERT_NE(line, nullptr);
    // The name is cut to 1024 characters before the id is added, so the id survives in the full
    // text although the row cannot show it.
    EXPECT_EQ(line->fullText(), QString(1024, u'W') + QStringLiteral(" · ID: 123"));
    // The name is outside data, and plain text keeps markup in it from being interpreted by the
    // label.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026)));
    // The visible text is measured against the label's inner width: ending in an ellipsis does not
    // by itself prove that it fits.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
    // Less than two line spacings leaves room for one line only, so the name cannot have wrapped.
    EXPECT_LT(line->height(), 2 * line->fontMetrics().lineSpacing());
    // Nothing asks for more width than the window has: no row wider than the list's view.
    EXPECT_LE(row->minimumSizeHint().width(), window.width());
    auto* list = child<QScrollArea>(QStringLiteral("settings-list"));
    ASSERT_NE(list, nullptr);
    // The list's content is measured as well as the row, since one wide minimum size anywhere in
    // it would widen the content past the view.
    EXPECT_LE(list->widget()->width(), list->viewport()->width());
    EXPECT_LE(row->geometry().right(), list->viewport()->width());
}

TEST_F(SettingsSheetTest, MemberSummaryNeedsBothValuesAndADestinationClosesTheSheet) {
    harness.state->collections().memberName = QStringLiteral("Ann");
    // A name without an id counts as no member at all, and the row shows the invitation until both
    // are present.
    EXPECT_EQ(theSessionSummary(*harness.state), QStringLiteral("使用 Member ID 导入公开收藏和 Tune Sets"));
    harness.state->collections().memberId = QStringLiteral("123");
    EXPECT_EQ(theSessionSummary(*harness.state), QStringLiteral("Ann · ID: 123"));

    // Empty at first, which is how the import page answers when it is left without a destination.
    // The opener reads this variable on each call.
    std::optional<TheSessionImportDestination> answer;
    SettingsDestinations destinations;
    destinations.importTheSession = [&answer](QWidget*, state::AppState&) {
        return QtFuture::makeReadyFuture(answer);
    };
    openSheet(destinations);
    EXPECT_FALSE(child<QWidget>(QStringLiteral("abc-import-setting"))->isEnabled());
    EXPECT_TRUE(child<QWidget>(QStringLiteral("thesession-import-setting"))->isEnabled());
    sheet->page()->importTheSession();
    QCoreApplication::processEvents();
    // Coming back without a destination leaves the sheet open, so the user returns to the
    // settings.
    EXPECT_FALSE(closed.isFinished());
    answer = TheSessionImportDestination::sets;
    sheet->page()->importTheSession();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Asserted because result() on an unfinished future would block the test.
    ASSERT_TRUE(closed.isFinished());
    EXPECT_EQ(closed.result(), TheSessionImportDestination::sets);
}

TEST_F(SettingsSheetTest, AFavoritesDestinationClosesTheSheetWithIt) {
    SettingsDestinations destinations;
    destinations.importTheSession = [](QWidget*, state::AppState&) {
        return QtFuture::makeReadyFuture(
            std::optional<TheSessionImportDestination>(TheSessionImportDestination::favorites));
    };
    openSheet(destinations);
    // The click goes through the row itself, while the test above calls the page's method, so this
    // also covers the connection between them.
    QTest::mouseClick(child<QWidget>(QStringLiteral("thesession-import-setting")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(closed.isFinished());
    EXPECT_EQ(closed.result(), TheSessionImportDestination::favorites);
}

TEST_F(SettingsSheetTest, TabAndReturnOpenTheScorePageAndEscapeReturnsToTheSheet) {
    openSheet();
    auto* row = child<QWidget>(QStringLiteral("score-settings"));
    ASSERT_NE(row, nullptr);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    QCoreApplication::processEvents();
    auto* page = child<ScoreSettingsPage>(QStringLiteral("score-settings-page"));
    ASSERT_NE(page, nullptr);
    // Entry 0 is on in this menu. The page was opened from the sheet, so the choice must reach the
    // same state the sheet shows.
    choose(QStringLiteral("score-settings-accents"), 0);
    EXPECT_TRUE(harness.state->settings().scoreAccents);
    // Escape goes to the top route and takes away just that one: the score page disappears and the
    // sheet below is still there.
    QTest::keyClick(stack->top(), Qt::Key_Escape);
    // The closed page is only marked for deletion; until it is really gone, child() would still
    // find it.
    settle();
    EXPECT_EQ(child<ScoreSettingsPage>(QStringLiteral("score-settings-page")), nullptr);
    EXPECT_NE(child<QWidget>(QStringLiteral("score-settings")), nullptr);
}

// --- Score and tempo pages -------------------------------------------------------------------

TEST_F(SettingsPagesTest, AutoRepairOffReachesPlaybackAndTheStore) {
    show(new ScoreSettingsPage(*harness.state));
    choose(QStringLiteral("score-settings-auto-repair"), 1);
    // Checked on the playback side as well as in the store, since a setting that was only saved
    // would not take effect until the next start.
    EXPECT_FALSE(harness.state->playback().autoRepair());
    // With the log emptied, the mode key found below must come from the mode choice, and that
    // later choice must leave auto repair stored as false.
    flushed().writes.clear();
    choose(QStringLiteral("score-settings-mode"), 0);
    EXPECT_TRUE(flushed().writtenKeys().contains(QStringLiteral("ui.score.mode")));
    EXPECT_EQ(stored("ui.score.autoRepair"), config::PreferenceValue(false));
}

TEST_F(SettingsPagesTest, PresetTemposAreFixedAndPointToCustom) {
    auto& page = show(new DanceBpmSettingsPage(*harness.state, &harness.time));
    EXPECT_EQ(page.rangeLabel(u"reel")->text(), QStringLiteral("50–110 BPM"));
    EXPECT_EQ(page.stepper(u"reel")->inputs().value, 90);
    // A stepper without a callback is the mark of a fixed tempo; the value is shown but stepping
    // cannot change it.
    EXPECT_FALSE(page.stepper(u"reel")->inputs().onChanged);
    for (const auto& family : audio::DanceBpmDefaults::familyLabels) {
        EXPECT_FALSE(page.rangeLabel(family.family)->text().contains(u"历史速度"));
    }
    choose(QStringLiteral("dance-tempo-preset"), 0);
    // The presets are told apart by the reel: 80 for entry 0, 90 for the one in force at the start
    // and 100 for entry 2.
    EXPECT_EQ(page.stepper(u"reel")->inputs().value, 80);
    choose(QStringLiteral("dance-tempo-preset"), 2);
    EXPECT_EQ(page.stepper(u"reel")->inputs().value, 100);
    const std::size_t writes = flushed().writes.size();
    // Pressing a step under a preset changes no tempo. It opens the dialog that offers the custom
    // one, and nothing is written before the user answers.
    QTest::mouseClick(page.stepper(u"reel")->minusButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_NE(child<QWidget>(QStringLiteral("dance-bpm-switch-dialog")), nullptr);
    EXPECT_EQ(flushed().writes.size(), writes);
}

// Side by side the title and the preset row stand well apart, the row at the line's end; in a
// narrow page the row stands under the title.
TEST_F(SettingsPagesTest, TheTempoTitleAndThePresetLabelNeverRunTogether) {
    auto& page = show(new DanceBpmSettingsPage(*harness.state, &harness.time));
    auto* title = page.findChild<QLabel*>(QStringLiteral("settings-page-title"));
    auto* label = page.findChild<QLabel*>(QStringLiteral("dance-tempo-preset-label"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(label, nullptr);
    // Gives the area the words cover, in page coordinates, so labels with different parents can be
    // compared.
    const auto placed = [&page](const QLabel* text) {
        // The text's own extent: a label may be wider than what it shows.
        const QPoint at = text->mapTo(&page, QPoint(0, 0));
        return QRect(at, QSize(text->fontMetrics().horizontalAdvance(text->text()), text->height()));
    };
    window.resize(1280, 800);
    settle();
    // A precondition of the checks that follow: the page less 32 pixels has to reach the wide
    // limit, or the two would not be laid out side by side.
    ASSERT_GE(page.width() - 32, DanceBpmSettingsPage::kWideHeading);
    QRect titleText = placed(title);
    QRect labelText = placed(label);
    // Two vertical spans overlap when each starts before the other ends, which holds for text on
    // one line even if the font sizes differ.
    EXPECT_TRUE(titleText.top() <= labelText.bottom() && labelText.top() <= titleText.bottom())
        << "one line";
    EXPECT_GE(labelText.left() - titleText.right(), DanceBpmSettingsPage::kHeadingGap)
        << "title ends at " << titleText.right() << ", label starts at " << labelText.left();
    window.resize(420, 800);
    settle();
    titleText = placed(title);
    labelText = placed(label);
    // QRect's bottom() is the last row inside it. For a title at 10 with a height of 20 that is
    // 29, so the label may start at 29 or lower, which allows an overlap of one pixel.
    EXPECT_GT(labelText.top(), titleText.bottom() - 1);
}

TEST_F(SettingsPagesTest, CustomStepsStoreWholeValuesAndSurviveAPresetRoundTrip) {
    harness.state->settings().danceTempoPreset = audio::DanceTempoPreset::custom;
    // A half value can come from storage although the stepper moves in whole numbers, so it is put
    // into the state directly.
    harness.state->settings().danceBpmDefaults =
        harness.state->settings().danceBpmDefaults.withValue(u"jig", 112.5);
    auto& page = show(new DanceBpmSettingsPage(*harness.state, &harness.time));
    EXPECT_EQ(page.stepper(u"jig")->inputs().label, QStringLiteral("112.5"));
    // The label keeps the exact 112.5 while the stepper works from the rounded 113. One step down
    // therefore gives 112, not 111.5.
    EXPECT_EQ(page.stepper(u"jig")->inputs().value, 113);
    QTest::mouseClick(page.stepper(u"jig")->minusButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.state->settings().defaultBpmForFamily(u"jig"), 112.0);
    EXPECT_EQ(stored("settings.jig_reference_bpm.v5"), config::PreferenceValue(112.0));
    flushed().writes.clear();
    QTest::mouseClick(page.stepper(u"reel")->plusButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // A step writes only its own dance. Were all of them written, the jig's key would be in the
    // freshly emptied log.
    EXPECT_FALSE(flushed().writtenKeys().contains(QStringLiteral("settings.jig_reference_bpm.v5")));
    choose(QStringLiteral("dance-tempo-preset"), 2);
    // Entry 3 is custom again. The jig returns at 112 and the reel at 91, one above its starting
    // 90, so the preset in between has overwritten neither.
    choose(QStringLiteral("dance-tempo-preset"), 3);
    EXPECT_EQ(page.stepper(u"jig")->inputs().value, 112);
    EXPECT_EQ(page.stepper(u"reel")->inputs().value, 91);
}

// --- Sound -----------------------------------------------------------------------------------

TEST_F(SettingsPagesTest, SessionShowsFiveFixedCurvesAndFlatShowsNone) {
    auto& page = show(new ToneSettingsPage(*harness.state));
    // The sliders of a program are looked for once it is expanded, so all are opened before any is
    // asked for.
    for (int program : ToneSettingsPage::kPrograms) page.setExpanded(program, true);
    EXPECT_EQ(child<QLabel>(QStringLiteral("tone-profile-summary-110"))->text(),
              QStringLiteral("150 -2.0 dB · 350 +1.0 dB · 2.5k +0.0 dB · 4.5k +1.0 dB · 8k +2.0 dB"));
    ASSERT_NE(page.bandSlider(110, 0), nullptr);
    // The session curves are shown for reading only: the slider exists but has no callback to
    // change them.
    EXPECT_FALSE(page.bandSlider(110, 0)->inputs().onChanged);
    choose(QStringLiteral("tone-balance-mode"), 0);
    EXPECT_NE(child<QLabel>(QStringLiteral("tone-settings-flat")), nullptr);
    // Flat leaves nothing to adjust, so the cards are removed and a single message takes their
    // place.
    EXPECT_EQ(child<QWidget>(QStringLiteral("tone-profile-110")), nullptr);
}

TEST_F(SettingsPagesTest, CustomMovesStoreAFullListAndSurviveFlat) {
    auto& page = show(new ToneSettingsPage(*harness.state));
    choose(QStringLiteral("tone-balance-mode"), 2);
    page.setExpanded(21, true);
    ASSERT_TRUE(page.bandSlider(21, 0)->inputs().onChanged);
    // Calls what the slider would call when moved, so the test does not depend on pixels or on the
    // timing of a drag.
    page.bandSlider(21, 0)->inputs().onChanged(2.5);
    const auto* gains = harness.state->settings().toneBalanceSettings.customGainsFor(21);
    ASSERT_NE(gains, nullptr);
    // One band was moved, yet all six are stored. The others keep the gains of the starting curve,
    // which is where the -1.5 in third place comes from.
    EXPECT_EQ(*gains, (std::vector<double>{2.5, 0, -1.5, 0, 0, 0}));
    EXPECT_EQ(harness.playback->toneBalance, harness.state->settings().toneBalanceSettings);
    choose(QStringLiteral("tone-balance-mode"), 0);
    choose(QStringLiteral("tone-balance-mode"), 2);
    // Flat does not discard the custom gains: on return the page's draft still has the 2.5.
    EXPECT_EQ(page.draft().profileFor(21)->bands()[0].gainDb, 2.5);
}

TEST_F(SettingsPagesTest, AStoredListOfTheWrongLengthIsIgnoredThenReplaced) {
    // Three gains for a program with six bands. There is no telling which bands they belong to, so
    // the list is dropped as a whole and not filled up.
    harness.state->settings().toneBalanceSettings = performance::ToneBalanceSettings(
        ToneBalanceMode::custom, {{21, std::vector<double>{4.0, 4.0, 4.0}}});
    auto& page = show(new ToneSettingsPage(*harness.state));
    page.setExpanded(21, true);
    ASSERT_NE(page.bandSlider(21, 5), nullptr);
    // The first band shows 0.0 and the third -1.5, the starting curve, and not the stored 4.0.
    EXPECT_EQ(page.bandSlider(21, 0)->inputs().value, 0.0);
    EXPECT_EQ(page.bandSlider(21, 2)->inputs().value, -1.5);
    page.bandSlider(21, 1)->inputs().onChanged(1.0);
    const auto* gains = harness.state->settings().toneBalanceSettings.customGainsFor(21);
    ASSERT_NE(gains, nullptr);
    // The first move replaces the short list with a full one built on the starting curve, so
    // nothing of the three old gains comes back.
    EXPECT_EQ(*gains, (std::vector<double>{0, 1.0, -1.5, 0, 0, 0}));
}

TEST_F(SettingsPagesTest, BandMovesWriteAtMostOncePerIntervalAndTheLastValueIsKept) {
    harness.state->settings().toneBalanceSettings =
        harness.state->settings().toneBalanceSettings.copyWith(ToneBalanceMode::custom);
    // Kept as a pointer because the test deletes the page itself further down.
    auto* page = &show(new ToneSettingsPage(*harness.state));
    page->setExpanded(110, true);
    const QString key = QStringLiteral("settings.audio.tone_balance.v1");
    // Waits for queued writes before counting, and counts this key alone so that other settings do
    // not disturb the numbers.
    const auto writes = [this, &key] {
        const auto& written = flushed().writes;
        return std::count_if(written.begin(), written.end(),
                             [&key](const auto& write) { return write.key == key; });
    };
    // Reads the first band's gain back from the stored JSON. With nothing stored it gives 99.0,
    // which matches none of the expected gains.
    const auto storedFiddle = [this, &key] {
        const auto stored = flushed().get(key);
        return stored ? performance::ToneBalanceSettings::fromJson(nlohmann::ordered_json::parse(
                                std::get<QString>(*stored).toStdString()))
                            .profileFor(110)
                            ->bands()[0]
                            .gainDb
                      : 99.0;
    };
    widgets::StableSlider* band = page->bandSlider(110, 0);
    // The first move is written at once and starts the interval. The next two fall inside it and
    // are held back, and only the later of them, 3.0, is written when it ends.
    band->inputs().onChanged(1.0);
    EXPECT_EQ(writes(), 1);
    band->inputs().onChanged(2.0);
    band->inputs().onChanged(3.0);
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(harness.playback->toneBalance->profileFor(110)->bands()[0].gainDb, 3.0)
        << "the take hears every value at once";
    // The extra 150 ms gives the timer room to fire on a slow machine.
    QTest::qWait(ToneSettingsPage::kWriteIntervalMs + 150);
    EXPECT_EQ(writes(), 2);
    EXPECT_EQ(storedFiddle(), 3.0);

    // The late write has started an interval of its own, so this move has to wait as well. The
    // extra time above must stay shorter than the interval for this to hold.
    band->inputs().onChanged(4.0);
    EXPECT_EQ(writes(), 2);
    // The waiting value must not be lost with the page, so closing writes it. band is dead from
    // here on, and page_ turns null for TearDown().
    delete page;
    EXPECT_EQ(writes(), 3) << "closing the page writes the waiting value";
    EXPECT_EQ(storedFiddle(), 4.0);
}

TEST_F(SettingsPagesTest, ADraggedBandKeepsItsThumbWhereTheProfileHoldsIt) {
    harness.state->settings().toneBalanceSettings =
        harness.state->settings().toneBalanceSettings.copyWith(ToneBalanceMode::custom);
    auto& page = show(new ToneSettingsPage(*harness.state));
    page.setExpanded(110, true);
    widgets::StableSlider* band = page.bandSlider(110, 1);
    ASSERT_NE(band, nullptr);
    const double before = band->shownValue();
    const QString key = QStringLiteral("settings.audio.tone_balance.v1");
    // Reads the store without flushing, as it is polled below until the delayed write has arrived;
    // before that it may give the old gain or none.
    const auto storedBand = [this, &key]() -> std::optional<double> {
        const auto stored = store->get(key);
        if (!stored) return std::nullopt;
        return performance::ToneBalanceSettings::fromJson(
                   nlohmann::ordered_json::parse(std::get<QString>(*stored).toStdString()))
            .profileFor(110)
            ->bands()[1]
            .gainDb;
    };
    // Turns a gain into the slider's whole-number position: a gain halfway between min and max
    // stands at half of kResolution, rounded to the nearest step.
    const auto thumbAt = [band](double gain) {
        const auto& in = band->inputs();
        return static_cast<int>(std::lround((gain - in.min) / (in.max - in.min) *
                                            widgets::StableSlider::kResolution));
    };

    // A drag by the pointer, then a step by the keyboard: after each, once the profile has
    // written the value and the slider no longer holds its own, the thumb stands at that value.
    band->dragStart(before);
    band->change(before + 2.0);
    band->change(before + 4.0);
    band->dragEnd(before + 4.0);
    // Storing and letting go are waited for in turn. While the slider still holds its own value, a
    // correct thumb would not show that the profile's value has come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedBand() == before + 4.0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([band] { return !band->isHolding(); }, 10000));
    EXPECT_EQ(band->shownValue(), before + 4.0);
    EXPECT_EQ(band->slider()->value(), thumbAt(before + 4.0));

    band->slider()->setFocus();
    QTest::keyClick(band->slider(), Qt::Key_Left);
    // The size of a keyboard step is read from the draft and not assumed; the test only requires
    // that Left lowers the gain.
    const double stepped = page.draft().profileFor(110)->bands()[1].gainDb;
    EXPECT_LT(stepped, before + 4.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedBand() == stepped; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([band] { return !band->isHolding(); }, 10000));
    EXPECT_EQ(band->slider()->value(), thumbAt(stepped));
}

TEST_F(SettingsPagesTest, ReChoosingTheAmbienceWritesItAgain) {
    show(new ToneSettingsPage(*harness.state));
    choose(QStringLiteral("player-ambience-selector"), 2);
    EXPECT_EQ(stored("settings.audio.player_ambience.v1"),
              config::PreferenceValue(QStringLiteral("large")));
    const std::size_t writes = flushed().writes.size();
    const int notified = harness.notifications;
    choose(QStringLiteral("player-ambience-selector"), 2);
    // The ambience is not compared with the current choice: picking the large one again writes its
    // key once more and notifies the listeners.
    EXPECT_EQ(flushed().writes.size(), writes + 1);
    EXPECT_GT(harness.notifications, notified);
}

// These are static functions that turn numbers into text, so the test needs no window and no
// application state.
TEST(ToneSettingsTextTest, FrequenciesAndGainsReadAsShown) {
    EXPECT_EQ(ToneSettingsPage::frequencyLabel(500), QStringLiteral("500"));
    // From a thousand up the label counts in k with one decimal, and a decimal of zero is left
    // out: 1200 reads 1.2k but 3000 reads 3k.
    EXPECT_EQ(ToneSettingsPage::frequencyLabel(1200), QStringLiteral("1.2k"));
    EXPECT_EQ(ToneSettingsPage::frequencyLabel(3000), QStringLiteral("3k"));
    EXPECT_EQ(ToneSettingsPage::gainText(0.0), QStringLiteral("+0.0 dB"));
    // A tiny cut rounds to zero and must then take the plus sign of zero, as -0.0 dB would look
    // like a cut.
    EXPECT_EQ(ToneSettingsPage::gainText(-0.01), QStringLiteral("+0.0 dB"));
    EXPECT_EQ(ToneSettingsPage::gainText(-6.0), QStringLiteral("-6.0 dB"));
}

// --- Accompaniment ---------------------------------------------------------------------------

TEST_F(SettingsPagesTest, AccompanimentShowsTheDefaultsAndIgnoresTheSameChoice) {
    show(new AutomaticAccompanimentSettingsPage(*harness.state));
    EXPECT_EQ(shown<performance::EnsembleHumanFeel>(QStringLiteral("ensemble-human-feel-selector")),
              performance::EnsembleHumanFeel::session);
    EXPECT_EQ(shown<QString>(QStringLiteral("global-ensemble-density-selector")),
              QStringLiteral("session"));
    EXPECT_EQ(shown<QString>(QStringLiteral("global-performance-style-selector")),
              QStringLiteral("natural"));
    EXPECT_EQ(shown<set_builder::HornpipeSwing>(QStringLiteral("global-hornpipe-swing-selector")),
              set_builder::HornpipeSwing::twoThirds);
    const std::size_t writes = flushed().writes.size();
    // Entry 1 is two thirds, already in force, so choosing it must write nothing. Entry 2 is a
    // real change and is stored by name.
    choose(QStringLiteral("global-hornpipe-swing-selector"), 1);
    EXPECT_EQ(flushed().writes.size(), writes);
    choose(QStringLiteral("global-hornpipe-swing-selector"), 2);
    EXPECT_EQ(stored("settings.ensemble.hornpipe_swing.v1"),
              config::PreferenceValue(QStringLiteral("threeQuarters")));
    EXPECT_EQ(shown<set_builder::HornpipeSwing>(QStringLiteral("global-hornpipe-swing-selector")),
              set_builder::HornpipeSwing::threeQuarters);
}

TEST_F(SettingsPagesTest, AChangeWhilePlayingReachesTheTakeWithoutANewPlay) {
    state::testing::FakePlayback& port = *harness.playback;
    port.playbackStatus = playback::PlaybackStatus::playing;
    // The take plays a set made from the same defaults the page edits, so there is something for
    // the changed style to be applied to.
    port.current = std::make_shared<const set_builder::TradSet>(harness.state->settings().defaults);
    show(new AutomaticAccompanimentSettingsPage(*harness.state));
    // Drops the calls made while the page was being built, so the list at the end holds only what
    // the choice caused.
    port.calls.clear();
    choose(QStringLiteral("global-performance-style-selector"), 2);
    // One choice sends one live update. It is asserted because the next line reads the first
    // entry.
    ASSERT_EQ(port.liveAccompaniments.size(), 1u);
    EXPECT_EQ(port.liveAccompaniments[0].set.performanceStyle(), QStringLiteral("session"));
    // A call beginning with play would mean that the take was started again, which the listener
    // would hear as a break.
    for (const QString& call : port.calls) EXPECT_FALSE(call.startsWith(u"play")) << call.toStdString();
}

}  // namespace
}  // namespace reelvane::settings
