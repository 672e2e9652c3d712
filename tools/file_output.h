// Writing build outputs: whole files replaced atomically, and text files left untouched when
// their content is already right (so what depends on them is not rebuilt).
#pragma once

#include <QByteArray>
#include <QString>

namespace reelvane::tools {

/// Writes the bytes to a temporary file beside `path` and renames it into place; raises
/// StateError on failure. Creates the folder first.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

/// As `writeFileAtomically`, but does nothing when the file already holds exactly these bytes.
/// Returns whether the file was written.
bool writeFileIfChanged(const QString& path, const QByteArray& bytes);

/// The whole content of a file; StateError when it cannot be read.
QByteArray readWholeFile(const QString& path);

}  // namespace reelvane::tools
