// The music export sheet.
#include "features/export/presentation/music_export_sheet.h"

#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/menu_row_button.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/option_sheet.h"
#include "features/export/domain/export_file_names.h"
#include "features/export/presentation/mp3_export_sheet.h"
#include "features/export/services/abc_export.h"
#include "features/export/services/export_file_share.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace reelvane::exports {

namespace {

// This array sets the row order. MusicExportOptions loops over it and puts a divider before each
// row except the one equal to front().
constexpr std::array<MusicExportFormat, 4> kFormats = {
    MusicExportFormat::mp3, MusicExportFormat::pdf, MusicExportFormat::originalAbc,
    MusicExportFormat::reelvaneAbc};

EnsembleScorePdfBuilder unavailablePdfBuilder() {
    return [](const set_builder::TradSet&, bool, bool,
              std::optional<arrangement::PcArrangement>) -> QFuture<QByteArray> {
        return concurrency::failedFuture<QByteArray>(std::make_exception_ptr(
            StateError("The staff PDF export is not available in this build.")));
    };
}

// The function-local static is created on first use and handed out by reference, so
// setEnsembleScorePdfBuilder and ensembleScorePdfBuilder work on the same object.
EnsembleScorePdfBuilder& installedPdfBuilder() {
    static EnsembleScorePdfBuilder builder = unavailablePdfBuilder();
    return builder;
}

// Rethrowing is the way to get the type back out of an exception_ptr. Anything not derived from
// std::exception becomes "Unknown error". The pointer must not be null, which runMusicExport
// checks before calling.
QString exportFailureText(const l10n::AppLocalizations& texts, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return texts.runtimeMessage(error);
    } catch (...) {
        return texts.runtimeMessage(QStringLiteral("Unknown error"));
    }
}

/// Whether the calling page still exists. A page hidden meanwhile (another tab chosen) still
/// counts: the user asked for the file and gets the save dialog.
bool alive(const QPointer<QWidget>& context) { return !context.isNull(); }

/// What the flow took before anything showed.
struct MusicExportCall {
    // Both QPointers turn null when their widget is destroyed, so they have to be tested again
    // after each wait before use.
    QPointer<QWidget> context;
    QPointer<widgets::NoticeHost> notices;
    // Global coordinates of the calling window, measured when the export was asked for; empty when
    // that window was hidden or had no size.
    std::optional<QRect> origin;
    set_builder::TradSet set;
    bool isSet = true;
};

/// Builds the chosen file from the set with the global settings and shares it; stops quietly
/// when the page went while the file was built.
concurrency::UiTask<void> exportFile(std::shared_ptr<const MusicExportCall> call, state::AppState* state,
                                     MusicExportFormat format) {
    // The global playback settings go into a separate copy. The content is built from exportSet,
    // while the file name below still comes from call->set.
    const set_builder::TradSet exportSet = state->settings().withGlobalPlaybackSettings(call->set);
    const bool autoRepair = state->playback().autoRepair();
    QFuture<QByteArray> building;
    if (format == MusicExportFormat::pdf) {
        // The prepared take is looked up with exportSet, the same set the builder receives, and an
        // empty result is passed on as it is.
        std::optional<arrangement::PcArrangement> take =
            state->playback().preparedTakeForExport(exportSet);
        // The builder's third parameter means "single tune", hence the negated isSet.
        building = ensembleScorePdfBuilder()(exportSet, autoRepair, !call->isSet, std::move(take));
    } else {
        // This object is gone before the build ends. That works because AbcExport::build hands its
        // coroutine the assets pointer and a copy of the set, not the AbcExport itself; a build
        // that kept using `this` across a wait would break here.
        AbcExport abc(score::PcScoreAssets::shared());
        // Just the two ABC formats reach this branch, since runMusicExport returns early for MP3.
        // The last argument picks regenerated over stored text.
        building = abc.build(exportSet, autoRepair, call->isSet,
                             format == MusicExportFormat::reelvaneAbc);
    }
    // A failed build is rethrown here and leaves through this task's future, to be caught in
    // runMusicExport. The page may have been destroyed during the wait, so the next line checks it
    // before anything is shown.
    const QByteArray bytes = co_await building;
    if (!alive(call->context)) co_return;
    if (call->notices) call->notices->hideCurrent();
    // The format's suffix, a dot and the extension travel as one string, apart from the name. For
    // reelvaneAbc of a set that string is "-ReelVane.zip", for a PDF just ".pdf".
    const QString fileName = fittedFileNameWithSuffix(
        safeName(call->set.name()),
        musicExportNameSuffix(format) + u'.' + musicExportExtension(format, call->isSet));
    const QFuture<void> sharing = shareExportFile(
        bytes, fileName, musicExportMimeType(format, call->isSet), call->origin);
    // Waiting here keeps the future given to withPlaybackPaused unfinished until the share has
    // ended, not merely until the bytes are ready.
    co_await sharing;
}

