// The instruments page over a real application state with fake playback: opening, the cards,
// profiles, saving, the playing options, the stage plan and the solo audition.
#include "features/instruments/presentation/instruments_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/menus/app_dropdown_button_form_field.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/instruments/data/solo_preview_tunes.h"
#include "features/instruments/presentation/ensemble_position_view.h"
#include "features/instruments/presentation/instrument_card.h"
#include "features/instruments/presentation/instrument_performance_options.h"
#include "support/state/state_fakes.h"
#include "support/wheel_events.h"

namespace reelvane::instruments {
namespace {

using set_builder::AccompanimentProfile;
using set_builder::TradSet;
using state::FactoryAccompaniment;

// The body is one repeated section of four bars with a chord symbol on each, so there is harmony
// to accompany. With L:1/8 a 2/4 bar needs four eighths, and the last one gets them as e, d and
// d2: 1 + 1 + 2.
const QString kPolkaAbc = QStringLiteral(
    "X:12603\nT:Dennis Murphy's\nR:Polka\nM:2/4\nL:1/8\nK:D\n"
    "|: \"D\"AD FA | \"G\"GE e>d | \"A\"cB cA | \"D\"ed d2 :|\n");

// Title and setting id come from the constants in solo_preview_tunes instead of literals, so this
// fixture follows them when they change. The id is a number there and text in the tune, hence the
// conversion.
library::Tune polkaInCatalogue() {
    library::Tune::Fields f;
    f.assetPath = QStringLiteral("library-db/424/452.abc");
    f.playbackPath = f.assetPath + QStringLiteral(".playback");
    f.abc = kPolkaAbc;
    f.title = QString::fromUtf8(solo_preview_tunes::polkaTitle);
    f.rhythm = QStringLiteral("Polka");
    f.meter = QStringLiteral("2/4");
    f.key = QStringLiteral("D");
    f.referenceNumber = QStringLiteral("12603");
    f.catalogSettingId = QString::number(solo_preview_tunes::polkaVersionId);
    return library::Tune(f);
}

// Starts from mixFor(), so fields that `changes` does not name keep the values the program already
// had, and stores the result for that program. The set passed in stays as it was; for example
// {.volume = 40} on program 24 returns a copy in which that volume differs.
TradSet withMix(const TradSet& set, int program, set_builder::InstrumentMix::Changes changes) {
    return set.copyWith(
        {.instrumentMix = set.instrumentMix().with(program, set.mixFor(program).copyWith(changes))});
}

// Gives each test its own application state and a shown window with a route stack and a notice
// host. A test either places the page straight in the window with open(), or calls
// editInstruments() and finds the page inside the top route; in the second case page_ stays null.
class InstrumentsPageTest : public ::testing::Test {
protected:
    // Language and theme are in place before a test builds a page. The wait at the end is an
    // ASSERT because focus, visibility and geometry checks need an exposed window; when it fails,
    // GoogleTest skips the test body.
    void SetUp() override {
        kept_ = l10n::AppLocalizations::current();
        // The expected texts in these tests are the Chinese ones, such as 新方案-1, so the language
        // is fixed instead of taken from the machine.
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        // Without animations a dialog or menu is ready after a single round of events, which is
        // what answerDialog() and the menu tests count on.
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(1000, 800);
        new QVBoxLayout(&window);
        // With no margins the page fills the window, so the window's size is the page's size.
        window.layout()->setContentsMargins(0, 0, 0, 0);
        stack = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window, &harness.time);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The page goes first, while the state it refers to and the window it sits in still exist.
    // Deleting is harmless when page_ is null, after a test has deleted the page itself or has
    // used the sheet. Animations and language are shared by the whole process, so they are put
    // back for the tests that follow.
    void TearDown() override {
        delete page_.data();
        QCoreApplication::processEvents();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(kept_);
    }

