// The resource archive reader over a file holding the input: the index, then every entry it
// names (the first few), each checked against its size and digest.
#include "core/platform/resource_archive.h"
#include "fuzz_text.h"

#include <QFile>
#include <QTemporaryDir>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fuzz.rvres"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    fuzz::refusedCleanly([&] {
        const platform::ResourceArchive archive(path);
        int read = 0;
        for (const QString& key : archive.index().keys()) {
            if (++read > 4) break;
            archive.read(key);
        }
    });
    return 0;
}