// Runs the flow after showMusicExport has returned: choose a format, branch off for MP3, otherwise
// build and share under paused playback. The shared call keeps the copied set alive across the
// waits; `state` is a bare pointer and must outlive the flow.
concurrency::UiTask<void> runMusicExport(std::shared_ptr<const MusicExportCall> call,
                                         state::AppState* state) {
    const bool isSet = call->isSet;
    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [isSet](widgets::RouteHandle<int> handle) -> QWidget* {
        // The route's result is an int, so the chosen format is popped as its enum value (pdf is
        // 1) and cast back once the sheet has closed.
        return new MusicExportOptions(isSet, [handle](MusicExportFormat format) {
            handle.pop(static_cast<int>(format));
        });
    };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("music-export-options");
    std::optional<int> chosen;
    try {
        const QString title = l10n::tr(u"导出");
        const QFuture<std::optional<int>> closed =
            widgets::showOptionSheet<int>(call->context.data(), title, builder, options);
        // A sheet that fails to open or run is only logged, with no notice, because no export has
        // been asked for yet.
        chosen = co_await closed;
    } catch (const std::exception& error) {
        qWarning().noquote() << "ReelVane music export failed:" << error.what();
        co_return;
    }
    // An empty result means that no format was picked. The page is checked again because it may
    // have gone while the sheet was open.
    if (!chosen || !alive(call->context)) co_return;
    const auto format = static_cast<MusicExportFormat>(*chosen);

    if (format == MusicExportFormat::mp3) {
        try {
            // The MP3 sheet gets the set without the global settings laid over it, and this path
            // neither shows the progress notice nor goes through withPlaybackPaused.
            const QFuture<void> mp3 = showMp3Export(call->context.data(), *state, call->set);
            co_await mp3;
        } catch (const std::exception& error) {
            // That sheet shows its own failures.
            qWarning().noquote() << "ReelVane MP3 export failed:" << error.what();
        }
        co_return;
    }

    const QString failurePrefix = l10n::tr(u"导出失败");
    const l10n::AppLocalizations texts = l10n::AppLocalizations::current();
    if (call->notices) {
        call->notices->show(widgets::AppSnackBar{l10n::tr(u"正在生成导出文件…"),
                                                 widgets::NoticeDuration::threeSeconds,
                                                 std::nullopt, {}});
    }
    std::exception_ptr failure;
    try {
        // Nothing is built until withPlaybackPaused calls this action. It captures the shared call
        // by value, so the data lives as long as the action does.
        std::function<QFuture<void>()> action = [call, state, format]() -> QFuture<void> {
            return exportFile(call, state, format).future();
        };
        const QFuture<void> paused = state->playback().withPlaybackPaused(std::move(action));
        co_await paused;
    } catch (...) {
        // Catching everything keeps the promise that the returned future does not fail; the
        // exception is stored and turned into a notice below.
        failure = std::current_exception();
    }
    if (failure && call->notices) {
        // The progress notice may still be showing, so it is cleared first. The failure notice
        // carries the key "music-export", which showMusicExport uses to dismiss it when the next
        // export starts.
        call->notices->hideCurrent();
        // Work asked for and not done: the notice stays until dismissed or exported again.
        call->notices->show(widgets::failureNotice(
            failurePrefix + QStringLiteral(": ") + exportFailureText(texts, failure),
            QStringLiteral("music-export")));
    }
}

}  // namespace

QString musicExportFormatName(MusicExportFormat format) {
    switch (format) {
        case MusicExportFormat::mp3:
            return QStringLiteral("mp3");
        case MusicExportFormat::pdf:
            return QStringLiteral("pdf");
        case MusicExportFormat::originalAbc:
            return QStringLiteral("originalAbc");
        case MusicExportFormat::reelvaneAbc:
            return QStringLiteral("reelvaneAbc");
    }
    // Reached only by a value outside the enum, as the switch returns for each named format.
    return {};
}

QString toString(MusicExportFormat format) {
    return QStringLiteral("MusicExportFormat.") + musicExportFormatName(format);
}

// Becomes the row's object name, for example "music-export-pdf", so a renamed format also changes
// how its row is found.
QString musicExportRowKey(MusicExportFormat format) {
    return QStringLiteral("music-export-") + musicExportFormatName(format);
}

