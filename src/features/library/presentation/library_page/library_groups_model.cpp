/*
 * Turns the shared vector of tune groups into list rows and works out what a row shows. data()
 * answers the title and the identifiers from the group alone, while content() asks the application
 * state for favourites, rating, practice selection and alias on each call. Nothing of that state
 * is cached, so a repaint is enough to show a change in it.
 */
#include "features/library/presentation/library_page/library_groups_model.h"

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "features/library/presentation/tune_label_texts.h"

namespace reelvane::library {

QString libraryGroupMetadata(const TuneGroup& group, const std::optional<QString>& alias) {
    QStringList rhythms;
    for (const Tune& version : group.versions()) {
        const QString rhythm = rhythmLabel(version.rhythm());
        // Duplicates are dropped after translation and the first appearance sets the order:
        // versions labelled A, B, A give "A/B".
        if (!rhythms.contains(rhythm)) rhythms.push_back(rhythm);
    }
    const int count = static_cast<int>(group.versions().size());
    QString line = l10n::AppLocalizations::current().versionCount(count) + QStringLiteral("·") +
                   rhythms.join(QLatin1Char('/')) + QStringLiteral("·") + group.keys();
    if (alias) {
        line = l10n::tr(u"别名") + QStringLiteral(": ") + *alias + QStringLiteral(" · ") + line;
    }
    return line;
}

LibraryGroupsModel::LibraryGroupsModel(state::AppState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {}

bool LibraryGroupsModel::setGroups(Groups groups) {
    // A null pointer becomes an empty vector, so groups_ is never null and rowCount() and group()
    // can dereference it unchecked.
    if (!groups) groups = std::make_shared<const std::vector<TuneGroup>>();
    // Compares pointers, not contents: an equal list in another vector still resets the model.
    if (groups == groups_) return false;
    beginResetModel();
    groups_ = std::move(groups);
    endResetModel();
    return true;
}

LibraryRowContent LibraryGroupsModel::content(int row) const {
    const TuneGroup& shown = group(row);
    LibraryRowContent content;
    // One matching version is enough to mark the whole group as favourite or current.
    for (const Tune& version : shown.versions()) {
        if (state_.favorites().isFavoriteTune(version)) content.isFavorite = true;
        if (state_.practice().isPracticeTuneSelected(version)) content.isCurrent = true;
    }
    content.rating = state_.library().ratingForGroup(shown);
    content.title = shown.title();
    std::optional<QString> alias;
    if (state_.library().list().queryActive()) {
        alias = state_.library().search().matchedAliasForGroup(shown);
    }
    content.metadata = libraryGroupMetadata(shown, alias);
    content.single = shown.versions().size() == 1;
    return content;
}

int LibraryGroupsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(groups_->size());
}

QVariant LibraryGroupsModel::data(const QModelIndex& index, int role) const {
    // group() does not check its row, so an invalid index or one past the end must stop here.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const QString& key = group(index.row()).tieBreakKey();
    switch (role) {
        case Qt::DisplayRole:
            return group(index.row()).title();
        case IdentityRole:
            return key;
        case GroupNameRole:
        case Qt::AccessibleTextRole:
            return QStringLiteral("library-group-") + key;
        case LeadingNameRole:
            return QStringLiteral("library-leading-") + key;
        case ActionsNameRole:
            return QStringLiteral("library-actions-") + key;
        default:
            return {};
    }
}

}  // namespace reelvane::library
