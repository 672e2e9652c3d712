// The set contents sheet, the entry version picker and the end-of-practice question over a
// real state: the rows, placeholders, tempo labels, the three questions of a version change
// and the sheet following the state.
#include "features/set_builder/presentation/contents/set_contents_sheet.h"
#include "features/set_builder/presentation/contents/set_entry_version_picker.h"
#include "features/set_builder/presentation/contents/version_row.h"

#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include "features/set_builder/presentation/collection_sheets_fixture.h"
#include "support/state/library_tunes.h"

namespace reelvane::set_builder::testing {
namespace {

using library::Tune;

// The versions share a title, the "kesh" argument, a rhythm and a meter, and differ in setting and
// key. That makes them versions of one tune, told apart on screen by the key: "D" shows up as
// "Dmaj".
Tune keshVersion(const QString& setting, const QString& key) {
    Tune::Fields fields = state::testing::catalogueVersion(QStringLiteral("The Kesh"),
                                                           QStringLiteral("kesh"), setting, 3,
                                                           QStringLiteral("jig"))
                              .fields();
    fields.key = key;
    fields.meter = QStringLiteral("6/8");
    return Tune(std::move(fields));
}

// Holds three versions of one tune that are in the library and a placeholder that is not. The
// callbacks given to the sheet do no work of their own: they record ids in `practised` and
// `actions` for the tests to read.
class SetContentsTest : public CollectionSheetsTest {
protected:
    void SetUp() override {
        CollectionSheetsTest::SetUp();
        kesh = {keshVersion(QStringLiteral("k1"), QStringLiteral("G")),
                keshVersion(QStringLiteral("k2"), QStringLiteral("D")),
                keshVersion(QStringLiteral("k3"), QStringLiteral("A"))};
        // Starts from the harness's own tunes, so that a set can mix `h.tunes[i]` with the Kesh
        // versions and both are found in the library.
        std::vector<Tune> library = h.tunes;
        library.insert(library.end(), kesh.begin(), kesh.end());
        state().library().setTunes(library);
        // Comes after setTunes, so that nothing cached from the earlier list of tunes is used when
        // the versions are looked up.
        state().library().invalidateTuneCatalogCaches();
        // Built from a path alone and never added to the library, so an entry holding it stands
        // for a tune that the library has lost.
        placeholder = Tune::missingVersionId(QStringLiteral("library-db/lost/x.abc"));
    }

    /// Saves a set of `tunes` under `id`.
    SavedTradSet save(const QString& id, const std::vector<Tune>& tunes,
                      const QString& name = QStringLiteral("Kesh Set")) {
        TradSet::Fields fields;
        fields.storedName = name;
        for (const Tune& tune : tunes) {
            fields.entries.push_back(state::SavedCollections::newSetEntry(tune));
        }
        SavedTradSet saved(id, TradSet(fields));
        // The state gets its own copy. The returned value stays as it was saved, so a test that
        // wants the result of a change has to read `savedSets` again.
        state().collections().savedSets.push_back(saved);
        return saved;
    }
    // Opens the sheet over `page` and returns the future that stays unfinished while the sheet is
    // open. Both callbacks answer with an already finished future, so the sheet never waits for
    // them.
    QFuture<void> open(const SavedTradSet& saved) {
        QFuture<void> done = showSetContentsSheet(
            page, saved,
            [this](QWidget*, const Tune& tune) {
                practised.append(tune.id());
                return QtFuture::makeReadyFuture();
            },
            [this](QWidget*, const SavedTradSet& set) {
                actions.append(set.id());
                return QtFuture::makeReadyFuture();
            },
            state());
        settle();
        return done;
    }
    // Searches the window on each call instead of keeping a pointer, so null means that no such
    // sheet is there and a closed sheet is not reached through a stale pointer.
    SetContentsSheet* sheet() const { return window.findChild<SetContentsSheet*>(); }
    SetEntryVersionsSheet* versions() const { return window.findChild<SetEntryVersionsSheet*>(); }
    /// The row of the version `tune` in the versions sheet.
    int rowOf(const Tune& tune) const {
        const auto& all = versions()->versions();
        // Relies on the rows standing in the order of `versions()`, so an index in that list is
        // also the row number for `useButton` and `rowWidget`. The result is -1 for a tune that is
        // not listed, and the sheet must be open.
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].id() == tune.id()) return static_cast<int>(i);
        }
        return -1;
    }
    bool highlighted(int row) const {
        // The cast is unchecked: it holds only as long as the sheet builds its rows as
        // TappableRow.
        return static_cast<TappableRow*>(versions()->rowWidget(row))->highlighted();
    }

    std::vector<Tune> kesh;
    Tune placeholder;
    QStringList practised;
    QStringList actions;
};

