// Brings the preference store's copies of the collections into the user database's
// collections: the one-time move into the database and the return of the edits of starts that
// ran without it.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

#include "core/data/repository_snapshot.h"

namespace reelvane::data {

/// What the store's copies held when a start gave the database up: a content fingerprint of
/// each saved set, list and profile by id, and the favourites. A later merge tells the edits
/// made without the database from copies that were only out of date by comparing with it.
class CollectionBaseline {
public:
    static CollectionBaseline of(const RepositorySnapshot& snapshot);
    /// None for text that is not a baseline this program wrote.
    static std::optional<CollectionBaseline> fromText(const QString& text);
    QString toText() const;

    const QSet<QString>& favorites() const { return favorites_; }
    const QMap<QString, QString>& sets() const { return sets_; }
    const QMap<QString, QString>& lists() const { return lists_; }
    const QMap<QString, QString>& profiles() const { return profiles_; }

    bool operator==(const CollectionBaseline&) const = default;

private:
    QSet<QString> favorites_;
    QMap<QString, QString> sets_;
    QMap<QString, QString> lists_;
    QMap<QString, QString> profiles_;
};

/// The content fingerprints the baseline keeps: equal content gives equal text whatever the
/// item's id or the key order of its stored form.
QString setFingerprint(const set_builder::SavedTradSet& set);
QString listFingerprint(const set_builder::SavedTradList& list);
QString profileFingerprint(const set_builder::AccompanimentProfile& profile);

/// The database's collections with the store's copies merged in. Without a baseline every
/// copy counts as the user's (the one-time move); with one, only what changed since it does.
/// An item the copies added joins unless one of the same content is there already; an item
/// they changed replaces the database's item of its id; an item they removed goes when the
/// database still holds it as the baseline saw it. Nothing else of the database is dropped.
/// Afterwards every list names only sets that are there (a list left with none stays, empty) and
/// every set's profile is there (else the set loses the link), so the result can be written.
RepositorySnapshot mergeCollectionCopies(const RepositorySnapshot& database,
                                         const RepositorySnapshot& copies,
                                         const std::optional<CollectionBaseline>& baseline);

/// `snapshot` with the references cleaned as `mergeCollectionCopies` leaves them.
RepositorySnapshot withoutDanglingReferences(const RepositorySnapshot& snapshot);

}  // namespace reelvane::data
