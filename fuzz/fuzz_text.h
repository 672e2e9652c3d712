// The input of a fuzz target as text, for the readers of text.
#pragma once

#include "fuzz_support.h"

#include <QString>

#include <utility>

namespace reelvane::fuzz {

/// The input bytes read as UTF-8 (invalid sequences become replacement characters, as they do
/// when a file is read as text).
inline QString utf8Text(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// The first line of `text` (without its terminator) and the rest after it.
inline std::pair<QString, QString> firstLineAndRest(const QString& text) {
    const qsizetype end = text.indexOf(u'\n');
    if (end < 0) return {text, QString()};
    return {text.left(end), text.mid(end + 1)};
}

}  // namespace reelvane::fuzz
