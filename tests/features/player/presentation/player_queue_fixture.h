// A window with a route stack over an application state with fakes, in Simplified Chinese, for
// the tests of the player queue and its actions; and the blocks they play with.
#pragma once

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/player/domain/player_queue_adjustments.h"
#include "support/shell_specimens.h"
#include "support/state/player_blocks.h"
#include "support/state/practice_harness.h"

namespace reelvane::player::testing {

/// A tune of the rhythm in D.
inline library::Tune queueTune(const QString& title, const QString& rhythm = QStringLiteral("reel")) {
    // The second and third arguments are derived from the title: "Reel A" passes "t-Reel A" and
    // "s-Reel A". Tests that need distinct tunes therefore use distinct titles.
    return state::testing::catalogueVersion(title, QStringLiteral("t-") + title,
                                            QStringLiteral("s-") + title, 3, rhythm);
}

/// A set of the tunes, each played `repeats` times, at `bpm` (none: as made).
inline set_builder::TradSet queueSet(const std::vector<library::Tune>& tunes, int repeats = 2,
                                     std::optional<double> bpm = 100.0) {
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Set");
    for (const library::Tune& tune : tunes) {
        set_builder::SetEntry::Fields entry;
        entry.tune = tune;
        entry.repeats = repeats;
        fields.entries.emplace_back(std::move(entry));
    }
    set_builder::TradSet set(std::move(fields));
    // The tempo is applied to the finished set, after its entries are in place; with no value that
    // step is skipped.
    return bpm ? PlayerQueueAdjustments::withBpm(set, *bpm) : set;
}

// The block takes its title from the tune and holds a set with that one entry.
inline PlayerQueueBlock singleBlock(const QString& id, const library::Tune& tune, int repeats = 2) {
    return PlayerQueueBlock({.id = id,
                             .sourceType = PlayerSourceType::single,
                             .title = tune.title(),
                             .set = queueSet({tune}, repeats)});
}

// The title comes from the id, so "mix" is shown as "Set mix"; the tunes get the default repeats
// and tempo of queueSet.
inline PlayerQueueBlock setBlock(const QString& id, const std::vector<library::Tune>& tunes,
                                 PlayerSourceType type = PlayerSourceType::set,
                                 std::optional<QString> listName = std::nullopt) {
    return PlayerQueueBlock({.id = id,
                             .sourceType = type,
                             .title = QStringLiteral("Set ") + id,
                             .set = queueSet(tunes),
                             .sourceListName = listName});
}

class PlayerQueueFixture : public ::testing::Test {
protected:
    void SetUp() override {
        reelvane::testing::registerShellAssets();
        // Read before the Chinese texts are installed, so TearDown can put the earlier ones back.
        kept_ = l10n::AppLocalizations::current();
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        // Without animations a route is ready, or gone, once events have settled, and tests need
        // not wait for a transition.
        widgets::Route::setAnimationsEnabled(false);
        window.resize(1280, 800);
        routes = widgets::RouteStack::install(&window);
        page = new QWidget(&window);
        // The page is in no layout, so it needs its size set by hand.
        page->setGeometry(0, 0, 1280, 800);
        // Child widgets count as visible only in a shown window, and find() prefers visible ones.
        window.show();
    }
    void TearDown() override {
        routes->closeAll();
        // Lets the closed routes finish while the state and the test's texts are still in place.
        settle();
        l10n::AppLocalizations::install(kept_);
    }

    static void settle() { state::testing::PracticeHarness::settle(); }
    state::AppState& state() { return *h.harness.state; }
    PlayerState& player() { return state().player(); }
    state::testing::FakePlayback& port() { return h.playback; }

    // For a queue that is not empty, current must be a valid position; the block there is selected
    // by its id. An empty queue selects nothing.
    void useQueue(std::vector<PlayerQueueBlock> blocks, int current = 0) {
        player().playerQueue = sharedPlayerList(std::move(blocks));
        if (!player().playerQueue->empty())
            player().selectPlayerBlock((*player().playerQueue)[static_cast<size_t>(current)].id());
    }
    QStringList queueIds() const {
        QStringList ids;
        // A const method cannot call player(), so it reaches the queue through the harness.
        for (const auto& block : *h.harness.state->player().playerQueue) ids << block.id();
        return ids;
    }
    /// The visible widget of that name (closed routes linger until their deletion).
    template <class T = QWidget>
    T* find(const QString& name) {
        T* any = nullptr;
        for (T* widget : window.findChildren<T*>(name)) {
            if (widget->isVisible()) return widget;
            // Falls back to a hidden widget, so a test can check that it is hidden; null means
            // that no widget has the name.
            any = widget;
        }
        return any;
    }

    // Declared before the window, so it is destroyed after it: widgets that refer to the state go
    // first.
    state::testing::PracticeHarness h;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* routes = nullptr;

private:
    // Holds the fallback texts until SetUp stores the ones in use.
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
};

}  // namespace reelvane::player::testing
