// The precompiled score maps of the catalogue: every version's playback map as the program's
// catalogue compile gives it, so a catalogue tune sounds before any compile has run.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace reelvane::tools {

/// Precompiled maps of the catalogue tunes, read back from the built database so they are made
/// from exactly the tune records the program loads.
class CatalogueScores {
public:
    CatalogueScores() = delete;

    /// Archive key (`score::precompiledScoreKey`) → the map of
    /// `UserAbcImport::compileBundledDatabase` of each catalogue tune (unharmonised, compact JSON,
    /// gzip with a fixed header), in the database's order; a tune that does not compile gets no
    /// map. The same database gives the same bytes, whatever the number of threads.
    static std::vector<std::pair<QString, QByteArray>> files(const QString& databasePath,
                                                             int threads);
};

}  // namespace reelvane::tools
