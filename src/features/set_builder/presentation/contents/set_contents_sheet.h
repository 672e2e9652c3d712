// The contents of a saved set in a bottom sheet: its tunes as rows, practising the set or
// adding it to the player, previewing and practising a tune, changing an entry's version.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

#include "core/concurrency/ui_task.h"
#include "core/playback/main_mode.h"
#include "core/widgets/routes/route_handle.h"
#include "features/set_builder/presentation/collection_editors.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace reelvane::set_builder {

class TappableRow;

/// The sheet's content; it follows the state and shows the saved set that now has the given
/// identifier (or the given set once it is no longer saved).
class SetContentsSheet : public QWidget {
    Q_OBJECT

public:
    SetContentsSheet(state::AppState& state, SavedTradSet set, TunePracticeAction tunePractice,
                     SetAction setAction, widgets::RouteHandle<bool> handle,
                     QWidget* parent = nullptr);

    const SavedTradSet& shownSet() const { return set_; }
    QLabel* title() const { return title_; }
    QLabel* name() const { return name_; }
    QPushButton* practiceButton() const { return practice_; }
    QPushButton* playerButton() const { return player_; }
    /// The entry rows, in order.
    const std::vector<TappableRow*>& rows() const { return rows_; }
    /// The row's two texts (title, subtitle) as shown.
    QString rowTitle(int row) const;
    QString rowSubtitle(int row) const;

    /// Asks for the playback scene of `mode` and, when granted, hands the shown set on.
    QFuture<void> runSetAction(playback::MainMode mode);
    /// Opens the score preview of entry `row`; nothing for a placeholder.
    QFuture<void> previewEntry(int row);
    /// Changes the version of entry `row`.
    QFuture<void> changeVersion(int row);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

private:
    friend concurrency::UiTask<void> runSheetSetAction(QPointer<SetContentsSheet> self,
                                                       playback::MainMode mode);
    void refresh();
    void buildRows();
    bool shown() const;

    state::AppState& state_;
    SavedTradSet set_;
    TunePracticeAction tunePractice_;
    SetAction setAction_;
    widgets::RouteHandle<bool> handle_;
    QString signature_;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    QPushButton* practice_ = nullptr;
    QPushButton* player_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* frame_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<TappableRow*> rows_;
    std::vector<QLabel*> subtitles_;
    std::vector<QString> titles_;
};

/// Changes the version of the entry `entryId` of the saved set: the end-of-practice question
/// first when the tune has several versions, then the version picker; the saved set is changed
/// only when a version came back and `context` is still shown.
QFuture<void> replaceSavedSetEntryVersion(QWidget* context, state::AppState& state,
                                          const SavedTradSet& set, const QString& entryId);

}  // namespace reelvane::set_builder
