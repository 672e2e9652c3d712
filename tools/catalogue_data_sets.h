// The look-up data sets that ship beside the catalogue database, and the catalogue change log,
// made from what the collections themselves carry.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

#include "catalogue_builder.h"
#include "catalogue_sources.h"
#include "core/foundation/json.h"

namespace reelvane::tools {

/// Writes the five packed data sets of "assets/library/" and "assets/legal/library-changes.json".
/// Only true content goes in: the catalogue sets are the session tunebook's own sets (its
/// records are numbered page by page, and the tunes of one page are played as one set), the
/// publishers are each version's collection and transcriber; the collections carry no album
/// recordings, covers or Lq numbers, so those data sets are written empty. Ids are the
/// catalogue's own: tune ids are `tunes.catalog_tune_id`, setting ids `catalog_setting_id`.
class CatalogueDataSets {
public:
    CatalogueDataSets() = delete;

    /// File name under "assets/library/" → gzip-compressed JSON, reproducible byte for byte.
    static std::vector<std::pair<QString, QByteArray>> files(
        const CatalogueContent& content, const std::vector<SourceTranscription>& transcriptions);

    /// {"tunes": {tune id: [set id, …]}, "sets": {set id: [[tune id, setting id, title], …]}}.
    /// A set is one tunebook page (set id: the page's record numbers without their last two
    /// digits) of two or more records, all of which made it into the catalogue.
    static json::Json catalogueSets(const CatalogueContent& content,
                                    const std::vector<SourceTranscription>& transcriptions);

    /// {"publishers": {tune id: [null, name]}, "version_publishers": {setting id: [null, name]}};
    /// the name is the collection and, when its Z: field names one, the transcriber. A tune's
    /// publisher is that of its first version.
    static json::Json publishers(const CatalogueContent& content);

    /// The change log of a catalogue release without an earlier catalogue: schema 1, no
    /// transitions.
    static QByteArray libraryChanges();

    /// The person a Z: field names, without e-mail addresses, dates and "Transcribed by";
    /// empty when it names nobody (such as "abc 1.6").
    static QString transcriberName(const QString& field);
};

}  // namespace reelvane::tools
