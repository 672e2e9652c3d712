#include "file_output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/foundation/errors.h"

namespace reelvane::tools {

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw StateError("Cannot write " + path.toStdString() + ": " +
                         file.errorString().toStdString());
    }
}

bool writeFileIfChanged(const QString& path, const QByteArray& bytes) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return false;
    writeFileAtomically(path, bytes);
    return true;
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError("Cannot read " + path.toStdString() + ": " +
                         file.errorString().toStdString());
    }
    return file.readAll();
}

}  // namespace reelvane::tools
