// Test and benchmark helper: score documents of real tunes of the tune book collection,
// compiled as an imported score and played once as a one-entry set.
#pragma once

#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/services/load_score_document.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>
#include <vector>

namespace reelvane::testing {

/// The ABC files of the tune book ("NNNN_name.abc" in its folders) under the tune collections
/// folder, sorted by path; empty when the collection is not there.
inline QStringList tunebookFiles(const QString& tuneSourcesDir) {
    QStringList files;
    QDirIterator found(tuneSourcesDir + QStringLiteral("/tunebook"), {QStringLiteral("[0-9]*.abc")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) files.append(found.next());
    files.sort();
    return files;
}

/// The first tune of an ABC text compiled with `UserAbcImport` and laid into a document of
/// one entry played once (numbered from the tune's own key).
inline score::SharedScoreDocument scoreDocumentOfAbc(const QString& abc, const QString& name) {
    const library::Tune record = library::AbcParser::parseRecords(abc).at(0);
    library::CompiledUserAbc compiled =
        library::UserAbcImport::compile({.assetPath = "user-abc/" + name,
                                         .source = abc,
                                         .title = record.title(),
                                         .rhythm = record.rhythm(),
                                         .meter = record.meter(),
                                         .key = record.key()});
    const library::Tune tune = compiled.tune();
    score::ScoreSourcesByPath maps;
    maps.set(tune.assetPath(),
             std::make_shared<const nlohmann::ordered_json>(std::move(compiled).takePlayback()));
    const set_builder::SetEntry entry(set_builder::SetEntry::Fields{
        .tune = tune, .repeats = 1, .numberedBasis = QStringLiteral("auto")});
    return score::ScoreDocumentLoader::fromPcSources(
        set_builder::TradSet(set_builder::TradSet::Fields{.entries = {entry}}), maps);
}

/// The document of one ABC file; null when it cannot be read.
inline score::SharedScoreDocument scoreDocumentOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return scoreDocumentOfAbc(QString::fromUtf8(file.readAll()), QFileInfo(path).fileName());
}

/// The document of a set whose entries' ABC texts are compiled as imported scores, each map
/// kept under the entry's own asset path. With `repairedMeter`, every map reads as one whose
/// meter the playback repair changed to it.
inline score::SharedScoreDocument scoreDocumentOfSet(const set_builder::TradSet& set,
                                                     std::optional<QString> repairedMeter = {}) {
    score::ScoreSourcesByPath maps;
    for (const set_builder::SetEntry& entry : set.entries()) {
        const library::Tune& tune = entry.tune();
        library::CompiledUserAbc compiled =
            library::UserAbcImport::compile({.assetPath = tune.assetPath(),
                                             .source = tune.abc(),
                                             .title = tune.title(),
                                             .rhythm = tune.rhythm(),
                                             .meter = tune.meter(),
                                             .key = tune.key()});
        nlohmann::ordered_json map = std::move(compiled).takePlayback();
        if (repairedMeter) {
            map["abc_repairs"] = nlohmann::ordered_json::array({"meter_signature"});
            map["meter"] = repairedMeter->toStdString();
        }
        maps.set(tune.assetPath(), std::make_shared<const nlohmann::ordered_json>(std::move(map)));
    }
    return score::ScoreDocumentLoader::fromPcSources(set, maps);
}

/// A score document loader for screens under test: `scoreDocumentOfSet` on the thread pool.
inline score::LoadScoreDocument compiledScoreDocumentLoad(
    std::optional<QString> repairedMeter = {}) {
    return [repairedMeter](const set_builder::TradSet& set, bool) {
        return QtConcurrent::run([set, repairedMeter] {
            return scoreDocumentOfSet(set, repairedMeter);
        });
    };
}

}  // namespace reelvane::testing