// The views point at string literals, so they stay valid without an owner. The text is
// untranslated; MusicExportOptions passes it through l10n::tr.
QStringView musicExportLabel(MusicExportFormat format, bool isSet) {
    switch (format) {
        case MusicExportFormat::mp3:
            return u"MP3";
        case MusicExportFormat::pdf:
            return isSet ? u"总谱五线谱 PDF" : u"五线谱 PDF";
        case MusicExportFormat::originalAbc:
            return isSet ? u"ABC.zip（原谱）" : u"ABC（原谱）";
        case MusicExportFormat::reelvaneAbc:
            return isSet ? u"ABC.zip（ReelVane）" : u"ABC（ReelVane）";
    }
    return {};
}

QString musicExportNameSuffix(MusicExportFormat format) {
    switch (format) {
        case MusicExportFormat::originalAbc:
            return QStringLiteral("-original");
        case MusicExportFormat::reelvaneAbc:
            return QStringLiteral("-ReelVane");
        case MusicExportFormat::mp3:
        case MusicExportFormat::pdf:
            break;
    }
    return {};
}

// The extension has no leading dot; exportFile adds it. isSet matters for the ABC formats alone.
QString musicExportExtension(MusicExportFormat format, bool isSet) {
    if (format == MusicExportFormat::pdf) return QStringLiteral("pdf");
    if (format == MusicExportFormat::mp3) return QStringLiteral("mp3");
    return isSet ? QStringLiteral("zip") : QStringLiteral("abc");
}

// Branches exactly as musicExportExtension does. A change to one needs the same change in the
// other, or the file name and the MIME type will disagree.
QString musicExportMimeType(MusicExportFormat format, bool isSet) {
    if (format == MusicExportFormat::pdf) return QStringLiteral("application/pdf");
    if (format == MusicExportFormat::mp3) return QStringLiteral("audio/mpeg");
    return isSet ? QStringLiteral("application/zip") : QStringLiteral("text/vnd.abc");
}

// An empty function is swapped for the failing builder, so exportFile can call the installed one
// without testing it.
void setEnsembleScorePdfBuilder(EnsembleScorePdfBuilder builder) {
    installedPdfBuilder() = builder ? std::move(builder) : unavailablePdfBuilder();
}

const EnsembleScorePdfBuilder& ensembleScorePdfBuilder() { return installedPdfBuilder(); }

MusicExportOptions::MusicExportOptions(bool isSet, std::function<void(MusicExportFormat)> choose,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("music-export-options-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const MusicExportFormat format : kFormats) {
        // The divider goes before each row but the first, so four rows get three dividers and none
        // trails at the end.
        if (format != kFormats.front())
            column->addWidget(widgets::menuRowDivider(this, QStringLiteral("music-export-divider")));
        auto* row = new widgets::MenuRowButton(l10n::tr(musicExportLabel(format, isSet)), this);
        row->setObjectName(musicExportRowKey(format));
        // Each row holds its own copy of the callback and of its format, so the clicks do not
        // depend on the constructor's arguments.
        connect(row, &QAbstractButton::clicked, this, [choose, format] { choose(format); });
        column->addWidget(row);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void MusicExportOptions::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first row takes the focus, so the keys work at once.
    const auto rows = findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    // Focus already inside the body is left alone. With no focused widget at all,
    // isAncestorOf(nullptr) is false and the first row takes it.
    if (!rows.isEmpty() && !isAncestorOf(QApplication::focusWidget()))
        rows.front()->setFocus(Qt::OtherFocusReason);
}

void MusicExportOptions::keyPressEvent(QKeyEvent* event) {
    // Keys that do not move between rows go on to QWidget, which lets them reach the parent
    // widgets.
    if (!widgets::moveMenuRowFocus(this, event)) QWidget::keyPressEvent(event);
}

// Gathers all that depends on the caller before the first wait, then starts the task. The set is
// copied because the reference may be gone by the time a format is chosen; `state` is kept by
// address.
QFuture<void> showMusicExport(QWidget* context, state::AppState& state,
                              const set_builder::TradSet& set, bool isSet) {
    auto call = std::make_shared<MusicExportCall>();
    call->context = context;
    call->notices = widgets::NoticeHost::of(context);
    // Exported again: the last failure's notice gives way to this export's outcome.
    if (call->notices) call->notices->dismiss(QStringLiteral("music-export"));
    // A null context, a hidden window or an empty size leaves the origin unset, and the share then
    // gets no anchor.
    if (QWidget* window = context != nullptr ? context->window() : nullptr;
        window != nullptr && window->isVisible() && !window->size().isEmpty()) {
        call->origin = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    }
    call->set = set;
    call->isSet = isSet;
    return runMusicExport(std::move(call), &state).future();
}

}  // namespace reelvane::exports
