/*
 * Maps an import destination to the key of its collections tab.
 */
#include "features/thesession_import/domain/thesession_import_destination.h"

namespace reelvane::thesession_import {

QString collectionKindFor(TheSessionImportDestination destination) {
    switch (destination) {
    case TheSessionImportDestination::favorites: return QStringLiteral("stars");
    case TheSessionImportDestination::sets: return QStringLiteral("set");
    }
    // Reached only by a value outside the enumerators; it falls back to the sets tab.
    return QStringLiteral("set");
}

}  // namespace reelvane::thesession_import
