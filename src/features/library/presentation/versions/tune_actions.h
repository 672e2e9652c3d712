// What the library does with one tune version: the action menu's items and each action
// (practice, play now, add to the player, add to a set, export, rating), the score preview
// hand-off and the tune information sheet. Every step after a wait checks that the page is
// still shown.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include "core/widgets/menus/menu_entry.h"
#include "features/library/domain/tune.h"
#include "features/library/presentation/versions/collection_sheets.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

class TuneGroup;

/// Owned by the page it acts for (its parent); gone with it.
class TuneActions : public QObject {
    Q_OBJECT

public:
    TuneActions(state::AppState& state, QWidget* page, std::function<void()> onOpenPractice,
                CollectionSheets sheets);

    /// The action menu of one version, in order: play now and add to the player (with the
    /// shell's scene confirmer, or in player mode), practice (with the confirmer, or out of
    /// player mode), add to a set and export (when their sheets exist), and the rating.
    std::vector<widgets::MenuEntry<QString>> tuneActionItems() const;

    QFuture<void> handleTuneAction(const Tune& tune, const QString& value);
    QFuture<void> startPractice(const Tune& tune);
    QFuture<void> addToSet(const std::vector<Tune>& tunes);
    QFuture<void> addToEditingSet(const std::vector<Tune>& tunes);
    void showSetLimit();
    QFuture<void> editRating(const Tune& tune);
    /// The score preview of `tune`; practice from it runs `beforePractice` first.
    QFuture<void> showPreviewDialog(const Tune& tune, std::function<void()> beforePractice = {});
    /// The tune information sheet of `group`, when one is registered; completes when it closes.
    QFuture<void> openVersionsFromInfo(const TuneGroup& group);

    state::AppState& state() const { return state_; }
    QWidget* page() const { return page_; }
    const CollectionSheets& sheets() const { return sheets_; }
    /// Shows a transient notice over the page's window.
    void notify(const QString& text, bool fiveSeconds = false);
    void openPractice() const;

private:
    state::AppState& state_;
    QPointer<QWidget> page_;
    std::function<void()> onOpenPractice_;
    CollectionSheets sheets_;
};

}  // namespace reelvane::library
