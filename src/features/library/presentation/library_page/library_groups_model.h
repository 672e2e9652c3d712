// The library page's rows as an item model: one row per group of versions, over the shared
// vector of the library's visible groups, with what a row paints and its identifiers.
#pragma once

#include <QAbstractListModel>

#include <memory>
#include <vector>

#include "features/library/data/catalogue/library_browse_index.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

/// What one library row shows, read from the application state when it is painted.
struct LibraryRowContent {
    bool isFavorite = false;
    int rating = 0;
    bool isCurrent = false;
    QString title;
    QString metadata;
    /// One version: the badge toggles the favourite and the menu holds the tune actions.
    bool single = true;
};

/// The second line of a group's row: the version count, the translated rhythms, the keys, and
/// the matched alias in front while a query is active.
QString libraryGroupMetadata(const TuneGroup& group, const std::optional<QString>& alias);

/// A list model over a shared vector of groups; the vector is never copied. UI thread only.
class LibraryGroupsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using Groups = std::shared_ptr<const std::vector<TuneGroup>>;

    enum Role {
        /// The group's identity key (`tieBreakKey`).
        IdentityRole = Qt::UserRole + 1,
        /// "library-group-" + the identity key.
        GroupNameRole,
        /// "library-leading-" + the identity key.
        LeadingNameRole,
        /// "library-actions-" + the identity key.
        ActionsNameRole,
    };

    explicit LibraryGroupsModel(state::AppState& state, QObject* parent = nullptr);

    /// Takes `groups`; resets only when the pointer differs from the present one. Answers
    /// whether it reset.
    bool setGroups(Groups groups);
    const Groups& groups() const { return groups_; }
    const TuneGroup& group(int row) const { return (*groups_)[static_cast<std::size_t>(row)]; }
    /// The row's content as the application state gives it now.
    LibraryRowContent content(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    state::AppState& state_;
    Groups groups_ = std::make_shared<const std::vector<TuneGroup>>();
};

}  // namespace reelvane::library
