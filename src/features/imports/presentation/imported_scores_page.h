// The settings sub-page of the player's imported ABC scores: a new import, the list, and for each
// score its preview, its ABC editor and its deletion.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

#include "features/library/domain/tune.h"

class QLabel;
class QListView;
class QStackedWidget;

namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class CollectionFrame;
class SettingsListTile;
template <class T>
class AppPopupMenuButton;
}  // namespace reelvane::widgets

namespace reelvane::imports {

class ImportedScoresModel;

/// Holds no data of its own: the list follows `AppState::changed`. One import or deletion at a
/// time (the busy flag); while busy the import row, row taps and row menus do nothing.
class ImportedScoresPage : public QWidget {
    Q_OBJECT

public:
    explicit ImportedScoresPage(state::AppState& state, QWidget* parent = nullptr);
    ~ImportedScoresPage() override;

    bool busy() const { return busy_; }
    ImportedScoresModel* model() const { return model_; }
    QListView* list() const { return list_; }
    widgets::SettingsListTile* importRow() const { return importRow_; }
    /// The row menu button, placed over the current or hovered row.
    QWidget* menuButton() const;

    /// Opens the import sheet and shows the outcome (nothing while busy).
    void startImport();
    /// Opens the score preview of the row's tune.
    void preview(int row);
    /// Opens the ABC editor of the row's tune.
    void edit(int row);
    /// Asks and deletes the row's tune (nothing while busy).
    void remove(int row);
    /// Opens the row menu of `row`; answers whether it opened.
    bool openMenu(int row);

    /// The delete question on the window's route stack: true for "删除".
    static QFuture<QVariant> showDeleteDialog(QWidget* context, const QString& title, bool inUse);
    /// The message that a deletion failed.
    static QFuture<QVariant> showMessage(QWidget* context, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void setBusy(bool busy);
    void placeMenu(int row);
    /// The row of the tune `tuneId` now, or -1.
    int rowOf(const QString& tuneId) const;
    void notify(const QString& text);
    /// `added` and that the imported scores now pass what a backup can hold, shown long.
    void warnBackupLimit(const QString& added);

    state::AppState& state_;
    ImportedScoresModel* model_ = nullptr;
    widgets::SettingsListTile* importRow_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    widgets::AppPopupMenuButton<QString>* menu_ = nullptr;
    /// The row the menu button stands on, or -1.
    int menuRow_ = -1;
    /// The tune of the row the open menu was opened from.
    std::optional<QString> menuTuneId_;
    bool busy_ = false;
};

}  // namespace reelvane::imports
