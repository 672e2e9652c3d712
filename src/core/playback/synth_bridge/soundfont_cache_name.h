// Names of SoundFont cache files: from a path's text or from the bytes themselves.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace reelvane::playback {

/// "file_" + FNV-1a of the path's UTF-16 units in lower-case hex without leading zeros + "_" +
/// the path's last component (the text after the last "/" or "\", empty when it ends in one).
QString fileSoundfontCacheName(QStringView path);

/// "data_" + FNV-1a of the bytes in lower-case hex without leading zeros + "_" + the number
/// of bytes + ".rvdat".
QString dataSoundfontCacheName(QByteArrayView bytes);

}  // namespace reelvane::playback
