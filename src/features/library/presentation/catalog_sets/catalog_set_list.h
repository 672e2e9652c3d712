// The catalogue sets a tune is played in (or that a set number names): one row per set, each
// either opening a preview of the whole set or adding it to the collection.
#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <vector>

#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/domain/tune.h"

class QLabel;
class QListView;
class QProgressBar;

namespace reelvane::state {
class AppState;
class LibraryState;
}  // namespace reelvane::state

namespace reelvane::widgets {
class ExpiringNotice;
}

namespace reelvane::library {

/// The sets worth a row, in the order given: an id of digits without a leading zero, at least
/// two entries, every entry a version of this library, and no earlier kept set with the same
/// tunes and settings.
std::vector<TheSessionCatalogSet> keptCatalogSets(state::LibraryState& library,
                                                  const std::vector<TheSessionCatalogSet>& sets);

/// "title (Ver. n), …" in English, "title (<版本> n), …" otherwise: n is 1 + the place of the
/// entry's library version among the versions of its outside-site tune, 0 when it has none.
/// `versions` are the set's library versions in entry order.
QString catalogSetRowTitle(state::LibraryState& library, const TheSessionCatalogSet& set,
                           const std::vector<Tune>& versions, bool english);

/// One row per kept set. Qt::DisplayRole is the title, Qt::AccessibleTextRole and
/// `IdentifierRole` "catalog-set-<id>".
class CatalogSetModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,
        SetIdRole,
        SubtitleRole,
        /// True when a saved set already holds the set's tunes.
        AddedRole,
        /// The trailing piece's identifier: "catalog-set-already-added-<id>" when added,
        /// "add-catalog-set-<id>" for an add button, else empty (a chevron).
        TrailingIdentifierRole,
    };

    struct Row {
        TheSessionCatalogSet set;
        QString title;
        bool added = false;
    };

    explicit CatalogSetModel(bool previewOnTap, QObject* parent = nullptr);

    /// Replaces the rows; when the same sets are shown in the same order, only what changed is
    /// reported, so the view keeps its place and its buttons.
    void setRows(std::vector<Row> rows);
    const Row& row(int at) const { return rows_.at(static_cast<std::size_t>(at)); }
    bool previewOnTap() const { return previewOnTap_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool previewOnTap_;
    std::vector<Row> rows_;
};

/// Paints a row: title and "Set <id>" on the left, then the added chip, a chevron, or room for
/// the add button, which it makes as the row's persistent editor.
class CatalogSetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CatalogSetDelegate(QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    /// The add button of the row at `row` was pressed.
    void addPressed(int row) const;

protected:
    /// The add button keeps its own keys: Tab moves on, Escape reaches the enclosing route.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// The list of catalogue sets. While `sets` is pending it shows a progress indicator, when it
/// failed "无法载入组曲收录", else the kept sets or "暂无组曲收录". It follows the application
/// state, so an added set shows its chip at once. With `previewOnTap` a row opens the set's
/// preview; without, a row carries an add button.
class CatalogSetList : public QWidget {
    Q_OBJECT

public:
    /// Where the tune information sheet keeps the list's scroll offset between its pages.
    static constexpr const char* scrollStorageKey = "tune-info-sets-scroll";

    CatalogSetList(state::AppState& state, QFuture<std::vector<TheSessionCatalogSet>> sets,
                   bool previewOnTap, QWidget* parent = nullptr);
    ~CatalogSetList() override;

    /// Sets added from this list while it is shown.
    int addedCount() const { return addedCount_; }
    /// The rows' view; null until the lookup delivered kept sets.
    QListView* view() const { return view_; }
    CatalogSetModel* model() const { return model_; }
    /// The centred text shown in place of rows, or null.
    QLabel* message() const { return message_; }
    widgets::ExpiringNotice* addedNotice() const { return notice_; }

    /// The vertical scroll offset; the owner that recreates the list keeps it
    /// (`scrollStorageKey`) and gives it back, applied once the rows exist.
    int scrollOffset() const;
    void setScrollOffset(int offset);

    /// Adds the set of the row at `row` (what its add button does).
    void addSetAt(int row);
    /// Opens the preview of the row at `row` (what a tap does with `previewOnTap`); ignored
    /// while a preview of this list is open.
    void previewSetAt(int row);

signals:
    void scrollOffsetChanged(int offset);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDelivered(const QFuture<std::vector<TheSessionCatalogSet>>& finished);
    void showMessage(const QString& text);
    /// Rebuilds the rows from the delivered sets and the state.
    void refresh();
    void syncAddButtons();
    void raiseAddedCount();
    void placeNotice();

    state::AppState& state_;
    bool previewOnTap_;
    std::optional<std::vector<TheSessionCatalogSet>> delivered_;
    int addedCount_ = 0;
    bool previewOpen_ = false;
    std::optional<int> pendingScroll_;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QListView* view_ = nullptr;
    CatalogSetModel* model_ = nullptr;
    CatalogSetDelegate* delegate_ = nullptr;
    widgets::ExpiringNotice* notice_ = nullptr;
};

}  // namespace reelvane::library
