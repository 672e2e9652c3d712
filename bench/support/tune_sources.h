// Benchmark helper: the session tunebook beside the checkout, read the way the catalogue reads
// a tune file (its first record). Empty when the collection is not present.
#pragma once

#include "core/audio/meter.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <vector>

namespace reelvane::bench {

struct TunebookTune {
    QString fileName;
    library::Tune tune;
};

// The first record of every numbered tunebook file, in file-name order; `only` keeps one file.
inline std::vector<TunebookTune> loadTunebookTunes(const QString& only = {}) {
    std::vector<TunebookTune> tunes;
    const QDir root(QStringLiteral(REELVANE_TUNE_SOURCES_DIR) + "/tunebook");
    for (const char* folder : {"abc", "abc2"}) {
        const QDir dir(root.filePath(folder));
        for (const QString& name : dir.entryList({"[0-9]*.abc"}, QDir::Files, QDir::Name)) {
            if (!only.isEmpty() && name != only) continue;
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const std::vector<library::Tune> records =
                library::AbcParser::parseRecords(QString::fromUtf8(file.readAll()));
            if (records.empty()) continue;
            tunes.push_back({name, records.front()});
        }
    }
    return tunes;
}

struct MeteredTune {
    library::Tune tune;
    audio::Meter meter;
};

// The tunebook with each tune's meter read as the import reads it; an unreadable meter throws.
inline std::vector<MeteredTune> loadMeteredTunebook(const QString& only = {}) {
    std::vector<MeteredTune> tunes;
    for (const TunebookTune& t : loadTunebookTunes(only)) {
        tunes.push_back({t.tune, library::AbcTextPreparation::parseMeter(t.tune.meter())});
    }
    return tunes;
}

}  // namespace reelvane::bench
