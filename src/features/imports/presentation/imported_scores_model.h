// The rows of the imported scores page: the library's imported tunes in its order, numbered from
// one, each with its dance type, meter and compact key.
#pragma once

#include <QAbstractListModel>

#include <optional>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::imports {

/// A list model over a copy of the imported tunes; `setTunes` resets it only when the list
/// differs from the one it holds.
class ImportedScoresModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        /// "<n>. <title>", n counted from 1.
        numberedTitleRole = Qt::UserRole + 1,
        /// Dance type in canonical form · meter as stored · compact key.
        detailsRole,
        /// The row's element key, "imported-score-row-" and the tune's id.
        rowKeyRole,
        /// The tune's id.
        tuneIdRole,
    };

    explicit ImportedScoresModel(QObject* parent = nullptr);

    /// Takes the list; answers whether it changed (and so the model was reset).
    bool setTunes(const std::vector<library::Tune>& tunes);
    const std::vector<library::Tune>& tunes() const { return tunes_; }
    std::optional<library::Tune> tuneAt(int row) const;

    static QString numberedTitle(int row, const library::Tune& tune);
    static QString details(const library::Tune& tune);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<library::Tune> tunes_;
};

}  // namespace reelvane::imports
