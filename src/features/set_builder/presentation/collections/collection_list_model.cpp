/*
 * Holds the rows of one collection list and tells its views no more than they need when the rows
 * are replaced. The new identifiers are compared with the held ones in order, and the result
 * decides between a full reset and single row reports. Painting code reads whole rows through
 * row(), while data() answers text and keys by role.
 */
#include "features/set_builder/presentation/collections/collection_list_model.h"

namespace reelvane::set_builder {

int CollectionListModel::setRows(std::vector<CollectionRow> rows) {
    bool sameIds = rows.size() == rows_.size();
    // Order counts: the same identifiers in another order take the reset path, which makes a view
    // drop its current row.
    for (std::size_t i = 0; sameIds && i < rows.size(); ++i) sameIds = rows[i].id == rows_[i].id;
    if (!sameIds) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return static_cast<int>(rows_.size());
    }
    int reported = 0;
    // With three rows of which only the second has a new subtitle, one dataChanged goes out for
    // row 1 and the answer is 1.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        rows_[i] = std::move(rows[i]);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at);
        ++reported;
    }
    return reported;
}

int CollectionListModel::rowOf(const QString& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int CollectionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CollectionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CollectionRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole: return r.title;
        case Qt::AccessibleTextRole: return r.title + QStringLiteral(", ") + r.subtitle;
        case IdRole: return r.id;
        case KeyRole: return r.key;
        case SubtitleRole: return r.subtitle;
        default: return {};
    }
}

Qt::ItemFlags CollectionListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace reelvane::set_builder
