#include "features/thesession_import/domain/thesession_member_data.h"

#include <utility>

namespace reelvane::thesession_import {

TheSessionImportResult::TheSessionImportResult(int bookmarksFound, int bookmarksAlreadyFavorites,
                                               int bookmarksAdded,
                                               std::vector<TheSessionSettingRef> unmatchedBookmarks,
                                               int setsFound, int setsAlreadyImported,
                                               int setsAdded,
                                               std::vector<TheSessionSetRef> unmatchedSets)
    : bookmarksFound_(bookmarksFound),
      bookmarksAlreadyFavorites_(bookmarksAlreadyFavorites),
      bookmarksAdded_(bookmarksAdded),
      unmatchedBookmarks_(std::move(unmatchedBookmarks)),
      setsFound_(setsFound),
      setsAlreadyImported_(setsAlreadyImported),
      setsAdded_(setsAdded),
      unmatchedSets_(std::move(unmatchedSets)) {}

}  // namespace reelvane::thesession_import
