// Two fixed corrections of known catalogue transcriptions, applied before a catalogue tune
// is compiled or transposed.
#pragma once

#include <QString>

namespace reelvane::library::detail {

/// The ABC text of a catalogue tune with the correction its asset path calls for; every
/// other path returns the text unchanged.
QString correctBundledTranscription(const QString& assetPath, const QString& abc);

}  // namespace reelvane::library::detail
