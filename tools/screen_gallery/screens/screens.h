// Each feature's gallery screens, one function per feature (its own file in this folder).
#pragma once

#include <vector>

#include <QString>

#include "gallery.h"

namespace reelvane::library {
class LibraryPage;
}

namespace reelvane::gallery {

void addWidgetScreens(std::vector<GalleryScreen>& screens);
void addHomeScreens(std::vector<GalleryScreen>& screens);
void addHomeShellScreens(std::vector<GalleryScreen>& screens);
void addInstrumentsScreens(std::vector<GalleryScreen>& screens);
void addLibraryScreens(std::vector<GalleryScreen>& screens);
void addLibrarySearchScreens(std::vector<GalleryScreen>& screens);
void addTuneInfoScreens(std::vector<GalleryScreen>& screens);

/// The tune information sheet as the tutorial pictures it, over the library page: a catalogue
/// tune with the build's own publishers, sets and aliases and a few albums with covers.
void tutorialTuneInfo(GalleryContext& context, QWidget* window);
void addLibraryPageScreens(std::vector<GalleryScreen>& screens);

/// The library page as the library tab shows it, filling `window` once its groups have loaded;
/// the page the library's sheets and dialogs open over.
library::LibraryPage* placeLibraryPage(GalleryContext& context, QWidget* window);
void addImportsScreens(std::vector<GalleryScreen>& screens);
void addSettingsScreens(std::vector<GalleryScreen>& screens);
void addPracticeScreens(std::vector<GalleryScreen>& screens);
void addPlayerScreens(std::vector<GalleryScreen>& screens);

/// The player playing the saved sets (a queue, a take in progress), put back after the render:
/// a playing player always has something to play.
void stagePlayingPlayer(GalleryContext& context);
void addExportScreens(std::vector<GalleryScreen>& screens);
void addSetBuilderScreens(std::vector<GalleryScreen>& screens);
void addHomeStartupScreens(std::vector<GalleryScreen>& screens);
void addPlayerQueueScreens(std::vector<GalleryScreen>& screens);
void addFeedbackScreens(std::vector<GalleryScreen>& screens);
void addInformationScreens(std::vector<GalleryScreen>& screens);
void addSetEditorScreens(std::vector<GalleryScreen>& screens);
void addUpdatesScreens(std::vector<GalleryScreen>& screens);
void addTheSessionImportScreens(std::vector<GalleryScreen>& screens);

/// Writes the ensemble score PDF of the gallery's first saved set and of its first tune as
/// "export/ensemble_score_set.pdf" and "export/ensemble_score_tune.pdf" under `folder` for
/// review; answers both paths. Throws when a score cannot be built or written.
QStringList writeExportDocuments(GalleryContext& context, const QString& folder);

/// Renders the tutorial's thirty screenshots into `folder` from the gallery screens of each
/// area, 402 logical pixels wide at device pixel ratio 3; answers how many were written. Texts
/// that do not fit their box in a shot are added to `problems`.
int renderTutorialShots(GalleryContext& context, const QString& folder, QStringList& problems);

}  // namespace reelvane::gallery