TEST_F(SetContentsTest, RowsShowNumbersRepeatsRhythmAndKeyAndAPlaceholderIsMarked) {
    const SavedTradSet saved = save(QStringLiteral("a"), {kesh[0], placeholder});
    auto done = open(saved);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->title()->text(), "组曲内容");
    EXPECT_EQ(sheet()->name()->text(), "Kesh Set");
    ASSERT_EQ(sheet()->rows().size(), 2U);
    EXPECT_EQ(sheet()->rowTitle(0), "1. The Kesh");
    // Compares just the start, because a tempo may follow the key when the tunes of a set differ
    // in tempo.
    EXPECT_TRUE(sheet()->rowSubtitle(0).startsWith("2 遍·Jig·Gmaj"));
    // The placeholder is marked by the warning icon, not by a sign in its title.
    EXPECT_EQ(sheet()->rowTitle(1), "2. " + placeholder.title());
    // The object names end in the stable id of the entry, not in its row number, so this finds the
    // icon that belongs to the second entry.
    EXPECT_NE(sheet()->findChild<QWidget*>("set-content-entry-missing-" +
                                           saved.set().stableEntryId(1)),
              nullptr);
    // The pattern matches the icon of whichever entry has one. A count of one, together with the
    // check above, shows that the playable first row has none.
    EXPECT_EQ(sheet()->findChildren<QWidget*>(
                  QRegularExpression(QStringLiteral("^set-content-entry-missing-")))
                  .size(),
              1);
    EXPECT_EQ(sheet()->rowSubtitle(1), "需要更新曲库");
    EXPECT_EQ(sheet()->rows()[0]->objectName(),
              "set-content-entry-" + saved.set().stableEntryId(0));
    EXPECT_NE(sheet()->findChild<QWidget*>("set-content-entry-actions-" +
                                           saved.set().stableEntryId(1)),
              nullptr);

    // A tap on the placeholder opens nothing.
    QTest::mouseClick(sheet()->rows()[1], Qt::LeftButton);
    // Lets work queued by the tap run first. Without it a preview that opens a moment later would
    // go unnoticed.
    settle();
    EXPECT_EQ(routes->top()->findChild<SetContentsSheet*>(), sheet()) << "no preview on top";
    EXPECT_FALSE(done.isFinished());
}

TEST_F(SetContentsTest, InANarrowPortraitWindowTheListEndsWithItsLastRow) {
    // The size is set before the sheet opens, so its first layout is already the narrow one. The
    // page is given the same geometry by hand.
    window.resize(420, 860);
    page->setGeometry(0, 0, 420, 860);
    settle();
    const SavedTradSet saved = save(QStringLiteral("a"), {kesh[0], kesh[1], kesh[2], placeholder},
                                    QStringLiteral("Friday session: jigs into reels"));
    auto done = open(saved);
    ASSERT_NE(sheet(), nullptr);
    auto* scroll = sheet()->findChild<QScrollArea*>(QStringLiteral("set-contents-scroll"));
    ASSERT_NE(scroll, nullptr);
    int rows = 0;
    // The expected height comes from the real rows, so the test does not depend on the font or on
    // the height of a single row.
    for (const TappableRow* row : sheet()->rows()) rows += row->height();
    EXPECT_EQ(scroll->height(), rows);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing scrolls";
    // The frame may be two pixels taller than the rows. Blank space below the last row would make
    // it taller than that and fail here.
    EXPECT_EQ(scroll->parentWidget()->height(), rows + 2) << "the frame ends with the list";
}

