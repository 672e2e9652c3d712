// An album's details: its cover, artist and year, and its tracks, each tune of the library
// leading to that tune's versions.
#pragma once

#include "features/library/data/catalogue/thesession_recording.h"
#include "features/library/domain/tune.h"
#include "features/library/presentation/tune_info/tune_info_sources.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

/// Outside-site tune id → the library's first tune with that id that is not a placeholder, in
/// the order of `tunes`.
QHash<QString, Tune> libraryTunesBySourceId(const std::vector<Tune>& tunes);

/// The small line of a track: "track" and its number, the detail when not empty, "ID: " and the
/// tune id when known, joined with " · ".
QString albumTrackSubtitle(const TheSessionAlbumTune& track);

/// Opens the album details sheet ("album-details-sheet") of `recording` over `context`, its
/// track list starting at `initialScrollOffset`. `reopen` is called with the list's scroll
/// offset as the return of a followed track. Completes when the sheet has closed.
QFuture<void> showAlbumDetails(QWidget* context, state::AppState& state,
                               const TuneInfoSources& sources, TheSessionRecording recording,
                               std::function<void(double)> reopen, double initialScrollOffset);

}  // namespace reelvane::library
