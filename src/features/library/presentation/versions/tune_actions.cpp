/*
 * Builds the action menu of a tune version and carries out the chosen entry. Each action runs as a
 * coroutine that holds its TuneActions in a QPointer, since the page and the object it owns can be
 * destroyed during a wait. The coroutines take their arguments by value, so the copies live in the
 * coroutine frame, and they test the pointer again before using it after a wait. A menu choice
 * goes from its string to an Action, through a scene request when playback is involved, and on to
 * the method for that action; short results reach the user through notify.
 */
#include "features/library/presentation/versions/tune_actions.h"

#include <QWidget>

#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/playback/main_mode.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/notice_host.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/library/presentation/tune_info/tune_info_dialog.h"
#include "features/library/presentation/versions/rating_dialog.h"

namespace reelvane::library {
namespace {

using playback::MainMode;
using Self = QPointer<TuneActions>;

constexpr int kItemHeight = 48;
/// A set holds at most this many tunes.
constexpr std::size_t kSetLimit = 9;

// These are functions rather than constants so that the translation is looked up at each use.
QString addedToEditingText() { return l10n::tr(u"已加入正在编辑的组曲"); }
QString setLimitText() { return l10n::tr(u"一个组曲最多9首曲子"); }
QString untitledSetText() { return l10n::tr(u"未命名组曲"); }
QString addedToPlayerText() { return l10n::tr(u"已加入播放器"); }

// The object and its page are tested separately because each is held by its own QPointer. Call
// this after a wait and before anything that needs the page, such as a sheet or a notice.
bool shown(const Self& self) { return self != nullptr && self->page() != nullptr; }

// `value` serves twice: it is the key that actionOf must recognise, and it ends the object name,
// as in "tune-action-rating". Pass `text` untranslated, as it is translated here.
widgets::MenuEntry<QString> item(const QString& value, QStringView text) {
    widgets::MenuEntry<QString> entry;
    entry.value = value;
    entry.text = l10n::tr(text);
    entry.height = kItemHeight;
    entry.objectName = QStringLiteral("tune-action-") + value;
    return entry;
}

// The scene is requested first, so a refusal leaves a running preview and the current page
// untouched. The preview is stopped before practice begins, and the practice page is opened before
// the tune is loaded into it. `state` is a reference taken before the first wait, so later steps
// reach it without going through `self`.
concurrency::UiTask<void> runStartPractice(Self self, Tune tune) {
    state::AppState& state = self->state();
    const bool granted = co_await state.scene().requestPlaybackScene(MainMode::practice);
    if (!granted || self == nullptr) co_return;
    if (state.previews().previewing) co_await state.previews().stopPreview();
    if (!shown(self)) co_return;
    self->openPractice();
    co_await state.practice().practiceTune(tune);
}

concurrency::UiTask<void> runAddToEditingSet(Self self, std::vector<Tune> tunes) {
    const int added = co_await self->state().setEditing().addTunesToActiveSetEditor(tunes);
    if (!shown(self)) co_return;
    // Any count above zero reports success, even one smaller than the number of tunes passed in;
    // only zero shows the limit text.
    self->notify(added > 0 ? addedToEditingText() : setLimitText());
}

// `tunes` must not be empty, because the draft takes its session defaults from the rhythm of the
// first tune; runAddToSet returns early on an empty list. Tunes beyond kSetLimit are left out, so
// twelve tunes give a draft of the first nine.
concurrency::UiTask<void> runNewSet(Self self, std::vector<Tune> tunes) {
    state::AppState& state = self->state();
    std::vector<set_builder::SetEntry> entries;
    for (std::size_t i = 0; i < tunes.size() && i < kSetLimit; ++i) {
        entries.push_back(state::SavedCollections::newSetEntry(tunes[i]));
    }
    const set_builder::TradSet draft =
        state.settings()
            .newSessionDefaultsForRhythm(tunes.front().rhythm())
            .copyWith({.name = untitledSetText(), .entries = std::move(entries)});
    const std::optional<set_builder::SetEditResult> result =
        co_await self->sheets().editSet(self->page(), state, draft);
    // Nothing has been saved up to here. Dismissing the editor, losing the page or choosing to
    // browse the library all end without storing the draft.
    if (!result || !shown(self) || result->browseLibrary()) co_return;
    // Saving comes before the player step, because the player is given the identifier that saving
    // returns.
    const QString identifier = state.collections().saveSetValue(result->set());
    if (result->addToPlayer()) {
        co_await state.player().addSavedSetToPlayer(identifier, {.openPlayer = true});
        co_return;
    }
    self->notify(l10n::AppLocalizations::current().addedAndSavedSet());
}

// The picker answers one string that is either a marker or the identifier of a saved set, so both
// markers must be ruled out before it is used as an identifier. The hooks are tested before each
// call because calling an empty std::function throws std::bad_function_call.
concurrency::UiTask<void> runAddToSet(Self self, std::vector<Tune> tunes) {
    if (tunes.empty()) co_return;
    if (!self->sheets().pickSet) throw StateError("The set picker is not part of this build");
    const std::optional<QString> picked =
        co_await self->sheets().pickSet(self->page(), self->state());
    if (!picked || !shown(self)) co_return;
    if (*picked == CollectionSheets::kEditingSet) {
        co_await self->addToEditingSet(tunes);
        co_return;
    }
    if (*picked == CollectionSheets::kNewSet) {
        if (!self->sheets().editSet) throw StateError("The set editor is not part of this build");
        co_await runNewSet(self, tunes);
        co_return;
    }
    if (self->state().collections().addTunesToSavedSet(*picked, tunes)) {
        self->notify(l10n::AppLocalizations::current().addedTuneVersions(
            static_cast<int>(tunes.size())));
    } else {
        self->showSetLimit();
    }
}

concurrency::UiTask<void> runEditRating(Self self, Tune tune) {
    state::AppState& state = self->state();
    const int previous = state.library().ratingFor(tune);
    const int selected = co_await showRatingDialog(self->page(), tune.title(), previous);
    // An unchanged rating is not written back, which also covers a dialog closed without a choice.
    // If the page went away while the dialog was open, the selection is dropped.
    if (self == nullptr || selected == previous) co_return;
    state.favorites().setTuneRating(tune, selected);
}

enum class Action { none, exportMp3, add, rating, practice, playerNow, playerAdd };

// The strings must match those given to item in tuneActionItems. An unknown value becomes none,
// which asks for no scene and does nothing.
Action actionOf(const QString& value) {
    if (value == u"export-mp3") return Action::exportMp3;
    if (value == u"add") return Action::add;
    if (value == u"rating") return Action::rating;
    if (value == u"practice") return Action::practice;
    if (value == u"player-now") return Action::playerNow;
    if (value == u"player-add") return Action::playerAdd;
    return Action::none;
}

// The tune is added only after the mode change has completed. The lambda copies `tune` because the
// caller's reference may be gone by then, and unwrap flattens the nested future so that the result
// completes when the tune has been added, not merely when the mode has changed.
QFuture<void> playNow(state::AppState& state, const Tune& tune) {
    state::PlaybackScene& scene = state.scene();
    return scene.setMainMode(MainMode::player).then(&state, [&state, tune] {
        state.settings().setScorePreferences({.page = 2});
        return state.player().addTuneToPlayer(tune, {.playNow = true});
    }).unwrap();
}

// The export sheet takes a set, so the single tune is wrapped in one, and the final false tells
// the sheet that it is not a real set.
QFuture<void> exportTune(TuneActions& actions, const Tune& tune) {
    if (!actions.sheets().showMusicExport) {
        throw StateError("The music export sheet is not part of this build");
    }
    return actions.sheets().showMusicExport(
        actions.page(), actions.state(), actions.state().collections().singleTuneForExport(tune),
        false);
}

concurrency::UiTask<void> runHandleTuneAction(Self self, Tune tune, Action action) {
    state::AppState& state = self->state();
    // Only the playback actions ask for a scene, and a refusal ends them silently. Export, add and
    // rating go straight to the page check.
    if (action == Action::practice || action == Action::playerNow ||
        action == Action::playerAdd) {
        const MainMode mode = action == Action::practice ? MainMode::practice : MainMode::player;
        const bool granted = co_await state.scene().requestPlaybackScene(mode);
        if (!granted) co_return;
    }
    if (!shown(self)) co_return;
    switch (action) {
        case Action::exportMp3:
            co_await exportTune(*self, tune);
            break;
        case Action::add:
            co_await self->addToSet(std::vector<Tune>(1, tune));
            break;
        case Action::rating:
            co_await self->editRating(tune);
            break;
        case Action::practice:
            co_await self->startPractice(tune);
            break;
        case Action::playerNow:
            co_await playNow(state, tune);
            break;
        case Action::playerAdd:
            co_await state.player().addTuneToPlayer(tune);
            // Adding to the player is a wait of its own, so the earlier check no longer holds and
            // must be repeated before the notice.
            if (shown(self)) self->notify(addedToPlayerText());
            break;
        case Action::none:
            break;
    }
}

}  // namespace

TuneActions::TuneActions(state::AppState& state, QWidget* page,
                         std::function<void()> onOpenPractice, CollectionSheets sheets)
    : QObject(page),
      state_(state),
      page_(page),
      onOpenPractice_(std::move(onOpenPractice)),
      sheets_(std::move(sheets)) {}

// Without a confirmer the player entries and the practice entry exclude each other, so the menu
// offers only what fits the current mode. The rating entry has no condition, so the menu is never
// empty.
std::vector<widgets::MenuEntry<QString>> TuneActions::tuneActionItems() const {
    const bool confirmer = static_cast<bool>(state_.scene().playbackSceneConfirmer);
    const bool player = state_.practice().mainMode == MainMode::player;
    std::vector<widgets::MenuEntry<QString>> items;
    if (confirmer || player) {
        items.push_back(item(QStringLiteral("player-now"), u"立即播放"));
        items.push_back(item(QStringLiteral("player-add"), u"加入播放器"));
    }
    if (confirmer || !player) items.push_back(item(QStringLiteral("practice"), u"开始练习"));
    if (sheets_.pickSet) items.push_back(item(QStringLiteral("add"), u"加入组曲"));
    if (sheets_.showMusicExport) items.push_back(item(QStringLiteral("export-mp3"), u"导出"));
    items.push_back(item(QStringLiteral("rating"), u"修改评分"));
    return items;
}

// The string is resolved before the coroutine starts, so `value` need not outlive this call, while
// `tune` is copied into the coroutine.
QFuture<void> TuneActions::handleTuneAction(const Tune& tune, const QString& value) {
    return runHandleTuneAction(Self(this), tune, actionOf(value));
}

QFuture<void> TuneActions::startPractice(const Tune& tune) {
    return runStartPractice(Self(this), tune);
}

QFuture<void> TuneActions::addToSet(const std::vector<Tune>& tunes) {
    return runAddToSet(Self(this), tunes);
}

QFuture<void> TuneActions::addToEditingSet(const std::vector<Tune>& tunes) {
    return runAddToEditingSet(Self(this), tunes);
}

// This notice stays for five seconds, unlike the same text from runAddToEditingSet, which uses the
// default of three.
void TuneActions::showSetLimit() { notify(setLimitText(), true); }

QFuture<void> TuneActions::editRating(const Tune& tune) { return runEditRating(Self(this), tune); }

QFuture<void> TuneActions::showPreviewDialog(const Tune& tune,
                                             std::function<void()> beforePractice) {
    TunePreviewOptions options;
    Self self(this);
    // Whether the preview offers adding to a set is decided once, when it opens, by the presence
    // of an editing session at that moment.
    if (state_.setEditing().activeSetEditingSession) {
        options.onAddToSet = [self](const Tune& chosen) -> QFuture<void> {
            if (self == nullptr) return QtFuture::makeReadyFuture();
            return self->addToEditingSet({chosen});
        };
    }
    options.onPractice = [self, beforePractice](const Tune& chosen) -> QFuture<void> {
        // This runs before the check of `self`, so the caller's step, such as closing the versions
        // sheet, happens even when this object is already gone.
        if (beforePractice) beforePractice();
        if (self == nullptr) return QtFuture::makeReadyFuture();
        return self->startPractice(chosen);
    };
    return showTuneScorePreview(page_, state_, tune, std::move(options));
}

QFuture<void> TuneActions::openVersionsFromInfo(const TuneGroup& group) {
    const TuneInfoOpener& opener = tuneInfoOpener();
    if (!opener || page_ == nullptr) return QtFuture::makeReadyFuture();
    return opener(page_, state_, group, std::nullopt);
}

// Without a notice host for the page the text is dropped silently, so callers must not rely on the
// notice having been seen.
void TuneActions::notify(const QString& text, bool fiveSeconds) {
    widgets::NoticeHost* host = widgets::NoticeHost::of(page_);
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = text;
    notice.duration = fiveSeconds ? widgets::NoticeDuration::fiveSeconds
                                  : widgets::NoticeDuration::threeSeconds;
    host->show(std::move(notice));
}

void TuneActions::openPractice() const {
    if (onOpenPractice_) onOpenPractice_();
}

}  // namespace reelvane::library