TEST_F(SetContentsTest, OnlyAMixedTempoSetShowsEachTunesTempo) {
    // A jig next to a harness tune with another tempo makes the set mixed, so both rows must end
    // with a tempo.
    auto mixed = open(save(QStringLiteral("m"), {kesh[0], h.tunes[0]}));
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(sheet()->rowSubtitle(row).endsWith(" BPM")) << sheet()->rowSubtitle(row).toStdString();
    }
    // The first sheet has to be gone before the second opens, or `sheet()` could find the old one.
    routes->closeAll();
    settle();
    auto single = open(save(QStringLiteral("j"), {kesh[0], kesh[1]}));
    // The whole text is compared here, which shows that nothing follows the key when both tunes
    // are jigs.
    EXPECT_EQ(sheet()->rowSubtitle(0), "2 遍·Jig·Gmaj");
    EXPECT_EQ(sheet()->rowSubtitle(1), "2 遍·Jig·Dmaj");
}

TEST_F(SetContentsTest, BothButtonsAskForTheSceneFirst) {
    auto done = open(save(QStringLiteral("a"), {kesh[0]}));
    sheet()->practiceButton()->click();
    settle();
    // Both buttons end in the same callback, which gets the id of the set. The list therefore
    // grows from one "a" to two, and the sheet is still open for the second click.
    EXPECT_EQ(actions, QStringList{"a"});
    sheet()->playerButton()->click();
    settle();
    EXPECT_EQ(actions, (QStringList{"a", "a"}));
}

TEST_F(SetContentsTest, ATuneWithOneVersionExplainsWithoutThePracticeQuestion) {
    const SavedTradSet saved = save(QStringLiteral("a"), {h.tunes[0]});
    // Practising the set locks it. This makes the test meaningful: the practice question would be
    // due here if the tune had a second version to change to.
    ASSERT_TRUE(await(h.practice.practiceSavedSet(QStringLiteral("a"))));
    settle();
    auto done = open(saved);
    (void)sheet()->changeVersion(0);
    settle();
    ASSERT_NE(routes->top(), nullptr);
    EXPECT_EQ(routes->top()->objectName(), "single-version-dialog");
    auto* text = routes->top()->findChild<QLabel*>("collection-question-message");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "当前曲目只有一个版本，无法更换。");
    press(QStringLiteral("single-version-dialog-ok"));
    // The lock is still held after the explanation is closed, so asking for a version that does
    // not exist costs the user nothing of the practice.
    EXPECT_TRUE(h.practice.isPracticeSetLocked(QStringLiteral("a")));
}

TEST_F(SetContentsTest, AVersionChangeEndsThePracticeAsksAndShowsTheNewVersionAtOnce) {
    const SavedTradSet saved = save(QStringLiteral("a"), {kesh[0], h.tunes[1]});
    // Taken before the change, to show later that the entry keeps its identity when its tune is
    // replaced.
    const QString entryId = saved.set().stableEntryId(0);
    ASSERT_TRUE(await(h.practice.practiceSavedSet(QStringLiteral("a"))));
    settle();
    auto done = open(saved);
    (void)sheet()->changeVersion(0);
    settle();
    EXPECT_EQ(dialog()->titleLabel()->text(), "更换版本");
    EXPECT_EQ(dialogText(),
              "此项目仍用于当前练习。结束本次练习后可编辑，已保存的组曲和播单将保留。");
    press(QStringLiteral("end-practice-and-edit"));
    // The lock is released as soon as the question is answered, before a version has been chosen.
    EXPECT_FALSE(h.practice.isPracticeSetLocked(QStringLiteral("a")));

    ASSERT_NE(versions(), nullptr);
    ASSERT_EQ(versions()->versions().size(), 3U);
    const int first = rowOf(kesh[0]);
    const int second = rowOf(kesh[1]);
    // The row number feeds the text of the confirmation below: row 1 of three rows reads as "2/3",
    // and the key D of `kesh[1]` as "Dmaj".
    ASSERT_EQ(second, 1) << "the state's order";
    EXPECT_TRUE(highlighted(first));
    EXPECT_FALSE(highlighted(second));
    EXPECT_EQ(versions()->useButton(first)->toolTip(), "当前版本");
    // The version in use cannot be chosen again, so its button is disabled and has a tooltip of
    // its own.
    EXPECT_FALSE(versions()->useButton(first)->isEnabled());
    EXPECT_EQ(versions()->useButton(second)->toolTip(), "使用此版本");
    auto* current = versions()->findChild<widgets::TuneTwoLineText*>("set-version-text-" +
                                                                      kesh[0].id());
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->painter().metadata.endsWith("·当前版本"));

    versions()->useButton(second)->click();
    settle();
    EXPECT_EQ(dialog()->titleLabel()->text(), "确认更换版本");
    EXPECT_EQ(dialogText(), "确定将组曲中的这首曲目更换为所选版本吗？\n\nThe Kesh\n版本 2/3 · Dmaj");
    press(QStringLiteral("confirm-set-entry-version"));
    EXPECT_EQ(versions(), nullptr);
    // Read from the state, because `saved` still holds the entries from before the change.
    const TradSet& now = state().collections().savedSets.front().set();
    EXPECT_EQ(now.entries()[0].tune().id(), kesh[1].id());
    EXPECT_EQ(now.stableEntryId(0), entryId);
    ASSERT_NE(sheet(), nullptr);
    // The contents sheet was open beneath the picker the whole time and has to show the new key
    // without being opened again.
    EXPECT_TRUE(sheet()->rowSubtitle(0).startsWith("2 遍·Jig·Dmaj"));
}

