// Benchmark helpers for the application state: the one Qt application of a benchmark program
// and numbered catalogue reels.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <vector>

#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/domain/tune.h"

namespace reelvane::bench {

/// The program's Qt application, made on first use (the state's futures need one).
inline QCoreApplication& benchApplication() {
    static int argc = 1;
    static char name[] = "reelvane_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

/// Catalogue reel number `n`, with a catalogue path, title, meter and key of its own.
inline library::Tune catalogueTune(int n) {
    library::Tune::Fields f;
    f.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(1000 + n).arg(5000 + n);
    f.title = QStringLiteral("Reel %1").arg(n);
    f.rhythm = QStringLiteral("Reel");
    f.meter = QStringLiteral("4/4");
    f.key = QStringLiteral("D");
    f.referenceNumber = QStringLiteral("1");
    return library::Tune(f);
}

/// The tunes of this build's catalogue; empty when it was not built.
inline std::vector<library::Tune> builtCatalogueTunes() {
    const QString path =
        QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
    if (!QFile::exists(path)) return {};
    return library::TuneCatalogDatabase::readTunes(path);
}

}  // namespace reelvane::bench
