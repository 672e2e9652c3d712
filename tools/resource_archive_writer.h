// Writes resource archives ("RVRES001"): a JSON index and one zlib stream per asset.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace reelvane::tools {

/// One asset to pack: its key and its bytes.
struct ResourceFile {
    QString key;
    QByteArray bytes;
};

/// Packs assets into the archive format the program's resource bundle reads. The output
/// depends only on the keys and bytes: entries are ordered by key, compressed at a fixed level,
/// and the index is written compactly, so packing the same assets twice gives the same bytes.
class ResourceArchiveWriter {
public:
    ResourceArchiveWriter() = delete;

    /// The archive bytes. Raises ArgumentError for a key the reader would refuse (not under
    /// "assets/", with ".." or a backslash), a key given twice, an asset above 64 MiB, or an
    /// index above 8 MiB.
    static QByteArray write(std::vector<ResourceFile> files);
};

}  // namespace reelvane::tools
