// The ABC export: a set's tunes as ABC files, each as written or regenerated from its compiled
// playback map, one file for a tune or a zip of numbered files for a set.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <vector>

namespace reelvane::set_builder {
class TradSet;
}
namespace reelvane::score {
class PcScoreAssets;
}

namespace reelvane::exports {

/// One exported file: its UTF-8 bytes (no byte-order mark) and its name.
struct ExportFile {
    QByteArray bytes;
    QString name;
    friend bool operator==(const ExportFile&, const ExportFile&) = default;
};

/// Builds the ABC files of an export on the UI thread; maps come from the score sources
/// (`PcScoreAssets::shared()` in the program, the tests' own instance otherwise).
class AbcExport {
public:
    /// `assets` must outlive every export started here.
    explicit AbcExport(score::PcScoreAssets& assets) : assets_(&assets) {}

    /// One file per entry, in entry order, named "01-<safe title>.abc" and on. Original ABC is
    /// the stored text untouched; processed ABC is regenerated from the map that the score
    /// sources give for the set's harmony request (taken once) and the repair switch, with the
    /// title, rhythm and "S:ReelVane <product page>" lines. Fails with StateError "The Set has
    /// no tunes." or "Missing ABC: <title>", FormatException "The score contains no notes." or
    /// the score source's error; the first failure ends the export.
    QFuture<std::vector<ExportFile>> files(const set_builder::TradSet& set, bool autoRepair,
                                           bool processed);

    /// A set's files zipped in memory (UTF-8 entry names, Unix mode 0644), or the single file's
    /// bytes when `isSet` is false. A single-tune export of a set without exactly one entry
    /// fails with ArgumentError "A single-tune export requires one tune." before anything loads.
    QFuture<QByteArray> build(const set_builder::TradSet& set, bool autoRepair, bool isSet,
                              bool processed);

    /// The files zipped in order: UTF-8 names, Unix mode 0644, the writer's other defaults.
    /// Throws StateError when the archive cannot be written.
    static QByteArray zip(const std::vector<ExportFile>& files);

    /// The S: line's text: the product's name and its web page.
    static QString sourceLine();

private:
    score::PcScoreAssets* assets_;
};

}  // namespace reelvane::exports
