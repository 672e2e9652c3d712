// The ABC collections the built-in catalogue is made from, read into one transcription per
// tune record with the header fields the catalogue needs.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace reelvane::tools {

/// A collection folder and how its tunes are described.
struct CatalogueCollection {
    QString folder;            ///< folder under the sources root
    QString name;              ///< the `source` text of its tunes
    int order = 0;             ///< rank among collections: versions and ties follow it
    bool bookNumbers = false;  ///< X: is the book number (O'Neill's)
};

/// One tune record of a collection file.
struct SourceTranscription {
    const CatalogueCollection* collection = nullptr;
    QString file;        ///< path relative to the sources root
    QString reference;   ///< the X: value
    QStringList titles;  ///< every T: line, cleaned, in order
    QString rhythm;      ///< R:, trimmed (may be empty)
    QString meter;       ///< M:, trimmed (may be empty)
    QString key;         ///< K:, trimmed
    QString unitLength;  ///< L:, trimmed (may be empty)
    QString composer;    ///< every C: line joined with "; "
    QString transcriber; ///< every Z: line joined with "; "
    QString body;        ///< the lines after the K: line, without trailing blank lines
    int setting = 0;     ///< the book's "1st Setting", "2nd Setting" … (T: or N:), 0 for none
};

/// Reads collection files.
class CatalogueSources {
public:
    CatalogueSources() = delete;

    /// The collections of the catalogue, in rank order: the session tunebook, O'Neill's and
    /// Ryan's.
    static const std::vector<CatalogueCollection>& collections();
    /// The project's own fixture tunes, used when the collections are absent.
    static const CatalogueCollection& fixtures();

    /// Every record of one ABC file; `problems` hears a line per record that cannot be read
    /// (no K: line).
    static std::vector<SourceTranscription> readFile(const CatalogueCollection& collection,
                                                     const QString& root, const QString& file,
                                                     QStringList& problems);

    /// A title as the catalogue shows it: quotes dropped, a trailing ", The" moved to the
    /// front, a " -- Dance" suffix, a closing setting mark ("… 1st Setting.") and closing full
    /// stops dropped, an all-capitals title in title case, blanks collapsed.
    static QString cleanTitle(const QString& title);
    /// The number of a setting mark ("1st Setting", "2nd setting." …) in a title or note; 0
    /// when it has none.
    static int settingMark(const QString& text);
};

}  // namespace reelvane::tools
