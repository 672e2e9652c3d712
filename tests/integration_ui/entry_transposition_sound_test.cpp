// The transposition sheet's audition heard through the real host plug-in: over a real state
// and playback controller, the play button sounds the reel moved to another tonic, and
// closing the sheet stops it before the sheet's answer arrives. Every step is 20 ms of fake
// time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "core/state/app_state.h"
#include "features/score/services/load_score_document.h"
#include "features/set_builder/presentation/editors/entry_transposition_dialog.h"
#include "integration_ui/screen_sound_test.h"
#include "support/score_tune_documents.h"

namespace reelvane::set_builder::transposition_sound_tests {
namespace {

class EntryTranspositionSoundTest : public testing::ScreenSoundTest {
protected:
    void SetUp() override {
        ScreenSoundTest::SetUp();
        if (IsSkipped()) return;
        state->library().setTunes({tune});
        page = new QWidget(&window);
        ASSERT_TRUE(showWindow());
    }

    EntryTranspositionDialog* dialog() const {
        return window.findChild<EntryTranspositionDialog*>();
    }

    library::Tune tune =
        testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D");
    score::ScopedScoreDocumentLoad load{[](const TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    QWidget* page = nullptr;
};

TEST_F(EntryTranspositionSoundTest, TheAuditionSoundsTheMovedReelAndClosingStopsIt) {
    QFuture<std::optional<library::Tune>> closed =
        showEntryTranspositionDialog(page, *state, tune);
    ASSERT_TRUE(stepUntil([this] { return dialog() != nullptr; }, 50)) << "the sheet opened";
    dialog()->choose(QStringLiteral("G"));
    ASSERT_TRUE(dialog()->auditionButton()->isEnabled());
    QTest::mouseClick(dialog()->auditionButton(), Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kAudibleRms; }))
        << "the audition never sounded; status " << static_cast<int>(controller.status());
    EXPECT_TRUE(state->previews().previewing);
    const auto played = state->playback().currentSet();
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(played->entries().size(), 1u);
    EXPECT_TRUE(played->entries()[0].tune().key().startsWith(u'G'))
        << played->entries()[0].tune().key().toStdString();

    QTest::keyClick(stack->top(), Qt::Key_Escape);
    ASSERT_TRUE(stepUntil([&] { return closed.isFinished(); }, 250)) << "Escape closed the sheet";
    EXPECT_FALSE(closed.result().has_value());
    EXPECT_FALSE(state->previews().previewing) << "the audition stopped before the answer";
}

}  // namespace
}  // namespace reelvane::set_builder::transposition_sound_tests
