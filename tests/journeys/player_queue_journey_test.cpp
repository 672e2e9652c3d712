// The player's queue as a user reads it while a set starts: a saved set sent to the player
// from its row's menu, its take held back while the sound server does not answer, then heard.
// Only the tune being heard says so, and only once it sounds.
#include <QAbstractItemView>
#include <QRegularExpression>

#include "core/playback/playback_status.h"
#include "core/state/app_state.h"
#include "features/player/presentation/player_queue_model.h"
#include "features/set_builder/presentation/collections/collection_rows.h"
#include "journeys/set_journey_steps.h"

namespace reelvane::journeys {
namespace {

const QString kSet = QStringLiteral("Queue Reels");

class PlayerQueueJourney : public SetJourneySteps {
protected:
    /// On the collections' set list: opens the menu of the set's row.
    bool openSetMenu() {
        if (!openTab(1) || !click(QStringLiteral("collection-tab-set"))) return false;
        auto* sets =
            waitForWidget<set_builder::CollectionListView>(QStringLiteral("collection-list-set"));
        int row = -1;
        if (sets == nullptr || !waitFor([&] { return (row = rowWhere(sets, kSet)) >= 0; }))
            return false;
        sets->scrollTo(sets->model()->index(row, 0));
        clickIn(sets, sets->menuRectOf(row).center());
        return true;
    }

    /// The queue's rows that tell a repeat in progress ("Playing 1/2", "Repeat 1/2"), by their
    /// identifiers.
    static QStringList rowsTellingProgress(const QAbstractItemModel* model) {
        static const QRegularExpression progress(QStringLiteral("\\d+/\\d+"));
        QStringList rows;
        const auto read = [&](const QModelIndex& index) {
            if (index.data(player::PlayerQueueModel::SubtitleRole).toString().contains(progress))
                rows << index.data(player::PlayerQueueModel::IdentifierRole).toString();
        };
        for (int block = 0; block < model->rowCount(); ++block) {
            const QModelIndex row = model->index(block, 0);
            read(row);
            for (int tune = 0; tune < model->rowCount(row); ++tune) read(model->index(tune, 0, row));
        }
        return rows;
    }
};

TEST_F(PlayerQueueJourney, OnlyTheTuneBeingHeardSaysItIsPlaying) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(beginSet(kSet, {QStringLiteral("Drowsy Maggie"), QStringLiteral("The Banshee")}));
    ASSERT_TRUE(saveSet(kSet));

    // The program has prepared its sound a moment after it started, so a take finds the output
    // open. The sound server goes away meanwhile; when it is asked again it takes the
    // connection and does not answer yet: the take that opens the output again is loading,
    // for as long as the journey looks at the queue.
    ASSERT_TRUE(waitFor([&] { return sound.isOpen(); })) << "the sound was not prepared";
    sound.failOpenOutputs();
    ASSERT_TRUE(waitFor([&] { return !sound.isOpen(); }));
    program().setOutputOpenLimit(std::chrono::milliseconds(kStepTimeoutMs));
    sound.setStalled(true);
    ASSERT_TRUE(openSetMenu());
    ASSERT_TRUE(click(QStringLiteral("set-player-now-action")));
    auto& playback = program().state().playback();
    ASSERT_TRUE(waitFor([&] { return sound.stalledOpenings() > 0; }))
        << "no take opened the output";
    ASSERT_TRUE(openTab(3));
    auto* queue = waitForWidget<QAbstractItemView>(QStringLiteral("player-queue-view"));
    ASSERT_NE(queue, nullptr);
    const QAbstractItemModel* model = queue->model();
    ASSERT_GE(model->rowCount(), 1);
    ASSERT_EQ(playback.status(), playback::PlaybackStatus::loading);
    EXPECT_EQ(rowsTellingProgress(model), QStringList()) << "nothing is heard while it loads";

    // The server answers: the first tune sounds, and its row alone says so.
    sound.setStalled(false);
    ASSERT_TRUE(waitFor([&] { return playback.status() == playback::PlaybackStatus::playing; }));
    const auto& player = program().state().player();
    const QString block = (*player.playerQueue)[static_cast<std::size_t>(player.playerBlockIndex)].id();
    const QString heard =
        QStringLiteral("player-queue-tune-%1-%2").arg(block).arg(player.playerTuneIndex);
    ASSERT_TRUE(waitFor([&] { return rowsTellingProgress(model) == QStringList{heard}; }))
        << rowsTellingProgress(model).join(u' ').toStdString();
}

}  // namespace
}  // namespace reelvane::journeys
