// The music export screens: the format sheet for a set and for one tune, the MP3 export sheet
// while it exports (45 %) and while it cancels, and the notice of an export that failed.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/notice_host.h"
#include "features/export/presentation/mp3_export_sheet.h"
#include "features/export/presentation/music_export_sheet.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/state/state_fakes.h"

namespace reelvane::gallery {
namespace {

/// Opens the sheet over the second saved set; once the export has started it reports 45 %
/// and, with `cancel`, presses the cancel button. The export is ended after the render.
void showExport(GalleryContext& context, QWidget* window, bool cancel) {
    const std::size_t before = context.playback().exports.size();
    context.afterRender([&context, before] {
        state::testing::FakePlayback& port = context.playback();
        if (port.exports.size() > before && !port.exports.back().promise->future().isFinished())
            port.cancelExport();
    });
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget(window);
    layout->addWidget(page);
    const set_builder::TradSet set = context.state().collections().savedSets.at(1).set();
    exports::showMp3Export(page, context.state(), set);
    QTimer::singleShot(10, window, [&context, window, before, cancel] {
        state::testing::FakePlayback& port = context.playback();
        if (port.exports.size() <= before) return;
        port.exports.back().onProgress(0.45);
        if (!cancel) return;
        if (auto* sheet = window->findChild<exports::Mp3ExportSheet*>())
            sheet->cancelButton()->click();
    });
}

/// Opens the format sheet over the second saved set, or over its first tune alone.
void showMusicExport(GalleryContext& context, QWidget* window, bool isSet) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget(window);
    layout->addWidget(page);
    const set_builder::TradSet set = context.state().collections().savedSets.at(1).set();
    exports::showMusicExport(page, context.state(),
                             isSet ? set : context.state().collections().singleTuneForExport(
                                               set.entries().front().tune()),
                             isSet);
}

/// The MP3 export of the second saved set failing because the sound bank is not ready: the
/// sheet closes and the notice says so.
void showFailedExport(GalleryContext& context, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget(window);
    layout->addWidget(page);
    const std::size_t before = context.playback().exports.size();
    const set_builder::TradSet set = context.state().collections().savedSets.at(1).set();
    exports::showMp3Export(page, context.state(), set);
    state::testing::FakePlayback& port = context.playback();
    QDeadlineTimer started(10000);
    while (port.exports.size() <= before && !started.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (port.exports.size() <= before) throw StateError("The MP3 export did not start");
    port.exports.back().onProgress(0.6);
    port.failExport(StateError("音色库尚未准备好。"));
    widgets::NoticeHost* notices = widgets::NoticeHost::of(window);
    QDeadlineTimer shown(10000);
    while (!notices->currentText() && !shown.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!notices->currentText()) throw StateError("The failed export's notice did not show");
}

}  // namespace

void addExportScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("music_export_sheet"),
         [](GalleryContext& c, QWidget* w) { showMusicExport(c, w, true); }},
        {{}, QStringLiteral("music_export_sheet_tune"),
         [](GalleryContext& c, QWidget* w) { showMusicExport(c, w, false); }},
        {{}, QStringLiteral("mp3_progress"),
         [](GalleryContext& c, QWidget* w) { showExport(c, w, false); }},
        {{}, QStringLiteral("mp3_cancelling"),
         [](GalleryContext& c, QWidget* w) { showExport(c, w, true); }},
        {{}, QStringLiteral("mp3_failed"), showFailedExport},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("export");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
