// Each feature's gallery screens, one function per feature (its own file in this folder).
#pragma once

#include <vector>

#include "gallery.h"

namespace reelvane::gallery {

void addWidgetScreens(std::vector<GalleryScreen>& screens);
void addHomeScreens(std::vector<GalleryScreen>& screens);
void addHomeShellScreens(std::vector<GalleryScreen>& screens);
void addInstrumentsScreens(std::vector<GalleryScreen>& screens);
void addLibraryScreens(std::vector<GalleryScreen>& screens);
void addLibrarySearchScreens(std::vector<GalleryScreen>& screens);
void addTuneInfoScreens(std::vector<GalleryScreen>& screens);
void addImportsScreens(std::vector<GalleryScreen>& screens);
void addSettingsScreens(std::vector<GalleryScreen>& screens);
void addPracticeScreens(std::vector<GalleryScreen>& screens);
void addExportScreens(std::vector<GalleryScreen>& screens);

}  // namespace reelvane::gallery
