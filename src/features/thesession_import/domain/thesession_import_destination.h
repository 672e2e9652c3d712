// Where the user wants to look after a member import from the session site.
#pragma once

#include <QString>

namespace reelvane::thesession_import {

/// The settings sheet closes with one of these after a member import when the user chose to
/// see what arrived.
enum class TheSessionImportDestination { favorites, sets };

/// The collections page's tab that shows `destination`: "stars" for favorites, "set" for sets.
QString collectionKindFor(TheSessionImportDestination destination);

}  // namespace reelvane::thesession_import
