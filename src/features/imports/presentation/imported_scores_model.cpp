/*
 * Feeds a list view from a held copy of the imported tunes. A new list replaces the copy inside a
 * model reset, and row lookups go through one bounds-checked accessor, so an index past the end
 * yields an empty value instead of a bad read. Titles and details are built when a role is asked
 * for, not stored.
 */
#include "features/imports/presentation/imported_scores_model.h"

namespace reelvane::imports {

ImportedScoresModel::ImportedScoresModel(QObject* parent) : QAbstractListModel(parent) {}

bool ImportedScoresModel::setTunes(const std::vector<library::Tune>& tunes) {
    // An equal list skips the reset, which would make attached views drop their current row.
    if (tunes == tunes_) return false;
    beginResetModel();
    tunes_ = tunes;
    endResetModel();
    return true;
}

std::optional<library::Tune> ImportedScoresModel::tuneAt(int row) const {
    if (row < 0 || row >= static_cast<int>(tunes_.size())) return std::nullopt;
    return tunes_[static_cast<std::size_t>(row)];
}

QString ImportedScoresModel::numberedTitle(int row, const library::Tune& tune) {
    // Rows count from 0 and titles from 1, so row 0 holding "Kesh" reads "1. Kesh".
    return QString::number(row + 1) + QStringLiteral(". ") + tune.title();
}

QString ImportedScoresModel::details(const library::Tune& tune) {
    const QString separator = QStringLiteral(" · ");
    return library::canonicalTuneRhythm(tune.rhythm()) + separator + tune.meter() + separator +
           library::compactTuneKey(tune.key());
}

int ImportedScoresModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(tunes_.size());
}

QVariant ImportedScoresModel::data(const QModelIndex& index, int role) const {
    const std::optional<library::Tune> tune = index.isValid() ? tuneAt(index.row()) : std::nullopt;
    if (!tune) return {};
    switch (role) {
    case Qt::DisplayRole:
    case numberedTitleRole:
        return numberedTitle(index.row(), *tune);
    case Qt::AccessibleTextRole:
        return numberedTitle(index.row(), *tune) + QStringLiteral(", ") + details(*tune);
    case detailsRole:
        return details(*tune);
    case rowKeyRole:
        return QStringLiteral("imported-score-row-") + tune->id();
    case tuneIdRole:
        return tune->id();
    default:
        return {};
    }
}

QHash<int, QByteArray> ImportedScoresModel::roleNames() const {
    // Starts from the base class's names so that Qt's standard roles stay reachable by name too.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(numberedTitleRole, "numberedTitle");
    names.insert(detailsRole, "details");
    names.insert(rowKeyRole, "rowKey");
    names.insert(tuneIdRole, "tuneId");
    return names;
}

}  // namespace reelvane::imports
