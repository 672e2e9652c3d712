// The rows of the set and play-list pickers: an item model of plain row values painted by one
// delegate, so that hundreds of saved sets cost no widgets.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class QLabel;

namespace reelvane::set_builder {

/// One row as the picker shows it.
struct PickerRow {
    /// What a choice of the row answers: a saved identifier or one of the markers.
    QString id;
    QString title;
    QString subtitle;
    /// Text at the row's end ("当前编辑中"); empty: none.
    QString trailing;
    /// The row's element key ("active-editing-set-choice", "list-choice-<id>", …).
    QString key;
    /// The key of its check box in multiple mode; empty: none.
    QString checkKey;
    bool enabled = true;
    bool highlighted = false;
    /// In multiple mode: whether the row shows a check box and whether it is ticked.
    bool checkable = false;
    bool checked = false;
    /// A divider below the row stronger than the others (after the session row).
    bool separated = false;
    /// An "add" icon before the title (the rows that make something new).
    bool adds = false;
};

class PickerRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SubtitleRole = Qt::UserRole + 1, TrailingRole, KeyRole, CheckKeyRole, IdRole };

    explicit PickerRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    /// Replaces every row (a reset when their number or identifiers changed, else a redraw).
    void setRows(std::vector<PickerRow> rows);
    const std::vector<PickerRow>& rows() const { return rows_; }
    const PickerRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    /// The row of `id`; -1 when none.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<PickerRow> rows_;
};

/// Paints a row: the highlight, the title over the subtitle, the trailing text or check box
/// and a divider; rows are 60 high.
class PickerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 60;
    static constexpr int kInset = 16;
    static constexpr int kCheckSize = 20;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

/// The list of picker rows: a click or Return activates the current row, Space ticks it.
class PickerListView : public QListView {
    Q_OBJECT

public:
    explicit PickerListView(QWidget* parent = nullptr);

    std::function<void(int row)> onActivate;
    std::function<void(int row)> onToggle;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

/// The picker's bold 17 px title.
QLabel* pickerTitle(const QString& text, const QString& key, QWidget* parent);

}  // namespace reelvane::set_builder