    // The close callback only records what it was given and does not delete the page, so a test
    // can still inspect the page after a save or a discard. A second call overwrites page_, so the
    // earlier page has to be deleted before it.
    InstrumentsPage& open(const TradSet& set) {
        page_ = new InstrumentsPage(*harness.state, set, [this](std::optional<TradSet> result) {
            ++closes;
            closedWith = std::move(result);
        });
        window.layout()->addWidget(page_);
        QCoreApplication::processEvents();
        return *page_;
    }
    // Searches the window at any depth and gives null when nothing has that name. Several tests
    // use this as the check itself, because option menus carry their current value in their name.
    template <class T>
    T* child(const QString& name) const {
        return window.findChild<T*>(name);
    }
    QPushButton* button(const char* name) const {
        return child<QPushButton>(QString::fromLatin1(name));
    }
    // Writes to the settings directly, without going through the page. The tests call it before
    // open(), so the page starts out with these profiles.
    void addProfile(const QString& id, const QString& name, const TradSet& settings) {
        harness.state->settings().accompanimentProfiles.emplace_back(id, name, QString(),
                                                                     settings);
    }
    /// Answers the open dialog: its filled action when `confirm`, else Escape.
    void answerDialog(bool confirm) {
        // An ASSERT in a helper leaves only the helper. If no dialog is on top, the failure is
        // recorded and the calling test goes on to its next line.
        auto* dialog = qobject_cast<widgets::DialogRoute*>(stack->top());
        ASSERT_NE(dialog, nullptr);
        if (confirm) {
            dialog->filledAction()->click();
        } else {
            // The key goes to whatever holds the focus, so the dialog must have taken the focus by
            // now for Escape to reach it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QCoreApplication::processEvents();
    }
    // Swaps in a whole new constant list, since the library shares its tunes through a pointer to
    // const. A test that leaves this out runs without the polka, which the missing-polka test
    // relies on.
    void useTunes(std::vector<library::Tune> tunes) {
        harness.state->library().tunes =
            std::make_shared<const std::vector<library::Tune>>(std::move(tunes));
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // and the widgets in it go before the state and the clock they refer to.
    state::testing::StateHarness harness;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    QPointer<InstrumentsPage> page_;
    // Read together with closedWith, which is empty both before the first close and after a
    // discard. The count tells those two apart.
    int closes = 0;
    std::optional<TradSet> closedWith;
    // The type needs some value here; SetUp replaces it with the language that was installed
    // before the test.
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
};

// --- Opening -------------------------------------------------------------------------------

TEST_F(InstrumentsPageTest, AFluteLeadOpensWithTheWhistleOffAndNoLead) {
    InstrumentsPage& page =
        open(FactoryAccompaniment::defaultProfile().copyWith({.leadInstrumentProgram = 73}));
    // A lead of 73 is turned into -2, the value that stands for no lead, and the card for 78 is
    // not switched on in its place.
    EXPECT_EQ(page.draft().leadInstrumentProgram(), -2);
    EXPECT_FALSE(page.card(78)->checked());
    // The change made while opening does not count as an edit: no live draft is published and
    // there is nothing to save.
    EXPECT_FALSE(harness.state->settings().instrumentationDraft().has_value());
    EXPECT_FALSE(page.canSave());
}

// An id that matches no stored profile falls back to comparing the settings. Those equal to the
// rich factory set select that entry; others leave the selection empty, even when they equal the
// factory default.
TEST_F(InstrumentsPageTest, AnUnknownProfileSelectsRichOnlyForTheRichSettings) {
    InstrumentsPage& rich = open(
        FactoryAccompaniment::richProfile().copyWith({.profileId = QStringLiteral("gone")}));
    EXPECT_EQ(rich.selectedProfileId(), QString(InstrumentsPage::kFactoryRich.toString()));
    // Has to happen before the next open(), which would otherwise leave two pages in the window
    // and lose the pointer to this one. The reference `rich` is dead from here on.
    delete page_.data();
    InstrumentsPage& other = open(
        FactoryAccompaniment::defaultProfile().copyWith({.profileId = QStringLiteral("gone")}));
    EXPECT_FALSE(other.selectedProfileId().has_value());
    // An empty selection must not disable the selector, or the user could not pick a profile
    // again.
    EXPECT_EQ(child<widgets::DropdownButtonBase>(QStringLiteral("accompaniment-profile-selector"))
                  ->isEnabled(),
              true);
}

// --- Cards ---------------------------------------------------------------------------------

TEST_F(InstrumentsPageTest, EnablingFollowsCardOrderAndEveryEditReachesTheLiveDraft) {
    // Begins with 24 alone, so that switching on 0 afterwards shows whether the list follows the
    // clicks or the cards.
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile().copyWith(
        {.accompanimentPrograms = std::vector<int>{24}}));
    page.card(0)->checkBox()->click();
    // Program 0 was switched on later but comes out in front of 24. Appending in click order would
    // give {24, 0}.
    EXPECT_EQ(page.draft().accompanimentPrograms(), (std::vector<int>{0, 24}));
    page.card(110)->checkBox()->click();
    EXPECT_EQ(page.draft().accompanimentPrograms(), (std::vector<int>{0, 24, 110}));
    // The settings hold a copy of the draft while the page is open. It must exist before it is
    // read through the arrow on the next line.
    ASSERT_TRUE(harness.state->settings().instrumentationDraft().has_value());
    EXPECT_EQ(harness.state->settings().instrumentationDraft()->accompanimentPrograms(),
              page.draft().accompanimentPrograms());
    EXPECT_TRUE(page.dirty());
    EXPECT_TRUE(button("save-accompaniment-settings")->isEnabled());
}

TEST_F(InstrumentsPageTest, ABuiltInVolumeShowsUntilMovedThenStepsByFive) {
    // Starts from a bare TradSet, so no mix is stored for program 0 and the card has to show a
    // built-in volume.
    InstrumentsPage& page =
        open(TradSet().copyWith({.accompanimentPrograms = std::vector<int>{0, 24}}));
    // 62 is no multiple of five: the built-in value is shown as it is, and rounding starts with
    // the first move.
    EXPECT_EQ(page.card(0)->volumeText(), QStringLiteral("62%"));
    widgets::StableSlider* slider = page.card(0)->slider();
    // Plays a whole drag from 62 to 73. Rounded to the nearest five, 73 becomes 75, since 70 is
    // three away and 75 two; the card, the draft and the live draft must all agree on that.
    slider->dragStart(62);
    slider->change(73);
    slider->dragEnd(73);
    EXPECT_EQ(page.draft().mixFor(0).volume() % 5, 0);
    EXPECT_EQ(page.draft().mixFor(0).volume(), 75);
    EXPECT_EQ(page.card(0)->volumeText(), QStringLiteral("75%"));
    EXPECT_EQ(harness.state->settings().instrumentationDraft()->mixFor(0).volume(), 75);
}

// With the pointer in the list the wheel scrolls it all the way, over sliders and all; a slider
// takes the wheel only once it has been focused, and then the list stays.
TEST_F(InstrumentsPageTest, TheWheelScrollsTheListOverSlidersUntilOneIsFocused) {
    // A low window makes the list overflow, which the wheel needs to have something to scroll.
    window.resize(1000, 640);
    auto result = editInstruments(&window, *harness.state, FactoryAccompaniment::defaultProfile());
    auto* page = stack->top()->findChild<InstrumentsPage*>();
    ASSERT_NE(page, nullptr);
    QCoreApplication::processEvents();
    auto* list = page->findChild<QScrollArea*>(QStringLiteral("accompaniment-scroll"));
    ASSERT_NE(list, nullptr);
    QScrollBar* bar = list->verticalScrollBar();
    // The list needs real room to scroll. With a maximum near 0, staying at the top and reaching
    // the end would look the same.
    ASSERT_GT(bar->maximum(), 200);
    // Finds a slider that lies wholly inside the visible part of the list. Both rectangles are
    // mapped to the window first, because the slider and the viewport have different origins and
    // the wheel is turned at a window position.
    const auto sliderInView = [&]() -> QSlider* {
        const QRect inView(list->viewport()->mapTo(&window, QPoint(0, 0)), list->viewport()->size());
        for (QSlider* slider : list->findChildren<QSlider*>()) {
            const QRect placed(slider->mapTo(&window, QPoint(0, 0)), slider->size());
            if (slider->isVisible() && inView.contains(placed)) return slider;
        }
        return nullptr;
    };
    // A slider, once focused, takes the wheel: it moves, the list stays.
    QSlider* first = sliderInView();
    ASSERT_NE(first, nullptr);
    // The QSlider sits inside a StableSlider, and the value to compare is read from that outer
    // widget.
    auto* owner = qobject_cast<widgets::StableSlider*>(first->parentWidget());
    ASSERT_NE(owner, nullptr);
    const QPoint pointer = first->mapTo(&window, first->rect().center());
    first->setFocus(Qt::MouseFocusReason);
    // Taken just before the turn, so the drop afterwards can only come from this one notch.
    const double value = owner->shownValue();
    testing::turnWheel(window, pointer);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_LT(owner->shownValue(), value);

    // Another control has the focus: with the pointer on that slider the wheel scrolls the
    // list to its end, over every slider that passes under the pointer, and moves none.
    page->findChild<QPushButton*>(QStringLiteral("save-accompaniment-settings"))->setFocus();
    // Taken after the focused slider has moved, so the comparison below covers the second half
    // alone.
    const TradSet before = page->draft();
    // The pointer stays put while the cards travel beneath it, so different sliders come under it
    // on the way. Twenty notches have to be enough to reach the end.
    for (int notch = 0; notch < 20; ++notch) testing::turnWheel(window, pointer);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Comparing the JSON of the two sets covers the draft as a whole, not just the volumes.
    EXPECT_EQ(page->draft().toJson(), before.toJson()) << "no slider moved";
    // Closes the sheet and waits for its future, so no route is still open when the fixture is
    // taken down.
    QTest::keyClick(stack->top(), Qt::Key_Escape);
    QTRY_VERIFY(result.isFinished());
}

TEST_F(InstrumentsPageTest, WithoutAnInstrumentSaveRestsAndOnlyShowsTheNotice) {
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    // Remembers which cards were on, so one of them can be switched back on below. A click
    // toggles, so cards that are already off are skipped.
    std::vector<int> turnedOff;
    for (int program : InstrumentsPage::kCardPrograms) {
        if (!page.card(program)->checked()) continue;
        page.card(program)->checkBox()->click();
        turnedOff.push_back(program);
    }
    EXPECT_FALSE(page.hasEnabledInstrument());
    auto* validation = child<QLabel>(QStringLiteral("accompaniment-validation"));
    EXPECT_TRUE(validation->isVisible());
    EXPECT_EQ(validation->text(), QStringLiteral("至少启用一种乐器才能保存。"));
    // The draft is changed, but with nothing to play the button does not offer to save it.
    QPushButton* save = button("save-accompaniment-settings");
    // canSave() reports that the draft has changed, not that it is complete. The button also needs
    // an enabled instrument, which is why the two differ here.
    EXPECT_TRUE(page.canSave());
    EXPECT_FALSE(save->isEnabled());
    // Saving by any other way still refuses with the notice.
    page.saveAndExit();
    // The refusal must leave the page open: the close callback has not run and the notice repeats
    // the text of the validation label.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(notices->currentText(), QStringLiteral("至少启用一种乐器才能保存。"));

    // front() on an empty vector is undefined, so the test stops here if no card was on at the
    // start.
    ASSERT_FALSE(turnedOff.empty());
    page.card(turnedOff.front())->checkBox()->click();
    EXPECT_FALSE(validation->isVisible());
    EXPECT_TRUE(save->isEnabled());
}

// --- Saving --------------------------------------------------------------------------------

TEST_F(InstrumentsPageTest, RichSavedUneditedReturnsItWithoutAProfile) {
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    // Choosing another profile is enough to make the page savable, without touching a card.
    page.selectProfile(InstrumentsPage::kFactoryRich.toString());
    EXPECT_TRUE(page.canSave());
    button("save-accompaniment-settings")->click();
    ASSERT_EQ(closes, 1);
    ASSERT_TRUE(closedWith.has_value());
    EXPECT_FALSE(closedWith->profileId().has_value());
    // The saved set is compared after withoutGuitarBOptions(), so differences in those options do
    // not count. What remains must equal the rich factory settings.
    EXPECT_TRUE(closedWith->withoutGuitarBOptions().hasSameAccompanimentSettings(
        FactoryAccompaniment::richProfile()));
    // An unedited factory choice must not leave a new profile behind.
    EXPECT_TRUE(harness.state->settings().accompanimentProfiles.empty());
}

TEST_F(InstrumentsPageTest, AnEditedFactoryProfileSavesUnderTheNextFreeName) {
    const TradSet other = FactoryAccompaniment::richProfile();
    addProfile(QStringLiteral("a"), QStringLiteral("新方案-1"), other);
    // The spaces around this name are deliberate: it still takes number 2, so the next free name
    // is 新方案-3.
    addProfile(QStringLiteral("b"), QStringLiteral(" 新方案-2 "), other);
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    EXPECT_EQ(page.nextProfileName(), QStringLiteral("新方案-3"));
    page.setPan(24, QStringLiteral("center"));
    button("save-accompaniment-settings")->click();
    ASSERT_TRUE(closedWith.has_value());
    const auto& stored = harness.state->settings().accompanimentProfiles;
    // Looked up by name because the id is created during the save and not known beforehand.
    const auto made = std::find_if(stored.begin(), stored.end(), [](const AccompanimentProfile& p) {
        return p.name() == QStringLiteral("新方案-3");
    });
    ASSERT_NE(made, stored.end());
    // The returned set points at the new profile, while the settings kept inside that profile
    // carry no profile id of their own.
    EXPECT_EQ(closedWith->profileId(), made->id());
    EXPECT_EQ(made->settings().mixFor(24).pan(), QStringLiteral("center"));
    EXPECT_FALSE(made->settings().profileId().has_value());
}

TEST_F(InstrumentsPageTest, RenameMovesTheProfileToTheEndKeepingItsSettings) {
    const TradSet kept = withMix(FactoryAccompaniment::defaultProfile(), 24, {.volume = 40});
    addProfile(QStringLiteral("a"), QStringLiteral("Reels"), kept);
    addProfile(QStringLiteral("b"), QStringLiteral("Jigs"), FactoryAccompaniment::richProfile());
    InstrumentsPage& page =
        open(kept.copyWith({.profileId = QStringLiteral("a")}));
    ASSERT_EQ(page.selectedProfileId(), QStringLiteral("a"));
    // An edit that is not saved. The rename below must carry over the stored 40 and not this 90.
    page.setVolume(24, 90);
    button("rename-accompaniment-profile")->click();
    auto* field = stack->top()->findChild<QLineEdit*>(QStringLiteral("request-name-field"));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("Polkas"));
    answerDialog(true);
    // Still two profiles, so the old entry is gone and not duplicated. It was first in the list
    // and now stands last.
    ASSERT_EQ(page.profiles().size(), 2u);
    EXPECT_EQ(page.profiles().back().name(), QStringLiteral("Polkas"));
    EXPECT_EQ(page.profiles().back().settings().mixFor(24).volume(), 40);
    // The id from before the rename is recorded as touched.
    EXPECT_TRUE(page.touchedProfileIds().contains(QStringLiteral("a")));
}

TEST_F(InstrumentsPageTest, AConfirmedDeleteFallsBackToTheFactoryDefaultAtOnce) {
    addProfile(QStringLiteral("a"), QStringLiteral("Reels"), FactoryAccompaniment::richProfile());
    // The defaults also name the profile about to be deleted, so the test can show that they are
    // moved off it too.
    harness.state->settings().defaults =
        FactoryAccompaniment::richProfile().copyWith({.profileId = QStringLiteral("a")});
    InstrumentsPage& page = open(harness.state->settings().defaults);
    ASSERT_TRUE(button("delete-accompaniment-profile")->isEnabled());

    button("delete-accompaniment-profile")->click();
    // First the refusal: Escape in the confirmation must change neither the list nor the
    // selection.
    answerDialog(false);
    EXPECT_EQ(page.profiles().size(), 1u);
    EXPECT_EQ(page.selectedProfileId(), QStringLiteral("a"));

    button("delete-accompaniment-profile")->click();
    answerDialog(true);
    EXPECT_TRUE(page.profiles().empty());
    EXPECT_FALSE(page.selectedProfileId().has_value());
    // The settings lose the profile at once, without a press of the save button.
    EXPECT_TRUE(harness.state->settings().accompanimentProfiles.empty());
    EXPECT_TRUE(harness.state->settings().defaults.hasSameAccompanimentSettings(
        page.draft()));
    // Laying the factory default over the draft changes nothing, which shows that the draft
    // already has those settings.
    EXPECT_TRUE(page.draft().withGlobalAccompaniment(FactoryAccompaniment::defaultProfile())
                    .hasSameAccompanimentSettings(page.draft()));
    // The deletion has been written already, so the page counts as unchanged and keeps no live
    // draft.
    EXPECT_FALSE(button("save-accompaniment-settings")->isEnabled());
    EXPECT_FALSE(harness.state->settings().instrumentationDraft().has_value());
}

TEST_F(InstrumentsPageTest, EitherButtonOfTheSheetClearsTheLiveDraft) {
    for (const char* name : {"save-accompaniment-settings", "discard-accompaniment-settings"}) {
        auto result = editInstruments(&window, *harness.state, FactoryAccompaniment::defaultProfile());
        auto* page = stack->top()->findChild<InstrumentsPage*>();
        ASSERT_NE(page, nullptr);
        // An edit is needed to create a live draft. Without one, the check that it has been
        // cleared would pass for the wrong reason.
        page->setPan(24, QStringLiteral("center"));
        ASSERT_TRUE(harness.state->settings().instrumentationDraft().has_value());
        page->findChild<QPushButton*>(QString::fromLatin1(name))->click();
        QTRY_VERIFY(result.isFinished());
        // qstrcmp() gives 0 for equal text, so a set is expected in the save round and none in the
        // discard round.
        EXPECT_EQ(result.result().has_value(), qstrcmp(name, "save-accompaniment-settings") == 0);
        EXPECT_FALSE(harness.state->settings().instrumentationDraft().has_value()) << name;
    }
}

// In the program's smallest window, at the default text scale and a larger one, the sheet is
// the window's height: the actions lie wholly on screen and the list scrolls above them.
TEST_F(InstrumentsPageTest, TheActionsStayOnScreenInTheSmallestWindow) {
    // The text scale is shared by the process, so it is noted here and put back after both rounds.
    const double keptScale = theme::TextScale::factor();
    for (double scale : {theme::TextScale::defaultFactor, 1.5}) {
        theme::TextScale::set(scale);
        window.resize(1000, 640);
        auto result = editInstruments(&window, *harness.state, FactoryAccompaniment::defaultProfile());
        auto* page = stack->top()->findChild<InstrumentsPage*>();
        ASSERT_NE(page, nullptr);
        QTest::qWait(50);
        const auto actionsOnScreen = [&](const char* moment) {
            for (const char* name :
                 {"save-accompaniment-settings", "discard-accompaniment-settings"}) {
                QPushButton* action = page->findChild<QPushButton*>(QString::fromLatin1(name));
                // Mapped to window coordinates, since the button's own position is relative to its
                // parent. contains() asks for the whole button, so one cut off at the lower edge
                // fails.
                const QRect placed(action->mapTo(&window, QPoint(0, 0)), action->size());
                EXPECT_TRUE(window.rect().contains(placed))
                    << name << " at " << placed.y() << "+" << placed.height() << ", scale "
                    << scale << ", " << moment;
            }
        };
        actionsOnScreen("opened");
        // Made larger and back to the smallest with the sheet open.
        window.resize(1280, 800);
        QTest::qWait(50);
        // Going back down is the harder step: a sheet that grew with the window must shrink again,
        // or its actions would end up below the edge.
        window.resize(1000, 640);
        QTest::qWait(50);
        actionsOnScreen("resized");
        auto* list = page->findChild<QScrollArea*>(QStringLiteral("accompaniment-scroll"));
        ASSERT_NE(list, nullptr);
        // The list has to overflow at both scales. If everything fitted, the buttons being on
        // screen would prove nothing about scrolling.
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << scale;
        EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << scale;
        QTest::keyClick(stack->top(), Qt::Key_Escape);
        QTRY_VERIFY(result.isFinished());
    }
    theme::TextScale::set(keptScale);
}

TEST_F(InstrumentsPageTest, EscapeInTheSheetDiscards) {
    auto result = editInstruments(&window, *harness.state, FactoryAccompaniment::defaultProfile());
    QTest::keyClick(stack->top(), Qt::Key_Escape);
    QTRY_VERIFY(result.isFinished());
    // The future does finish on Escape, but with an empty result, the same as for the discard
    // button.
    EXPECT_FALSE(result.result().has_value());
}

TEST_F(InstrumentsPageTest, ReturnSavesButPressesAFocusedButtonAndLeavesSliders) {
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    // Makes an edit first, so that a save would be possible and a wrongly handled Return would
    // close the page.
    page.setPan(24, QStringLiteral("center"));
    page.card(24)->slider()->slider()->setFocus();
    QTest::keyClick(page.card(24)->slider()->slider(), Qt::Key_Return);
    EXPECT_EQ(closes, 0);
    button("discard-accompaniment-settings")->setFocus();
    // The focused button wins over saving: the page closes once and without a set, although there
    // was an edit to save.
    QTest::keyClick(button("discard-accompaniment-settings"), Qt::Key_Return);
    ASSERT_EQ(closes, 1);
    EXPECT_FALSE(closedWith.has_value());
}

TEST_F(InstrumentsPageTest, ReturnOutsideAControlSaves) {
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    page.setPan(24, QStringLiteral("center"));
    // With the focus on the page itself no control claims the key, so Return falls through to
    // saving.
    page.setFocus();
    QTest::keyClick(&page, Qt::Key_Return);
    ASSERT_EQ(closes, 1);
    EXPECT_TRUE(closedWith.has_value());
}

// --- Options -------------------------------------------------------------------------------

TEST_F(InstrumentsPageTest, OptionMenusAreNamedByTheirValue) {
    TradSet set = withMix(FactoryAccompaniment::defaultProfile(), 78,
                          {.ornamentIntensity = set_builder::OrnamentIntensity::rich})
                      .copyWith({.leadInstrumentProgram = 78,
                                 .pianoDynamics = set_builder::PianoDynamics::strong});
    InstrumentsPage& page = open(set);
    // The stored ornament value shows up in the name of the menu, so finding that name proves the
    // card displays it.
    page.toggleExpanded(78);
    EXPECT_NE(child<QWidget>(QStringLiteral("ornament-78-rich")), nullptr);
    page.toggleExpanded(0);
    // One card is open at a time: expanding 0 closes 78.
    EXPECT_EQ(page.expandedProgram(), 0);
    EXPECT_FALSE(page.card(78)->expanded());
    EXPECT_NE(child<QWidget>(QStringLiteral("piano-dynamics-normal")), nullptr);
}

TEST_F(InstrumentsPageTest, PianoRichnessChangesTheGuitarCard) {
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    page.toggleExpanded(0);
    // The name ends in the current value, so this lookup also asserts that richness starts as
    // session.
    auto* piano = child<widgets::AppDropdownButtonFormField<QString>>(
        QStringLiteral("accompaniment-0-session"));
    ASSERT_NE(piano, nullptr);
    ASSERT_TRUE(piano->dropdown()->openMenu());
    auto* menu = qobject_cast<widgets::MenuRoute*>(stack->top());
    ASSERT_NE(menu, nullptr);
    // Stands in for a click on an entry. The value 2 arrives in the draft as rich.
    menu->finish(QVariant(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.draft().effectiveGuitarCRichness(), set_builder::AccompanimentRichness::rich);
    page.toggleExpanded(24);
    // The guitar card was not touched, yet its menu is now named by the richness chosen on the
    // piano card.
    EXPECT_NE(child<QWidget>(QStringLiteral("accompaniment-24-rich")), nullptr);
}

TEST_F(InstrumentsPageTest, AFiddleRoleWithoutAStoredMixStoresTheBuiltInMix) {
    InstrumentsPage& page = open(TradSet().copyWith({.accompanimentPrograms = std::vector<int>{110}}));
    // find() sees stored mixes only and gives null here, while melodyRoleFor() still answers with
    // a role. The test needs that starting point.
    ASSERT_EQ(page.draft().instrumentMix().find(110), nullptr);
    page.toggleExpanded(110);
    // The role is part of the menu's name, so the name is built from the draft's present role
    // instead of assuming one.
    auto* role = child<widgets::AppDropdownButtonFormField<QString>>(
        QStringLiteral("melody-role-110-") +
        set_builder::melodyRoleName(page.draft().melodyRoleFor(110)));
    ASSERT_NE(role, nullptr);
    ASSERT_TRUE(role->dropdown()->openMenu());
    qobject_cast<widgets::MenuRoute*>(stack->top())->finish(QVariant(0));
    QCoreApplication::processEvents();
    const set_builder::InstrumentMix* mix = page.draft().instrumentMix().find(110);
    // Choosing a role stores a complete mix: guide comes from the menu, and the other four values
    // are the built-in ones, filled in so that none is left undefined.
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->volume(), 60);
    EXPECT_EQ(mix->pan(), QStringLiteral("auto"));
    EXPECT_EQ(mix->ornamentIntensity(), set_builder::OrnamentIntensity::light);
    EXPECT_EQ(mix->fiddleLegatoStyle(), set_builder::FiddleLegatoStyle::session);
    EXPECT_EQ(mix->melodyRole(), set_builder::MelodyRole::guide);
}

// --- Stage plan ----------------------------------------------------------------------------

TEST_F(InstrumentsPageTest, TheAccordionMovedByItsMenuStoresRight50) {
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    EnsembleGlyph* accordion = page.positionView()->glyph(21);
    ASSERT_NE(accordion, nullptr);
    ASSERT_TRUE(accordion->openPositionMenu());
    auto* menu = qobject_cast<widgets::MenuRoute*>(stack->top());
    ASSERT_NE(menu, nullptr);
    menu->findChild<QWidget*>(QStringLiteral("ensemble-position-4"));
    menu->finish(QVariant(4));
    QCoreApplication::processEvents();
    // Entry 4 of the position menu is kept as the text right50, and it reaches the live draft as
    // well as the page.
    EXPECT_EQ(page.draft().mixFor(21).pan(), QStringLiteral("right50"));
    EXPECT_EQ(harness.state->settings().instrumentationDraft()->mixFor(21).pan(),
              QStringLiteral("right50"));
}

// --- Solo audition -------------------------------------------------------------------------

TEST_F(InstrumentsPageTest, RichnessReachesTheRunningPianoAuditionOnly) {
    // The audition needs this tune in the library; without it a notice appears and nothing plays.
    useTunes({polkaInCatalogue()});
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile().copyWith(
        {.accompanimentPrograms = std::vector<int>{0, 24, -1}}));
    page.toggleSolo(0);
    // The audition does not start within the call, so the test waits for the stop sign before
    // looking at the playback.
    QTRY_VERIFY(page.soloShowsStop(0));
    ASSERT_FALSE(harness.playback->setPlays.empty());
    // Refers to an element inside setPlays. It is read before the next toggleSolo(), which may add
    // a play and move the elements.
    const TradSet& played = harness.playback->setPlays.back().set;
    // Of the three enabled programs only the soloed one is sent, with no lead and no ending.
    EXPECT_EQ(played.accompanimentPrograms(), std::vector<int>{0});
    EXPECT_EQ(played.leadInstrumentProgram(), -2);
    EXPECT_FALSE(harness.playback->setPlays.back().start.includeEnding);
    EXPECT_EQ(harness.scoreAssets->userSources.back().first,
              QStringLiteral("user-abc/kerry-polka-solo-preview.abc"));

