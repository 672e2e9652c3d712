#include "file_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/foundation/errors.h"

namespace reelvane::tools {

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A build output needs to appear whole, not to survive a power cut: the bytes go to a
    // temporary file that is renamed into place, without the disk flush a saved document gets
    // (thousands of score maps are written per build).
    static std::atomic<unsigned> counter{0};
    const QString temporary = path + QStringLiteral(".part-%1-%2")
                                         .arg(QCoreApplication::applicationPid())
                                         .arg(counter.fetch_add(1));
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.close();
        QFile::remove(temporary);
        throw StateError("Cannot write " + path.toStdString() + ": " + reason);
    }
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        const std::string reason = std::strerror(errno);
        QFile::remove(temporary);
        throw StateError("Cannot write " + path.toStdString() + ": " + reason);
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
