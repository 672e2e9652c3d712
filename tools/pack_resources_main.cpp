// reelvane_pack_resources OUTPUT MANIFEST: packs the assets a manifest lists (one
// "key<TAB>file" a line; the key "@" names a further manifest, whose lines are read in its
// place) into a resource archive.
#include <QStringList>

#include <cstdio>
#include <exception>
#include <vector>

#include "file_output.h"
#include "resource_archive_writer.h"

namespace {

// Appends to one shared list, so the entries of a nested manifest land where its "@" line stands.
// Paths are used as written: a relative one is resolved against the working directory, not the
// manifest's folder.
void readManifest(const QString& path, std::vector<reelvane::tools::ResourceFile>& files) {
    using namespace reelvane::tools;
    const QString manifest = QString::fromUtf8(readWholeFile(path));
    for (const QString& line : manifest.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        // Refuses both a line without a tab (-1) and one with an empty key (0).
        if (tab <= 0) throw std::runtime_error("Bad manifest line: " + line.toStdString());
        if (line.left(tab) == u"@") {
            readManifest(line.mid(tab + 1), files);
        } else {
            files.push_back({line.left(tab), readWholeFile(line.mid(tab + 1))});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace reelvane::tools;
    if (argc != 3) {
        std::fprintf(stderr, "usage: reelvane_pack_resources OUTPUT MANIFEST\n");
        return 2;
    }
    try {
        std::vector<ResourceFile> files;
        readManifest(QString::fromLocal8Bit(argv[2]), files);
        // Counted before the move below gives the list away.
        const std::size_t count = files.size();
        const QByteArray archive = ResourceArchiveWriter::write(std::move(files));
        // The archive is complete in memory by now, so a bad manifest or asset leaves an earlier
        // output untouched.
        writeFileAtomically(QString::fromLocal8Bit(argv[1]), archive);
        std::printf("Packed %zu assets into %s (%lld bytes)\n", count, argv[1],
                    static_cast<long long>(archive.size()));
    } catch (const std::exception& error) {
        // Failures while packing exit with 1, wrong usage with 2.
        std::fprintf(stderr, "reelvane_pack_resources failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
