// The music export sheet: the one entry point for exporting a set or a tune as MP3, as the
// staff PDF, or as ABC (as written or as regenerated for playback).
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/arrangement/pc_arrangement.h"

namespace reelvane::set_builder {
class TradSet;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::exports {

/// The formats, in the order of the sheet's rows.
enum class MusicExportFormat { mp3, pdf, originalAbc, reelvaneAbc };

/// What tells the two ABC exports of one set apart in their file names ("-original",
/// "-ReelVane"), so the second never offers to replace the first; empty for MP3 and PDF.
QString musicExportNameSuffix(MusicExportFormat format);

/// "mp3", "pdf", "originalAbc", "reelvaneAbc".
QString musicExportFormatName(MusicExportFormat format);
/// "MusicExportFormat." and the name.
QString toString(MusicExportFormat format);
/// "music-export-" and the name.
QString musicExportRowKey(MusicExportFormat format);
/// The source text of a row's label, for a set or for a single tune.
QStringView musicExportLabel(MusicExportFormat format, bool isSet);
/// The file's extension and MIME type of the PDF and ABC formats: "pdf"/"application/pdf";
/// ABC of a set "zip"/"application/zip", of a tune "abc"/"text/vnd.abc".
QString musicExportExtension(MusicExportFormat format, bool isSet);
QString musicExportMimeType(MusicExportFormat format, bool isSet);

/// Builds the ensemble score PDF of `exportSet` (the global playback settings laid over it),
/// reusing `preparedTake` when one is given.
using EnsembleScorePdfBuilder = std::function<QFuture<QByteArray>(
    const set_builder::TradSet& exportSet, bool autoRepair, bool singleTune,
    std::optional<arrangement::PcArrangement> preparedTake)>;

/// Installs the program's PDF builder; null puts back the one this build starts with, which
/// fails with StateError "The staff PDF export is not available in this build." until the
/// score PDF exists.
void setEnsembleScorePdfBuilder(EnsembleScorePdfBuilder builder);
/// The installed PDF builder (never empty).
const EnsembleScorePdfBuilder& ensembleScorePdfBuilder();

/// The sheet's body ("music-export-options-body"): one row per format with 1 px dividers
/// between. Up and Down move between the rows, Return or Space choose one.
class MusicExportOptions : public QWidget {
    Q_OBJECT

public:
    MusicExportOptions(bool isSet, std::function<void(MusicExportFormat)> choose,
                       QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

/// Offers the four formats for `set` on `context`'s window ("导出", "music-export-options").
/// MP3 goes to `showMp3Export` with the set unchanged. The others show "正在生成导出文件…"
/// for 3 s, then, with playback paused, build the file from the set with the global playback
/// settings and the repair switch, and share it as `safeName(set.name())` and the extension.
/// A failure shows "导出失败: " and its message for 5 s; a page that went meanwhile ends the
/// flow without a word. The future ends when the export has ended; it never fails.
QFuture<void> showMusicExport(QWidget* context, state::AppState& state,
                              const set_builder::TradSet& set, bool isSet = true);

}  // namespace reelvane::exports
