// The rows of the collections tab as plain values in an item model: one model per kind, so a
// list of a thousand favourites or hundreds of sets costs no widget per row.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "features/library/domain/favorite_learning_level.h"

namespace reelvane::set_builder {

/// One row as the collections tab paints it.
struct CollectionRow {
    /// `Tune::id` for a favourite, the saved identifier for a set or a play list.
    QString id;
    /// The row's element key ("star-row-<id>", "set-row-<id>", "list-row-<id>").
    QString key;
    QString title;
    /// The second line: the tune's metadata, the set's summary or the play list's set count.
    QString subtitle;
    /// Keys highlighted in the second line (those of set-local transposed copies).
    QStringList transposedKeys;
    /// The running practice is this item: a play mark before its title, bold.
    bool current = false;
    /// The selected row of its kind.
    bool selected = false;
    /// Favourites only: the leading badge's rating and the title's level.
    int rating = 0;
    std::optional<library::FavoriteLearningLevel> level;

    bool operator==(const CollectionRow&) const = default;
};

class CollectionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, KeyRole, SubtitleRole };

    explicit CollectionListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    /// Replaces the rows. When the identifiers stand as before only the rows that differ are
    /// reported changed; otherwise the model is reset. Answers how many rows were reported.
    int setRows(std::vector<CollectionRow> rows);
    const std::vector<CollectionRow>& rows() const { return rows_; }
    const CollectionRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    /// The row of `id`; -1 when none.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<CollectionRow> rows_;
};

}  // namespace reelvane::set_builder
