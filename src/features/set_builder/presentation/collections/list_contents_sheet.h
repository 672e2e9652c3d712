// The contents of a saved play list in a bottom sheet: its sets in play-list order, each
// opening its own contents sheet on top; practising the play list or adding it to the player.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "core/playback/main_mode.h"
#include "core/widgets/routes/route_handle.h"
#include "features/set_builder/domain/saved_trad_list.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace reelvane::set_builder {

class SetBuilderPage;
class TappableRow;

/// Closes the sheet or dialog route that holds `widget`, when it is still shown.
void closeEnclosingRoute(QWidget* widget);

/// The sheet's content. It keeps the play list it was opened with and looks its sets up again
/// whenever the state changes; a set that no longer exists reads "组曲已移除" and takes no tap.
class ListContentsSheet : public QWidget {
    Q_OBJECT

public:
    ListContentsSheet(SetBuilderPage* page, SavedTradList list, widgets::RouteHandle<bool> handle,
                      QWidget* parent = nullptr);

    const SavedTradList& shownList() const { return list_; }
    QPushButton* practiceButton() const { return practice_; }
    QPushButton* playerButton() const { return player_; }
    QLabel* name() const { return name_; }
    QLabel* emptyLabel() const { return empty_; }
    const std::vector<TappableRow*>& rows() const { return rows_; }
    /// The row's two texts as shown.
    QString rowTitle(int row) const;
    QString rowSubtitle(int row) const;
    /// Whether the route of the sheet is still on its stack.
    bool shown() const;

    /// Asks for the playback scene of `mode`; when granted, practises or queues the play list.
    QFuture<void> runListAction(playback::MainMode mode);

    QSize sizeHint() const override;

private:
    void refresh();

    QPointer<SetBuilderPage> page_;
    SavedTradList list_;
    widgets::RouteHandle<bool> handle_;
    QString signature_;
    QLabel* name_ = nullptr;
    QPushButton* practice_ = nullptr;
    QPushButton* player_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* frame_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<TappableRow*> rows_;
    std::vector<QString> titles_;
    std::vector<QString> subtitles_;
};

}  // namespace reelvane::set_builder
