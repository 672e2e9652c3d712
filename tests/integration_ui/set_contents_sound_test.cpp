// The set contents sheet heard through the real host plug-in: "开始练习" asks for the practice
// scene and hands the saved set to the caller, which practises it on the real controller. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "core/state/app_state.h"
#include "features/score/services/load_score_document.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/contents/set_contents_sheet.h"
#include "integration_ui/screen_sound_test.h"
#include "support/score_tune_documents.h"

namespace reelvane::set_builder::sound_tests {
namespace {

class SetContentsSoundTest : public testing::ScreenSoundTest {
protected:
    void SetUp() override {
        ScreenSoundTest::SetUp();
        if (IsSkipped()) return;
        const TradSet set = testing::pianoReelSet();
        std::vector<library::Tune> tunes;
        for (const SetEntry& entry : set.entries()) tunes.push_back(entry.tune());
        state->library().setTunes(tunes);
        state->collections().savedSets = {SavedTradSet(QStringLiteral("reels"), set)};
        page = new QWidget(&window);
        ASSERT_TRUE(showWindow());
    }

    SetContentsSheet* sheet() const { return window.findChild<SetContentsSheet*>(); }

    score::ScopedScoreDocumentLoad load{[](const TradSet& set, bool) {
        return QtFuture::makeReadyFuture(testing::scoreDocumentOfSet(set));
    }};
    QWidget* page = nullptr;
};

TEST_F(SetContentsSoundTest, StartPracticeFromTheSheetSoundsTheSet) {
    QStringList handed;
    QFuture<void> shown = showSetContentsSheet(
        page, state->collections().savedSets.front(),
        [](QWidget*, const library::Tune&) { return QtFuture::makeReadyFuture(); },
        [this, &handed](QWidget*, const SavedTradSet& set) {
            handed.append(set.id());
            return state->practice().practiceSavedSet(set.id()).then([](bool) {});
        },
        *state);
    ASSERT_TRUE(stepUntil([this] { return sheet() != nullptr; }, 50)) << "the sheet opened";
    EXPECT_EQ(output.size(), 0u) << "nothing plays before the button is pressed";

    QTest::mouseClick(sheet()->practiceButton(), Qt::LeftButton);
    ASSERT_TRUE(stepUntil([this] { return lastStepRms() > kAudibleRms; }))
        << "the set never sounded; status " << static_cast<int>(controller.status());
    EXPECT_EQ(handed, QStringList{"reels"});
    EXPECT_TRUE(state->practice().isPracticeSetLocked(QStringLiteral("reels")));
}

}  // namespace
}  // namespace reelvane::set_builder::sound_tests
