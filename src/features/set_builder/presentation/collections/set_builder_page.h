// The collections tab: the favourite tunes, the saved sets or the saved play lists, one kind at
// a time, and every practice, player, edit, export, share and delete action on them.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>
#include <optional>

#include "core/platform/package_info.h"
#include "features/library/domain/favorite_learning_level.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/set_edit_result.h"
#include "features/set_builder/presentation/collections/collection_list_model.h"
#include "features/set_builder/presentation/collections/collection_rows.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace reelvane::imports {
class ShareFileBridge;
}
namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class DropdownButtonBase;
}

namespace reelvane::set_builder {

class CollectionListModel;

/// What the play-list editor answers: the name and the ordered set identifiers.
struct EditedList {
    QString name;
    QStringList setIds;
};

/// The sheets and services the page opens that live elsewhere. An unset editor leaves its
/// actions (and the create button) out of the page; without a share bridge sharing fails with
/// the share-failure notice.
struct CollectionPageSheets {
    /// The set editor on `set` (saved under `identifier`, none for a new set); none when closed
    /// without a result.
    std::function<QFuture<std::optional<SetEditResult>>(
        QWidget* context, state::AppState& state, const TradSet& set,
        const std::optional<QString>& identifier)>
        editSet;
    /// The play-list editor on `list` (none: a new play list); none when closed without one.
    std::function<QFuture<std::optional<EditedList>>(QWidget* context, state::AppState& state,
                                                     const std::optional<SavedTradList>& list)>
        editList;
    /// Hands a share file to the host; null: none on this platform.
    imports::ShareFileBridge* shareFiles = nullptr;
    /// The program's version and build; empty: the platform's.
    std::function<QFuture<platform::PackageInfo>()> packageInfo;
};

class SetBuilderPage : public QWidget {
    Q_OBJECT

public:
    SetBuilderPage(state::AppState& state, std::function<void()> onBrowseLibrary,
                   CollectionPageSheets sheets = {}, QWidget* parent = nullptr);
    ~SetBuilderPage() override;

    state::AppState& state() const { return state_; }
    const CollectionPageSheets& sheets() const { return sheets_; }

    /// The current kind, as the state holds it.
    CollectionKind kind() const;
    /// The selected identifier of `kind`; empty when none.
    QString selected(CollectionKind kind) const;
    /// Makes `id` the selected row of `kind`.
    void select(CollectionKind kind, const QString& id);
    void clearSelection(CollectionKind kind);
    std::optional<library::FavoriteLearningLevel> learningFilter() const { return filter_; }
    /// Sets the My tunes filter (none: all levels) and shows the list from its top.
    void setLearningFilter(std::optional<library::FavoriteLearningLevel> level);
    /// Ends any scroll-strip drag and asks the state for `kind`.
    void chooseKind(CollectionKind kind);

    /// The text shown when the current kind has no items.
    QString emptyMessage() const;
    /// The favourites the "stars" list shows now.
    std::vector<library::Tune> shownFavorites() const;

    // --- Flows (each stops silently once the page is gone) ------------------------------
    QFuture<void> openSet(const std::optional<SavedTradSet>& set = std::nullopt);
    QFuture<void> openList(const std::optional<SavedTradList>& list = std::nullopt);
    QFuture<void> handleSetAction(const SavedTradSet& set, const QString& value);
    QFuture<void> handleListAction(const SavedTradList& list, const QString& value);
    QFuture<void> handleStarAction(const library::Tune& tune, const QString& value);
    QFuture<void> addSetToList(const SavedTradSet& set);
    QFuture<void> addToSet(const library::Tune& tune);
    QFuture<void> deleteSet(const SavedTradSet& set);
    QFuture<void> deleteList(const SavedTradList& list);
    QFuture<void> shareSet(const SavedTradSet& set);
    QFuture<void> shareList(const SavedTradList& list);
    QFuture<void> chooseLearningLevel(const library::Tune& tune);
    QFuture<void> showTunePreview(const library::Tune& tune);
    /// The set contents sheet; `closeParentBeforePractice` closes a sheet beneath it.
    QFuture<void> showSetContents(const SavedTradSet& set,
                                  std::function<void()> closeParentBeforePractice = {});
    QFuture<void> showListContents(const SavedTradList& list);
    /// The question before a delete: true when confirmed.
    QFuture<bool> confirmDelete(bool locked, const QString& message, const QString& title);

    /// The row menus' entries.
    std::vector<widgets::MenuEntry<QString>> setActionItems() const;
    std::vector<widgets::MenuEntry<QString>> listActionItems() const;
    std::vector<widgets::MenuEntry<QString>> starActionItems() const;

    /// Asks the shell to show the library (the set editor continues there).
    void browseLibrary() {
        if (onBrowseLibrary_) onBrowseLibrary_();
    }

    // --- Notices ---------------------------------------------------------------------
    /// "请先添加可以播放的曲目。" for 5 s with the action "编辑", which runs `edit`.
    void showNothingToPractice(std::function<void()> edit);
    void showSetLimit();
    /// `cause`: the reason the file could not be written, when the user can act on it.
    void showShareFailure(const QString& cause = {});
    void notify(const QString& text, bool refusal = false);

    // --- Parts, for tests and the gallery --------------------------------------------
    CollectionListView* listView(CollectionKind kind) const;
    CollectionListModel* listModel(CollectionKind kind) const;
    QAbstractButton* tabButton(CollectionKind kind) const;
    QPushButton* createButton() const { return create_; }
    QLabel* emptyLabel() const { return empty_; }
    QWidget* learningFilterBox() const { return filterBox_; }
    widgets::DropdownButtonBase* learningFilterButton() const { return filterButton_; }
    bool landscape() const { return landscape_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildHeader();
    void buildLearningFilter();
    void applyOrientation();
    void refresh();
    void refreshKind(CollectionKind kind);
    void refreshSelection(CollectionKind kind);
    CollectionRow starRow(const library::Tune& tune) const;
    void activateRow(CollectionKind kind, int row);
    void chooseFromMenu(CollectionKind kind, int row, const QString& value);

    state::AppState& state_;
    std::function<void()> onBrowseLibrary_;
    CollectionPageSheets sheets_;
    std::map<CollectionKind, QString> selection_;
    std::optional<library::FavoriteLearningLevel> filter_;
    /// Kinds whose rows were not rebuilt since the state last changed.
    std::array<bool, 3> stale_{true, true, true};
    std::array<CollectionListModel*, 3> models_{};
    std::array<CollectionListView*, 3> views_{};
    /// The favourites behind the rows of "stars", in row order.
    std::vector<library::Tune> shownFavorites_;

    QVBoxLayout* column_ = nullptr;
    QScrollArea* landscapeHeader_ = nullptr;
    QWidget* landscapeRow_ = nullptr;
    QHBoxLayout* landscapeLayout_ = nullptr;
    QWidget* tabs_ = nullptr;
    std::array<QPushButton*, 3> tabButtons_{};
    QWidget* filterBox_ = nullptr;
    widgets::DropdownButtonBase* filterButton_ = nullptr;
    QWidget* body_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* create_ = nullptr;
    bool landscape_ = false;
    bool built_ = false;
};

}  // namespace reelvane::set_builder