    page.toggleExpanded(0);
    auto* richness = child<widgets::AppDropdownButtonFormField<QString>>(
        QStringLiteral("accompaniment-0-session"));
    ASSERT_NE(richness, nullptr);
    richness->dropdown()->openMenu();
    qobject_cast<widgets::MenuRoute*>(stack->top())->finish(QVariant(2));
    QCoreApplication::processEvents();
    // Exactly one update is expected: the choice on the piano card reaches the audition that is
    // already running.
    EXPECT_EQ(harness.playback->guitarChordUpdates,
              std::vector<set_builder::AccompanimentRichness>{
                  set_builder::AccompanimentRichness::rich});

    page.toggleSolo(-1);
    QTRY_VERIFY(page.soloShowsStop(-1));
    // A new solo replaces the old one; two never show the stop sign together here.
    EXPECT_FALSE(page.soloShowsStop(0));
    page.toggleExpanded(24);
    auto* guitar = child<widgets::AppDropdownButtonFormField<QString>>(
        QStringLiteral("accompaniment-24-rich"));
    ASSERT_NE(guitar, nullptr);
    guitar->dropdown()->openMenu();
    qobject_cast<widgets::MenuRoute*>(stack->top())->finish(QVariant(0));
    QCoreApplication::processEvents();
    // The count stays at one. Program -1 is being auditioned now, so a change on the guitar card
    // is not passed to the playback.
    EXPECT_EQ(harness.playback->guitarChordUpdates.size(), 1u);
}

TEST_F(InstrumentsPageTest, ClosingThePageStopsTheAudition) {
    useTunes({polkaInCatalogue()});
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    page.toggleSolo(24);
    QTRY_VERIFY(page.soloShowsStop(24));
    // Counted after the start, because starting an audition may itself stop something. Only a
    // further stop then satisfies the wait.
    const int stops = harness.playback->stops;
    delete page_.data();
    QTRY_VERIFY(harness.playback->stops > stops);
    EXPECT_FALSE(harness.state->previews().previewing);
}

TEST_F(InstrumentsPageTest, APageOutlivingTheDisposedStateClosesQuietly) {
    open(FactoryAccompaniment::defaultProfile());
    harness.state->dispose();
    // The state is disposed but not yet destroyed, so the page's reference is still valid. What
    // matters is that its destructor runs through without needing a working state.
    delete page_.data();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page_.isNull());
}

TEST_F(InstrumentsPageTest, AMissingPolkaShowsTheAuditionNotice) {
    InstrumentsPage& page = open(FactoryAccompaniment::defaultProfile());
    page.toggleSolo(24);
    QTRY_VERIFY(notices->currentText().has_value());
    // The text is checked in two parts, prefix and tune title, which leaves the wording between
    // them free to change.
    EXPECT_TRUE(notices->currentText()->startsWith(QStringLiteral("试听:")));
    EXPECT_TRUE(notices->currentText()->contains(QStringLiteral("Kerry Polka (Dennis Murphy's)")));
    // The failed attempt leaves no program soloed and never reaches the playback.
    EXPECT_FALSE(page.soloProgram().has_value());
    EXPECT_TRUE(harness.playback->setPlays.empty());
}

}  // namespace
}  // namespace reelvane::instruments
