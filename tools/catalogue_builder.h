// The built-in catalogue from the collections' transcriptions: exclusions, dance types, compile
// check, grouping into tunes and versions, ids, stars and aliases; and its database and
// aliases files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include "catalogue_sources.h"

namespace reelvane::tools {

/// One version as the database stores it.
struct CatalogueVersion {
    int id = 0;
    int index = 0;
    std::optional<int> sourceSettingId;
    QString body;
    QString key;
    QString meter;
    QString abcHash;
    QString provenance;  ///< collection folder, file and X: number, for the build log
    const CatalogueCollection* collection = nullptr;  ///< where the transcription comes from
    QString reference;                                ///< its X: value
    QString transcriber;                              ///< its Z: lines, as `SourceTranscription`
};

/// One tune as the database stores it.
struct CatalogueTune {
    int id = 0;
    std::optional<int> sourceTuneId;
    QString source;
    QString title;
    QString rhythm;
    QString meter;
    int stars = 0;
    std::vector<CatalogueVersion> versions;
    QStringList aliases;
};

/// What a build made, and what it left out and why.
struct CatalogueContent {
    std::vector<CatalogueTune> tunes;  ///< in id order
    QStringList leftOut;               ///< one line per transcription left out
    QStringList notices;               ///< ids that found no tune, and similar
    std::map<QString, int> leftOutByReason;
};

/// Turns transcriptions into the catalogue.
class CatalogueBuilder {
public:
    CatalogueBuilder() = delete;

    /// `excludedTitles` are compared after trimming and lower-casing. `threads` compile in
    /// parallel; the result does not depend on their number.
    static CatalogueContent build(const std::vector<SourceTranscription>& transcriptions,
                                  const QStringList& excludedTitles, int threads);

    /// The SQLite database with the tables tune_versions, tunes and rating_history, written
    /// through `scratchPath` (replaced); the same content always gives the same bytes.
    static QByteArray databaseBytes(const CatalogueContent& content, const QString& scratchPath);

    /// The aliases data set {"aliases": {title: [alias, …]}} as gzip-compressed JSON with a
    /// fixed header, so the bytes are reproducible.
    static QByteArray aliasesBytes(const CatalogueContent& content);

    /// The dance type of a transcription: O'Neill's by book number, otherwise its R: field,
    /// or a guess from the meter when that is missing.
    static QString rhythmOf(const SourceTranscription& transcription);

    /// Lower-cased title without a leading "the" and without anything but letters and digits;
    /// transcriptions whose keys agree are versions of one tune.
    static QString titleKey(const QString& title);
};

}  // namespace reelvane::tools
