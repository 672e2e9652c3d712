// The notes the program shows once after an upgrade: what each release since the one last
// opened brought, from the notes built into the program.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

#include "features/updates/domain/app_release.h"

namespace reelvane::updates {

/// The releases whose notes are due: every built-in release R with from < R ≤ to.
struct NotesRange {
    AppRelease from;
    AppRelease to;

    bool operator==(const NotesRange&) const = default;
};

/// One line of the notes dialog.
struct NoteLine {
    /// A section heading or release label shown above the line; empty for a line that
    /// continues a section.
    QString label;
    /// Whether `label` and `message` are source texts of the text lookup.
    bool localized = true;
    QString message;
    /// The item's number in its section; none for an unnumbered line.
    std::optional<int> number;

    bool operator==(const NoteLine&) const = default;
};

/// One section of a release's notes: its heading and items, in order.
struct ReleaseNoteSection {
    QStringView heading;
    std::vector<QStringView> items;
};

/// The built-in notes of one release: numbered sections, or one unnumbered summary.
struct ReleaseNotes {
    AppRelease release;
    std::vector<ReleaseNoteSection> sections;
    QStringView summary;
};

namespace release_notes {
inline constexpr AppRelease k104{1, 0, 4, 270};
inline constexpr AppRelease k103{1, 0, 3, 220};
inline constexpr AppRelease k102{1, 0, 2, 139};
}  // namespace release_notes

/// The notes built into the program, newest release first. Every text is a key of the text
/// lookup (the newest release's in the manual table, the older ones in the release-note table).
const std::vector<ReleaseNotes>& builtInReleaseNotes();

/// The lines of every built-in release R with from < R ≤ to, newest first: a release with
/// sections gives each item numbered from 1, the section heading on its first item; a release
/// with a summary gives one unnumbered line labelled with the release's label.
std::vector<NoteLine> notesBetween(const AppRelease& from, const AppRelease& to);

}  // namespace reelvane::updates
