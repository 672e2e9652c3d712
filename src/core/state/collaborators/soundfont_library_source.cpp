/*
 * Passes a list request straight to the referenced library, caching nothing itself.
 */
#include "core/state/collaborators/soundfont_library_source.h"

#include "core/playback/soundfont_library.h"

namespace reelvane::state {

QFuture<QStringList> SoundfontLibrarySource::list() { return library_.list(); }

}  // namespace reelvane::state