/// The share of the disc of radius 6 around the button's centre that its painting covers: the
/// check inside its circle, or nothing inside an empty ring.
double markedShare(QAbstractButton* button) {
    // Keeps a focus mark from being painted and counted as part of the check.
    button->clearFocus();
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty flags leave out the window background and child widgets, which the default flags would
    // draw. What is left in the transparent image is the button's own painting.
    button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QPoint centre = button->rect().center();
    int inside = 0;
    int painted = 0;
    for (int y = centre.y() - 6; y <= centre.y() + 6; ++y) {
        for (int x = centre.x() - 6; x <= centre.x() + 6; ++x) {
            // Keeps the points with x² + y² of at most 36, measured from the centre: (4, 4) gives
            // 32 and counts, (5, 4) gives 41 and does not. That leaves 113 pixels, so the division
            // below never has a zero divisor.
            if ((x - centre.x()) * (x - centre.x()) + (y - centre.y()) * (y - centre.y()) > 36) continue;
            ++inside;
            // Alpha runs from 0 to 255, so a limit of 40 passes over the faint edge pixels of
            // smoothed drawing.
            if (qAlpha(image.pixel(x, y)) > 40) ++painted;
        }
    }
    return static_cast<double>(painted) / inside;
}

// Only the version in use carries a check; every other version's button is an empty ring.
TEST_F(SetContentsTest, OnlyTheVersionInUseIsMarked) {
    const SavedTradSet saved = save(QStringLiteral("a"), {kesh[1]});
    // Calls the picker directly, without the contents sheet, so the answer comes back through the
    // future instead of being written to the state.
    QFuture<std::optional<Tune>> picked = pickSetEntryVersion(page, saved.set().entries()[0], state());
    settle();
    ASSERT_NE(versions(), nullptr);
    ASSERT_EQ(versions()->versions().size(), 3U);
    for (int row = 0; row < 3; ++row) {
        const double share = markedShare(versions()->useButton(row));
        if (versions()->isCurrent(row)) {
            // Of 113 pixels, more than 0.9 means at least 102 painted, and less than 0.02 means at
            // most 2. The wide gap leaves room for small differences in how the check is drawn.
            EXPECT_GT(share, 0.9) << "row " << row << " is in use";
        } else {
            EXPECT_LT(share, 0.02) << "row " << row << " is not in use";
        }
    }
    key(Qt::Key_Escape);
}

TEST_F(SetContentsTest, DecliningAnyQuestionLeavesTheSetAlone) {
    const SavedTradSet saved = save(QStringLiteral("a"), {kesh[0]});
    auto done = open(saved);
    (void)sheet()->changeVersion(0);
    settle();
    ASSERT_NE(versions(), nullptr) << "nothing locked: no practice question";
    // Choosing a version is not final: it opens the confirmation, and cancelling that leads back
    // to the list of versions. Escape then declines the picker itself, and neither step may touch
    // the saved set.
    versions()->useButton(rowOf(kesh[2]))->click();
    settle();
    press(QStringLiteral("collection-question-cancel"));
    ASSERT_NE(versions(), nullptr);
    key(Qt::Key_Escape);
    EXPECT_EQ(versions(), nullptr);
    EXPECT_EQ(state().collections().savedSets.front().set().entries()[0].tune().id(), kesh[0].id());
}

