// A tune resolver for the targets that read stored sets: it finds a tune for paths that start
// with "a" and none for the rest, so both found and missing tunes are read.
#pragma once

#include "features/library/domain/tune.h"

#include <optional>

namespace reelvane::fuzz {

inline std::optional<library::Tune> resolveSomeTunes(const QString& path, int abcIndex,
                                                     const QString& referenceNumber) {
    if (!path.startsWith(u'a')) return std::nullopt;
    library::Tune::Fields f;
    f.assetPath = path;
    f.abc = QStringLiteral("X:1\nT:Found\nM:6/8\nL:1/8\nK:D\nABA dfa|\n");
    f.title = QStringLiteral("Found");
    f.rhythm = QStringLiteral("Jig");
    f.meter = QStringLiteral("6/8");
    f.key = QStringLiteral("D");
    f.abcIndex = abcIndex;
    f.referenceNumber = referenceNumber;
    return library::Tune(f);
}

}  // namespace reelvane::fuzz
