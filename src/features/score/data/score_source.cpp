/*
 * Forms an archive key from the last two segments of an asset path by text work alone, without
 * looking up whether such an entry exists.
 */
#include "features/score/data/score_source.h"

#include <QStringList>

namespace reelvane::score {

std::optional<QString> precompiledScoreKey(const QString& asset) {
    const QStringList segments = asset.split(u'/');
    if (segments.size() < 2) return std::nullopt;
    QString name = segments.back();
    name.replace(QStringLiteral(".abc"), QStringLiteral(".json.gz"));
    return QStringLiteral("assets/scores/") + segments[segments.size() - 2] + QStringLiteral("__") +
           name;
}

}  // namespace reelvane::score