TEST_F(SetContentsTest, ATransposedCopyHighlightsItsSourceAndCanBeUntransposed) {
    // The copy has an id of its own and is no row of the picker. The picker has to find the
    // version it was made from.
    const Tune copy = state::testing::transposedCopy(kesh[0], 2);
    const SavedTradSet saved = save(QStringLiteral("t"), {copy});
    QFuture<std::optional<Tune>> picked = pickSetEntryVersion(page, saved.set().entries()[0], state());
    settle();
    ASSERT_NE(versions(), nullptr);
    const int source = rowOf(kesh[0]);
    ASSERT_GE(source, 0);
    EXPECT_TRUE(versions()->isCurrent(source));
    EXPECT_TRUE(highlighted(source));
    // Differs from an entry that holds the version itself, where the button is disabled. Here the
    // row counts as current, but choosing it still changes something, since it replaces the copy
    // with its untransposed source.
    EXPECT_TRUE(versions()->useButton(source)->isEnabled());
    EXPECT_EQ(versions()->useButton(source)->toolTip(), "使用此版本");
    versions()->useButton(source)->click();
    settle();
    press(QStringLiteral("confirm-set-entry-version"));
    ASSERT_TRUE(picked.isFinished());
    // A picked version is a filled optional. The test checks this before reading the id through
    // it.
    ASSERT_TRUE(picked.result());
    EXPECT_EQ(picked.result()->id(), kesh[0].id());
}

class EndPracticeTest : public SetContentsTest {
protected:
    void SetUp() override {
        // Has to run first, because it fills `kesh`, from which the two sets are made.
        SetContentsTest::SetUp();
        save(QStringLiteral("a"), {kesh[0]});
        save(QStringLiteral("b"), {kesh[1]});
        // The list refers to its sets by id, so practising the list concerns the sets "a" and "b"
        // as well.
        state().collections().savedLists = {
            SavedTradList(QStringLiteral("l"), QStringLiteral("Night"), {"a", "b"})};
    }
    // An argument left out or given as nullopt is not asked about. The returned future may still
    // be open, waiting for the dialog.
    QFuture<bool> ask(std::optional<QString> setId, std::optional<QString> listId = {}) {
        QFuture<bool> answer =
            confirmEndPracticeForCollectionEditing(page, state(), setId, listId);
        settle();
        return answer;
    }
};

TEST_F(EndPracticeTest, NothingLockedAnswersTrueWithoutADialog) {
    auto answer = ask(QStringLiteral("a"), QStringLiteral("l"));
    // Finished without a press of a button, so callers can put the question before each edit and
    // go straight on when no practice is running.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_TRUE(answer.result());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(EndPracticeTest, TheTitleNamesTheKindAndTheAnswersFollowTheUser) {
    ASSERT_TRUE(await(h.practice.practiceSavedList(QStringLiteral("l"))));
    settle();
    auto forList = ask(std::nullopt, QStringLiteral("l"));
    EXPECT_EQ(dialog()->titleLabel()->text(), "编辑播单");
    press(QStringLiteral("cancel-practice-edit"));
    ASSERT_TRUE(forList.isFinished());
    EXPECT_FALSE(forList.result());

    // Practice was started from the list, yet set "a" is part of it and so leads to the question
    // too. The title follows what is being edited, not what is being practised.
    auto forSet = ask(QStringLiteral("a"));
    EXPECT_EQ(dialog()->titleLabel()->text(), "编辑组曲");
    // Agreeing is not enough for a true answer: while a preview is running the practice is not
    // ended, and the answer is false as if the user had cancelled.
    state().previews().previewing = true;
    press(QStringLiteral("end-practice-and-edit"));
    ASSERT_TRUE(forSet.isFinished());
    EXPECT_FALSE(forSet.result()) << "a preview owns playback";
    state().previews().previewing = false;

    auto again = ask(QStringLiteral("a"));
    press(QStringLiteral("end-practice-and-edit"));
    ASSERT_TRUE(again.isFinished());
    EXPECT_TRUE(again.result());
    // The last question was about the set alone, but ending the practice releases the list that it
    // was started from.
    EXPECT_FALSE(h.practice.isPracticeListLocked(QStringLiteral("l")));
}

}  // namespace
}  // namespace reelvane::set_builder::testing
