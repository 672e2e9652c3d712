// The tune information sheet: what the built-in data knows of a tune (the albums it was
// recorded on, the catalogue sets that hold it, its other titles, who published it, its Lq
// numbers) and, in a second form, who published one version.
#pragma once

#include "features/library/data/catalogue/thesession_recording.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/presentation/tune_info/tune_info_sources.h"

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

class Tune;
class TuneGroup;

/// The pages of the sheet's normal form, in order.
enum class TuneInfoPage { recordings, sets, aliases };

/// The page's label, a source text for `tr`.
QStringView tuneInfoPageLabel(TuneInfoPage page);

/// Where to reopen an album: the recording, its cover when one was loaded, and the scroll
/// offset of its track list.
struct AlbumLocation {
    TheSessionRecording recording;
    std::optional<QImage> cover;
    double scrollOffset = 0;
};

/// The group's outside-site tune ids that are source ids, in the group's order.
QStringList tuneInfoSourceIds(const TuneGroup& group);

/// The keys the catalogue build writes the publishers and the catalogue sets with: the
/// catalogue's own tune ids of the group's catalogue versions, ascending. (The recordings and the
/// Lq numbers come from the site's data and are keyed by the outside-site ids above.)
QStringList tuneInfoDataKeys(const TuneGroup& group);

/// True when the group has a catalogue tune, a source id, or the library knows aliases for it.
bool hasTuneInfo(state::AppState& state, const TuneGroup& group);

/// Opens the sheet ("tune-info-sheet") of `group` over `context`: the version-information form
/// when `versionSettingId` (the version's catalogue setting id) is given. Completes when the sheet
/// has closed.
QFuture<void> showTuneInfoDialog(QWidget* context, state::AppState& state, const TuneGroup& group,
                                 std::optional<QString> versionSettingId = std::nullopt);

/// What a sheet opens with besides its group.
struct TuneInfoOpening {
    std::optional<QString> versionSettingId;
    /// The album whose details open over the sheet; forces the recordings page.
    std::optional<AlbumLocation> initialAlbum;
    std::optional<TuneInfoPage> initialPage;

    static TuneInfoOpening version(QString settingId) {
        TuneInfoOpening opening;
        opening.versionSettingId = std::move(settingId);
        return opening;
    }
    static TuneInfoOpening album(AlbumLocation location) {
        TuneInfoOpening opening;
        opening.initialAlbum = std::move(location);
        return opening;
    }
    static TuneInfoOpening page(TuneInfoPage page) {
        TuneInfoOpening opening;
        opening.initialPage = page;
        return opening;
    }
};

/// `showTuneInfoDialog` reading `sources` (the state's own in the program; a fixture's in the
/// gallery and the benchmark).
QFuture<void> showTuneInfoDialogWith(QWidget* context, state::AppState& state,
                                     const TuneInfoSources& sources, const TuneGroup& group,
                                     TuneInfoOpening opening);

/// Leaves every sheet and dialog for the tune in the library: stops a running preview, closes
/// every route of `context`'s window and asks the library for the tune's versions; `onReturn`
/// runs when those close. Does nothing more once `context` is gone after the preview stopped.
QFuture<void> openLinkedTune(QWidget* context, state::AppState& state, const Tune& tune,
                             std::function<void()> onReturn);

/// Opens the sheet from previews and the library (`TuneInfoOpener`).
void registerTuneInfoSheet();

// --- The opener other screens look up --------------------------------------------------------

/// Opens the tune information sheet of `group` over `context` (the version-information form
/// when `versionSettingId` is given); completes when the sheet has closed.
using TuneInfoOpener =
    std::function<QFuture<void>(QWidget* context, state::AppState& state, const TuneGroup& group,
                                std::optional<QString> versionSettingId)>;

/// The opener the tune information sheet registered; null while there is none, and then no
/// screen offers tune information.
const TuneInfoOpener& tuneInfoOpener();
/// Registers the sheet's opener (null removes it).
void setTuneInfoOpener(TuneInfoOpener opener);

}  // namespace reelvane::library
