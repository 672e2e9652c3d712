/*
 * Opens the preview sheet for a tune or a set and cleans up after it. Both paths stop a running
 * preview, build a session, fill the sheet's inputs from commonInputs() plus their own texts and
 * actions, show the sheet and hand its future to finishPreview(). The session ties the parts
 * together: the sheet's callbacks and the score area share it, and its `closed` and `disposed`
 * flags tell late callers that the preview has ended. `autoRepair` has to be set before the
 * document load is first asked for, because the load reads it then.
 */
#include "features/library/presentation/score_preview/tune_score_preview.h"

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/preview/preview_failure.h"
#include "core/widgets/preview/preview_sheet.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/domain/tune.h"
#include "features/library/presentation/score_preview/preview_score_area.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"
#include "features/score/domain/score_document.h"
#include "features/set_builder/domain/trad_set.h"
#include "features/library/presentation/tune_label_texts.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace reelvane::library {
namespace {

using Session = ScorePreviewSession;

/// The version label, its position among the tune's versions, the rhythm, the meter, the
/// compact key and the tempo, without the empty ones, joined with two blanks.
QString metadataLine(state::AppState& state, const Tune& tune, const set_builder::TradSet& set) {
    const state::VersionPosition position = state.library().versionPositionFor(tune);
    const bool english = l10n::AppLocalizations::current().isEnglish();
    const QString label = english ? QStringLiteral("Ver.") : l10n::tr(u"版本");
    const QString bpm = set.bpmLabelFor(tune);
    const QStringList items{
        QStringLiteral("%1 %2/%3").arg(label).arg(position.position).arg(position.count),
        rhythmLabel(tune.rhythm()),
        tune.meter(),
        compactTuneKey(tune.key()),
        bpm.isEmpty() ? QString() : bpm + QStringLiteral(" BPM"),
    };
    QStringList shown;
    for (const QString& item : items) {
        if (!item.isEmpty()) shown.append(item);
    }
    return shown.join(QStringLiteral("  "));
}

/// The version information form applies when the catalogue holds another playable version of
/// the same outside-site tune.
bool hasOtherVersions(state::AppState& state, const Tune& version) {
    // Two absent ids compare equal, so without this test versions that have no outside id would
    // pass as versions of one tune.
    if (version.source() != u"The Session" || !version.sourceTuneId() ||
        version.sourceTuneId()->isEmpty()) {
        return false;
    }
    for (const Tune& other : state.library().versionsFor(version)) {
        // The version itself and missing ones do not count: a group of the version and one missing
        // entry gives false.
        if (other.id() != version.id() && other.sourceTuneId() == version.sourceTuneId() &&
            !other.isMissing()) {
            return true;
        }
    }
    return false;
}

/// The meter of the document's first section when the playback repair changed it.
QFuture<std::optional<QString>> repairedMeterOf(QFuture<score::SharedScoreDocument> document,
                                                QObject* context) {
    // The continuation takes the future, not its value, so a failed load still reaches it and ends
    // as "no repaired meter" instead of an exception.
    return document.then(
        context, [](QFuture<score::SharedScoreDocument> loaded) -> std::optional<QString> {
            score::SharedScoreDocument value;
            try {
                // A cancelled load can finish without a result; `value` then stays null and the
                // answer is empty.
                if (loaded.resultCount() > 0) value = loaded.result();
            } catch (...) {
                return std::nullopt;  // a failed load gives no repaired meter
            }
            if (!value || value->sections().empty()) return std::nullopt;
            const score::ScoreSection& first = value->sections().front();
            if (!first.meterRepaired) return std::nullopt;
            return first.meter;
        });
}

/// The callbacks both previews hand the sheet.
widgets::PreviewSheetInputs commonInputs(const std::shared_ptr<Session>& session) {
    state::AppState& state = session->state;
    widgets::PreviewSheetInputs in;
    in.scoreMode = state.settings().scoreMode;
    in.autoplay = state.settings().autoplayPreview;
    // The callbacks that hold this guarded pointer answer with false, a finished future or nothing
    // once the state is gone. Those that capture the session use its plain reference to the state
    // and have no such guard.
    in.controller = &state.playback();
    // The sheet's closing steps may resume after the program's end released the state.
    const QPointer<state::AppState> alive(&state);
    in.isPreviewActive = [alive] { return alive && alive->previews().previewing; };
    in.onPlay = [session] { return session->play(); };
    // The progress is also given as a quarter when the document is there, and play() hands on
    // both. Before the load has finished the quarter is empty and the progress alone sets the
    // start.
    in.onPlayFrom = [session](double progress) -> QFuture<void> {
        std::optional<double> quarter;
        if (session->document) quarter = session->document->quarterForProgress(session->set, progress);
        return session->play(progress, quarter);
    };
    in.onPositionChanged = [session](std::optional<double> progress) {
        // `positions` is null after clean-up, so a late report from the transport is dropped here.
        if (!session->disposed) session->positions->setDragProgress(progress);
    };
    in.snapProgress = [session](double progress) { return session->snapProgress(progress); };
    in.onFirstFrame = [session] {
        widgets::logPreviewFailure(session->state.practice().prepareScoreSet(session->set));
    };
    in.stopPreview = [alive] {
        return alive ? alive->previews().stopPreview() : QtFuture::makeReadyFuture();
    };
    in.pause = [alive] { return alive ? alive->playback().pause() : QtFuture::makeReadyFuture(); };
    in.playbackFailure = [alive]() -> std::optional<QString> {
        return alive ? alive->playbackFailure() : std::nullopt;
    };
    in.dismissPlaybackFailure = [alive] {
        if (alive) alive->dismissPlaybackFailure();
    };
    // From here on play() returns a finished future and a new double tap is ignored; the positions
    // stay until finishPreview() disposes of the session.
    in.onClosed = [session] { session->closed = true; };
    // Building the score area also sets the session's `sheetExit`, which finishPreview() waits
    // for.
    in.scoreBuilder = [session](QWidget* parent, const QString& mode) -> QWidget* {
        return new PreviewScoreArea(session, mode, parent);
    };
    return in;
}

/// The clean-up once the sheet has returned, also after a failure: the sheet's route has
/// left the screen, then the observables go.
concurrency::UiTask<void> finishPreview(std::shared_ptr<Session> session,
                                        QFuture<void> sheet) {
    // A coroutine cannot co_await inside a catch handler, so the exception is kept, the clean-up
    // runs, and the exception is thrown again at the end.
    std::exception_ptr failure;
    try {
        co_await sheet;
    } catch (...) {
        failure = std::current_exception();
    }
    // Empty when no score area was built, and then there is nothing to wait for.
    if (session->sheetExit) co_await *session->sheetExit;
    // Set before the releases, since the users of `positions` and `tuneBoundaries` test this flag
    // first.
    session->disposed = true;
    session->positions.reset();
    session->tuneBoundaries.reset();
    if (failure) std::rethrow_exception(failure);
}

// Tested after a suspension, during which the widget may have been deleted or hidden; the preview
// is then not opened.
bool gone(const QPointer<QWidget>& context) { return context.isNull() || !context->isVisible(); }

concurrency::UiTask<void> runTunePreview(QPointer<QWidget> context, state::AppState& state,
                                         Tune tune, TunePreviewOptions options) {
    // The earlier preview has to stop before the new session is built; this wait is the only
    // suspension before the sheet is shown.
    if (state.previews().previewing) {
        co_await state.previews().stopPreview();
        if (gone(context)) co_return;
    }
    auto session = std::make_shared<Session>(state, state.previews().previewSetFor(tune));
    session->tune = tune;
    session->restorePracticeAfterPreview = options.restorePracticeAfterPreview;
    session->autoRepair = state.playback().autoRepair();

    const TuneGroup infoGroup = state.library().tuneInfoGroupFor(tune);
    // front() on an empty list is undefined, so an empty group gives no version and thereby no
    // version information.
    const std::optional<Tune> infoVersion =
        infoGroup.versions().empty() ? std::nullopt : std::optional(infoGroup.versions().front());
    const bool versionInfo = infoVersion && hasOtherVersions(state, *infoVersion);
    const std::optional<QString> tuneId = state.library().previewSourceTuneId(tune);

    widgets::PreviewSheetInputs in = commonInputs(session);
    in.title = tune.title();
    in.details = metadataLine(state, tune, session->set);
    in.heightFraction = options.heightFraction;
    in.tuneId = tuneId;
    // A catalogue tune without an outside-site id is not an import: it shows no id at all.
    in.importedTune = !tuneId.has_value() && !tune.isFromCatalogue();
    in.catalogMeter = tune.meter();
    // With repair on, the load starts here, before the sheet exists, and the score area later
    // joins the same load. With repair off, the area's constructor starts it.
    if (session->autoRepair) in.repairedMeter = repairedMeterOf(session->documentFuture(), context);
    if (tune.sourceVersionId()) in.transposedKeys = {compactTuneKey(tune.key())};
    in.versionInfo = versionInfo;
    // The tune is copied into the callback because this coroutine's parameter ends with it; the
    // state is held by reference and must outlive the sheet.
    in.isFavorite = [&state, tune] { return state.favorites().isFavoriteTune(tune); };
    in.onToggleFavorite = [&state, tune] { state.favorites().toggleFavorite(tune); };

    // The actions, decided once.
    const auto confirmer = state.scene().playbackSceneConfirmer;
    // Read once at opening, so a change of the main mode while the sheet is open does not alter
    // its actions or labels.
    const bool playerMode = state.practice().mainMode == state::MainMode::player;
    const auto addToPlayer = [&state, tune]() -> QFuture<void> {
        return state.player().addTuneToPlayer(tune);
    };
    // The first option present wins: with both `onReplaceVersion` and `onAddToSet` given, the
    // button replaces the version. With only `onPractice`, player mode without a confirmer adds to
    // the player; the other combinations call the practice callback.
    if (options.onReplaceVersion) {
        in.onPrimaryAction = options.onReplaceVersion;
        in.primaryLabel = l10n::tr(u"更换版本");
    } else if (options.onAddToSet) {
        in.onPrimaryAction = [add = options.onAddToSet, tune] { return add(tune); };
        in.primaryLabel = l10n::tr(u"加入组曲");
    } else if (options.onPractice) {
        if (!confirmer && playerMode) {
            in.onPrimaryAction = addToPlayer;
        } else {
            in.onPrimaryAction = [practice = options.onPractice, tune] { return practice(tune); };
        }
        if (playerMode) in.primaryLabel = l10n::tr(u"加入播放器");
    }
    // Also true when no action was passed at all, since it only rules out the other two.
    in.primaryIsPractice = !options.onReplaceVersion && !options.onAddToSet;
    // With a confirmer the primary button keeps the practice callback, so adding to the player
    // becomes an action of its own.
    if (confirmer && options.onPractice && !options.onReplaceVersion && !options.onAddToSet) {
        in.onAddToPlayer = addToPlayer;
    }
    if (confirmer && !options.onAddToSet) {
        // The sheet names the target, and the flag is turned into the main mode that the scene is
        // asked for.
        in.confirmLeave = [&state](bool toPlayer) {
            return state.scene().requestPlaybackScene(toPlayer ? state::MainMode::player
                                                               : state::MainMode::practice);
        };
    }
    const TuneInfoOpener& opener = tuneInfoOpener();
    if (opener && hasTuneInfo(state, infoGroup)) {
        // The version publishers are written under the catalogue's own setting ids.
        const std::optional<QString> settingId =
            versionInfo ? infoVersion->catalogSettingId() : std::nullopt;
        // The opener's own result is replaced by false once its future has completed. Group and
        // setting id are copied, so the callback does not depend on this coroutine's locals.
        in.onTuneInfo = [opener, &state, infoGroup, settingId](QWidget* sheet) -> QFuture<bool> {
            return opener(sheet, state, infoGroup, settingId).then([] { return false; });
        };
    }

    // showPreviewSheet() is called while the argument is evaluated, so the sheet is already open
    // when finishPreview() begins to wait.
    co_await finishPreview(session, widgets::showPreviewSheet(context, std::move(in)));
}

concurrency::UiTask<void> runSetPreview(QPointer<QWidget> context, state::AppState& state,
                                        set_builder::TradSet set,
                                        std::optional<QString> catalogSetId,
                                        std::function<QFuture<void>()> addAction) {
    if (state.previews().previewing) {
        co_await state.previews().stopPreview();
        if (gone(context)) co_return;
    }
    // `set` is moved from here, so the lines below read `session->set`.
    auto session = std::make_shared<Session>(state, std::move(set));
    session->autoRepair = state.playback().autoRepair();
    // Created before the load is followed, so the continuation has an object to fill. The sheet
    // receives the same pointer and starts with boundaries that are not filled in yet.
    session->tuneBoundaries = std::make_shared<widgets::PreviewFractions>();
    std::weak_ptr<Session> weak = session;
    // The weak pointer keeps a slow load from prolonging the session.
    QFuture<score::SharedScoreDocument>(session->documentFuture())
        .then(context, [weak](QFuture<score::SharedScoreDocument> loaded) {
            score::SharedScoreDocument document;
            try {
                if (loaded.resultCount() > 0) document = loaded.result();
            } catch (...) {
                return;  // the score area shows the failure
            }
            const auto alive = weak.lock();
            // After disposal `tuneBoundaries` is null, so the flags are tested before it is used.
            if (!alive || alive->closed || alive->disposed || !document) return;
            alive->document = document;
            alive->tuneBoundaries->setValues(document->tuneBoundaryProgressFor(alive->set));
        });

    QStringList titles;
    for (const set_builder::SetEntry& entry : session->set.entries()) titles.append(l10n::AppLocalizations::current().tuneTitle(entry.tune()));
    // Three tunes at a pulse of 112.4 give the count text for 3, then "112 BPM", then the three
    // titles joined with slashes.
    const QString subtitle =
        l10n::AppLocalizations::current().tuneCount(static_cast<int>(session->set.entries().size())) +
        QStringLiteral(" · ") + QString::number(std::lround(session->set.sessionPulseBpm())) +
        QStringLiteral(" BPM · ") + titles.join(QStringLiteral(" / "));

    widgets::PreviewSheetInputs in = commonInputs(session);
    in.title = session->set.name();
    in.details = subtitle;
    in.onPrimaryAction = std::move(addAction);
    in.primaryLabel = l10n::tr(u"加入组曲列表");
    in.primaryIsPractice = false;
    in.catalogSetHeader = true;
    in.catalogSetId = std::move(catalogSetId);
    in.progressBoundaries = session->tuneBoundaries;

    co_await finishPreview(session, widgets::showPreviewSheet(context, std::move(in)));
}

}  // namespace

// The coroutine takes the tune, the options and a guarded pointer to the widget by value, because
// the caller's reference may end before the sheet closes. `state` stays a reference and has to
// remain valid.
QFuture<void> showTuneScorePreview(QWidget* context, state::AppState& state, const Tune& tune,
                                   TunePreviewOptions options) {
    return runTunePreview(context, state, tune, std::move(options)).future();
}

// The set is copied into the coroutine for the same reason, so the caller may change or drop its
// own while the preview is open.
QFuture<void> showSetScorePreview(QWidget* context, state::AppState& state,
                                  const set_builder::TradSet& set,
                                  std::optional<QString> catalogSetId,
                                  std::function<QFuture<void>()> addAction) {
    return runSetPreview(context, state, set, std::move(catalogSetId), std::move(addAction))
        .future();
}

}  // namespace reelvane::library
