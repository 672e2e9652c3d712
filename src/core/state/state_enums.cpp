/*
 * Maps enumeration values to their stored names and back. The reverse lookups compare against
 * `name` itself, so each spelling is written once.
 */
#include "core/state/state_enums.h"

#include <array>

namespace reelvane::state {

QString name(PracticeKind kind) {
    static const std::array<const char*, 3> names{"single", "set", "list"};
    // The value is the index, so the array must keep the order of the enumeration: `set` is 1 and
    // gives "set".
    return QString::fromLatin1(names[static_cast<std::size_t>(kind)]);
}

QString name(LibrarySort sort) {
    return sort == LibrarySort::rating ? QStringLiteral("rating") : QStringLiteral("alphabetical");
}

QString name(AppAppearance appearance) {
    static const std::array<const char*, 3> names{"system", "light", "dark"};
    return QString::fromLatin1(names[static_cast<std::size_t>(appearance)]);
}

std::optional<LibrarySort> librarySortFromName(const QString& stored) {
    // A new value must be added to this list as well, or its stored name reads back as none.
    for (LibrarySort sort : {LibrarySort::alphabetical, LibrarySort::rating}) {
        if (name(sort) == stored) return sort;
    }
    return std::nullopt;
}

std::optional<AppAppearance> appearanceFromName(const QString& stored) {
    for (AppAppearance appearance :
         {AppAppearance::system, AppAppearance::light, AppAppearance::dark}) {
        if (name(appearance) == stored) return appearance;
    }
    return std::nullopt;
}

}  // namespace reelvane::state
