// The play-list editor's answer: the name to store and the sets of the list, in order.
#pragma once

#include <QString>
#include <QStringList>

namespace reelvane::set_builder {

/// What the play-list editor closes with when the user keeps the list: the name to store and
/// the identifiers of existing saved sets (1 to 20), in order. The caller stores both.
class ListEditResult {
public:
    ListEditResult(QString name, QStringList setIds);

    const QString& name() const { return name_; }
    const QStringList& setIds() const { return setIds_; }

    bool operator==(const ListEditResult&) const = default;

private:
    QString name_;
    QStringList setIds_;
};

}  // namespace reelvane::set_builder
