/*
 * Carries out what the user picks for a saved set or play list on the collections page: practise,
 * play, edit, share, export, add to a list or delete. The page methods wrap the page in a guarded
 * pointer and start a coroutine, which takes its arguments by value so they outlive the call. A
 * row action first selects its row, then a dispatcher compares the menu value and runs the
 * matching flow. Since the page can be destroyed during a wait, flows test the pointer before they
 * use the page again, and they reach the collections, practice and player through the application
 * state.
 */
#include "features/set_builder/presentation/collections/collection_actions.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>

#include <functional>

#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/foundation/write_failure.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/channel_errors.h"
#include "core/playback/main_mode.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/export/presentation/music_export_sheet.h"
#include "features/imports/services/share_file_bridge.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "features/sharing/data/share_encoder.h"

namespace reelvane::set_builder {

using playback::MainMode;

namespace {

using ActionPage = QPointer<SetBuilderPage>;

constexpr int kActionItemHeight = 48;

// Builds one menu row. The value is what the row dispatchers later compare, so it must match their
// strings exactly; the text is a source string translated here, and the key becomes the row's
// object name.
widgets::MenuEntry<QString> actionItem(const QString& value, QStringView text, const QString& key) {
    widgets::MenuEntry<QString> entry;
    entry.value = value;
    entry.text = l10n::tr(text);
    entry.height = kActionItemHeight;
    entry.objectName = key;
    return entry;
}

// Hands back a copy, so the caller's set does not depend on the saved vector staying unchanged. An
// identifier with no saved set gives none.
std::optional<SavedTradSet> findSavedSet(state::AppState& state, const QString& id) {
    for (const SavedTradSet& saved : state.collections().savedSets) {
        if (saved.id() == id) return saved;
    }
    return std::nullopt;
}

}  // namespace

// The whole trimmed text must be a number: " 42 " gives 42, while "1.2", "7b" or an empty text
// gives 0.
int shareBuildNumber(const platform::PackageInfo& info) {
    bool ok = false;
    const int build = info.buildNumber.trimmed().toInt(&ok);
    return ok ? build : 0;
}

void showPracticePage(state::AppState& state) { state.settings().setScorePreferences({.page = 2}); }

QFuture<void> queueSavedSet(state::AppState& state, const QString& id, bool openPlayer,
                            bool playNow) {
    return state.player().addSavedSetToPlayer(id, {.openPlayer = openPlayer, .playNow = playNow});
}

QFuture<void> playTuneNow(state::AppState& state, const library::Tune& tune) {
    return state.player().addTuneToPlayer(tune, {.playNow = true});
}

// The name and entries are replaced and everything else comes from the defaults, which is how a
// new set picks up the session settings.
TradSet untitledSet(const TradSet& defaults, std::vector<SetEntry> entries) {
    return defaults.copyWith({.name = l10n::tr(u"未命名组曲"), .entries = std::move(entries)});
}

// Rows appear in the order they are pushed. Each value is matched in runSetRowAction, except
// "edit", which has no branch of its own and reaches the editor through the final else.
std::vector<widgets::MenuEntry<QString>> SetBuilderPage::setActionItems() const {
    std::vector<widgets::MenuEntry<QString>> items{
        actionItem(QStringLiteral("practice"), u"开始练习", QStringLiteral("collection-practice-action")),
        actionItem(QStringLiteral("player-now"), u"立即播放", QStringLiteral("set-player-now-action")),
        actionItem(QStringLiteral("player"), u"加入播放器", QStringLiteral("set-player-action"))};
    // Without an editor the row is left out, because runOpenSet would throw a StateError when
    // chosen.
    if (sheets_.editSet) {
        items.push_back(actionItem(QStringLiteral("edit"), u"编辑组曲",
                             QStringLiteral("collection-edit-action")));
    }
    items.push_back(actionItem(QStringLiteral("add-list"), u"加入播单",
                         QStringLiteral("collection-add-list-action")));
    items.push_back(actionItem(QStringLiteral("export-mp3"), u"导出",
                         QStringLiteral("collection-export-mp3-action")));
    items.push_back(actionItem(QStringLiteral("share"), u"分享", QStringLiteral("set-share-action")));
    items.push_back(actionItem(QStringLiteral("delete"), u"删除", QStringLiteral("set-delete-action")));
    return items;
}

std::vector<widgets::MenuEntry<QString>> SetBuilderPage::listActionItems() const {
    std::vector<widgets::MenuEntry<QString>> items{
        actionItem(QStringLiteral("practice"), u"开始练习", QStringLiteral("collection-practice-action")),
        actionItem(QStringLiteral("player-now"), u"立即播放", QStringLiteral("list-player-now-action")),
        actionItem(QStringLiteral("player"), u"加入播放器", QStringLiteral("list-player-action"))};
    // Same condition as for sets: runOpenList throws when the page was given no list editor.
    if (sheets_.editList) {
        items.push_back(actionItem(QStringLiteral("edit"), u"编辑列表",
                             QStringLiteral("collection-edit-action")));
    }
    items.push_back(actionItem(QStringLiteral("share"), u"分享", QStringLiteral("list-share-action")));
    items.push_back(actionItem(QStringLiteral("delete"), u"删除", QStringLiteral("list-delete-action")));
    return items;
}

namespace {

// Edits a saved set, or a new one when none is given, then stores the result and acts on its
// flags. The steps depend on each other: running practice is ended first, the editor comes next,
// and saving comes before practice or queueing because both work from the stored identifier.
concurrency::UiTask<void> runOpenSet(ActionPage self, std::optional<SavedTradSet> set) {
    state::AppState& state = self->state();
    if (!self->sheets().editSet) throw StateError("The set editor is not part of this build");
    // Only a saved set can be in use by the practice, so a new one skips the question. A refusal
    // ends the flow before the editor opens.
    if (set && state.practice().isPracticeSetLocked(set->id())) {
        const bool go = co_await confirmEndPracticeForCollectionEditing(self, state, set->id());
        if (!go || self == nullptr) co_return;
    }
    const TradSet draft =
        set ? set->set() : untitledSet(state.settings().newSessionDefaults(), std::vector<SetEntry>());
    // None tells both the editor and the save below that the set has no stored record yet.
    const std::optional<QString> identifier =
        set ? std::optional<QString>(set->id()) : std::nullopt;
    const std::optional<SetEditResult> result =
        co_await self->sheets().editSet(self, state, draft, identifier);
    if (!result || self == nullptr) co_return;
    // Going to the library returns before the save, so nothing from this result is stored here.
    if (result->browseLibrary()) {
        self->browseLibrary();
        co_return;
    }
    // The returned identifier is used from here on, since a new set had none before this call.
    const QString id = state.collections().saveSetValue(result->set(), identifier);
    // Starting practice takes precedence: if both flags were set, the player branch would not run.
    // Neither branch touches the page, so the pointer needs no further test.
    if (result->startPractice()) {
        const bool ok = co_await state.practice().practiceSavedSet(id);
        if (ok) showPracticePage(state);
    } else if (result->addToPlayer()) {
        // Opens the player without playing at once, the reverse of the row's play-now action,
        // which passes false and true.
        co_await queueSavedSet(state, id, true, false);
    }
}

// Follows the same path as runOpenSet, with the list's identifier in the second slot of the
// practice question and no set identifier. Dismissing the editor stores nothing.
concurrency::UiTask<void> runOpenList(ActionPage self, std::optional<SavedTradList> list) {
    state::AppState& state = self->state();
    if (!self->sheets().editList) throw StateError("The play-list editor is not part of this build");
    if (list && state.practice().isPracticeListLocked(list->id())) {
        const bool go =
            co_await confirmEndPracticeForCollectionEditing(self, state, std::nullopt, list->id());
        if (!go || self == nullptr) co_return;
    }
    const std::optional<EditedList> result = co_await self->sheets().editList(self, state, list);
    if (!result || self == nullptr) co_return;
    // A given list is saved under its own identifier; none makes the save create a new record.
    const std::optional<QString> identifier =
        list ? std::optional<QString>(list->id()) : std::nullopt;
    state.collections().saveList(result->name, result->setIds, identifier);
}

// Asks for a play list and puts the set in it. The set is held by value because two waits, the
// picker and possibly the editor, lie between the call and its last use.
concurrency::UiTask<void> runAddSetToList(ActionPage self, SavedTradSet set) {
    state::AppState& state = self->state();
    const std::optional<QString> picked = co_await pickList(self, state);
    if (!picked || self == nullptr) co_return;
    // The new-list answer shares the string result with real identifiers, so it must be handled
    // before the value is used as one.
    if (*picked == kNewChoice) {
        if (!self->sheets().editList) {
            throw StateError("The play-list editor is not part of this build");
        }
        // The empty identifier marks an unsaved record: it only prefills the editor with a default
        // name and this one set. The save below passes no identifier either, so the list is stored
        // as new.
        const SavedTradList initial(QString(), l10n::tr(u"新建播单"), QStringList(set.id()));
        const std::optional<EditedList> result =
            co_await self->sheets().editList(self, state, initial);
        if (!result || self == nullptr) co_return;
        state.collections().saveList(result->name, result->setIds);
        self->notify(l10n::AppLocalizations::current().playlistCreated());
        co_return;
    }
    // A false result is reported as the limit of 20 sets, flagged by the second argument of the
    // notification; the list picked is otherwise confirmed with a short notice.
    if (state.collections().addSetToSavedList(*picked, set.id())) {
        self->notify(l10n::AppLocalizations::current().addedToPlaylist());
    } else {
        self->notify(l10n::tr(u"一个播单最多20个组曲"), true);
    }
}

// A function supplied with the page's sheets takes precedence over asking the platform, which lets
// the caller fix the version and build that a share file carries.
QFuture<platform::PackageInfo> packageInfoOf(const CollectionPageSheets& sheets) {
    return sheets.packageInfo ? sheets.packageInfo() : platform::PackageInfo::fromPlatform();
}

/// Encodes and hands on a share file; any failure reaches the caller.
concurrency::UiTask<void> runShare(ActionPage self, std::optional<SavedTradSet> set,
                                   std::optional<SavedTradList> list) {
    // Exactly one of set and list is given by the callers; the list's name is read without a test
    // whenever the set is none.
    state::AppState& state = self->state();
    std::vector<TradSet> sets;
    // A list stores only identifiers, so its sets are looked up here, before the first wait.
    // Identifiers with no saved set are skipped: a list of three with one missing set is encoded
    // with two, in list order.
    if (list) {
        for (const QString& id : list->setIds()) {
            if (const auto saved = findSavedSet(state, id)) sets.push_back(saved->set());
        }
    }
    const platform::PackageInfo info = co_await packageInfoOf(self->sheets());
    if (self == nullptr) co_return;
    const int build = shareBuildNumber(info);
    // Filled by the encoder with the tunes it could not include, and read only after the file was
    // handed on.
    sharing::ReelVaneShareEncoder::LeftOut leftOut;
    const std::string content =
        set ? sharing::ReelVaneShareEncoder::encodeSet(set->set(), build, info.version, &leftOut)
            : sharing::ReelVaneShareEncoder::encodeList(list->name(), sets, build, info.version,
                                                        &leftOut);
    // Encoding has already succeeded at this point, so a set that cannot be encoded reports that
    // error rather than the missing service.
    imports::ShareFileBridge* bridge = self->sheets().shareFiles;
    if (bridge == nullptr) throw StateError("This platform has no share service");
    const QString name = set ? set->set().name() : list->name();
    co_await bridge->share(QString::fromStdString(content), name);
    // Either there is nothing to report or the page that would show the notice is gone; the share
    // itself is finished in both cases.
    if (leftOut.empty() || self == nullptr) co_return;
    // The tunes whose score is missing stayed behind; the rest was shared.
    const l10n::AppLocalizations& texts = l10n::AppLocalizations::current();
    QStringList titles;
    for (const library::Tune& tune : leftOut) titles << texts.tuneTitle(tune);
    self->notify(texts.runtimeMessage(QStringLiteral("分享文件中未包含找不到曲谱的曲目:") +
                                      titles.join(QStringLiteral(", "))));
}

// Turns each failure of runShare into a flag and a text, then shows it once after the handlers.
// The std::exception handler must stay last, as it would otherwise take errors derived from it
// before their own handler could set a cause.
concurrency::UiTask<void> runGuardedShare(ActionPage self, std::optional<SavedTradSet> set,
                                          std::optional<SavedTradList> list) {
    bool failed = false;
    QString cause;
    try {
        co_await runShare(self, std::move(set), std::move(list));
    } catch (const platform::ChannelError& error) {
        failed = true;
        // A write the host could not make for a reason the user can act on says so: trying
        // again will not help until there is room.
        cause = files::hostWriteFailureMessage(error.message());
    } catch (const StateError& error) {
        // What stops the share (a name too long, no score to carry, a file the reader would
        // refuse) is told as it is: trying again cannot help.
        failed = true;
        cause = QString::fromUtf8(error.what());
        qWarning().noquote() << "ReelVane share failed:" << cause;
    } catch (const std::exception& error) {
        // The cause stays empty here: the detail goes to the log, and the page is told only that
        // sharing failed.
        failed = true;
        qWarning().noquote() << "ReelVane share failed:" << error.what();
    }
    // If the page went away during the share, the failure is not shown.
    if (failed && self != nullptr) self->showShareFailure(cause);
}

// Works out what the deletion does to the play lists, asks, ends a practice that uses the set, and
// only then deletes. A refusal, a practice that did not end or a destroyed page stops the flow
// with the set still saved.
concurrency::UiTask<void> runDeleteSet(ActionPage self, SavedTradSet set) {
    state::AppState& state = self->state();
    const QString id = set.id();
    // This one reading chooses the dialog's wording and decides below whether a practice has to be
    // ended.
    const bool locked = state.practice().isPracticeSetLocked(id);
    const auto& sets = state.collections().savedSets;
    // Says whether a set still has something to play. An identifier with no saved set counts as
    // empty, the same as a set without entries. It reads the live vector by reference, so it is
    // called only before the first wait.
    const auto hasEntries = [&sets](const QString& setId) {
        for (const SavedTradSet& saved : sets) {
            if (saved.id() == setId) return !saved.set().entries().empty();
        }
        return false;
    };
    // Counts the lists that hold this set, and among them those left with nothing to play.
    // Deleting A with lists [A, B], [A] and [A, C], where B has entries and C has none: all three
    // use A, so usedIn is 3; only B keeps its list alive, so emptied is 2. Lists without A are
    // skipped and count in neither.
    int usedIn = 0;
    int emptied = 0;
    for (const SavedTradList& list : state.collections().savedLists) {
        if (!list.setIds().contains(id)) continue;
        ++usedIn;
        bool keeps = false;
        for (const QString& other : list.setIds()) {
            if (other != id && hasEntries(other)) keeps = true;
        }
        if (!keeps) ++emptied;
    }
    const QString message =
        l10n::AppLocalizations::current().confirmDeleteSet(set.set().name(), emptied, usedIn);
    const bool ok = co_await self->confirmDelete(locked, message, l10n::tr(u"删除组曲"));
    if (!ok || self == nullptr) co_return;
    // The practice is ended before its set is removed, so it does not go on with a deleted set. If
    // it did not end, the set stays.
    if (locked) {
        const bool ended = co_await state.practice().endPracticeForCollectionEditing(id, std::nullopt);
        if (!ended || self == nullptr) co_return;
    }
    // The selection goes first, so the page does not keep a selected identifier whose set has been
    // removed.
    self->clearSelection(CollectionKind::set);
    state.collections().deleteSavedSet(id);
}

// Keeps the order of runDeleteSet: ask, end the practice if it uses the list, clear the selection,
// delete. The message needs only the list's name, so nothing is counted.
concurrency::UiTask<void> runDeleteList(ActionPage self, SavedTradList list) {
    state::AppState& state = self->state();
    const QString id = list.id();
    const bool locked = state.practice().isPracticeListLocked(id);
    const QString message = l10n::AppLocalizations::current().confirmDeletePlaylist(list.name());
    const bool ok = co_await self->confirmDelete(locked, message, l10n::tr(u"删除播单"));
    if (!ok || self == nullptr) co_return;
    if (locked) {
        const bool ended = co_await state.practice().endPracticeForCollectionEditing(std::nullopt, id);
        if (!ended || self == nullptr) co_return;
    }
    self->clearSelection(CollectionKind::list);
    state.collections().deleteSavedList(id);
}

/// What a row's practice and player actions act on: a saved set or a saved play list.
struct PlaybackSubject {
    /// Practises it; whether anything could be practised.
    std::function<QFuture<bool>(state::AppState&)> practise;
    /// Adds it to the player queue; `playNow` plays it at once.
    std::function<QFuture<void>(state::AppState&, bool playNow)> addToPlayer;
    /// Opens its editor (when nothing could be practised).
    std::function<void(SetBuilderPage*)> edit;
};

// Practice and player calls capture just the identifier and so act on the set as stored when they
// run; the edit call keeps the full copy, because openSet takes the set itself. Its future is
// discarded, as the caller does not wait for the editor.
PlaybackSubject playbackSubject(const SavedTradSet& set) {
    const QString id = set.id();
    return {
        [id](state::AppState& state) { return state.practice().practiceSavedSet(id); },
        [id](state::AppState& state, bool playNow) {
            // Playing at once passes both options explicitly, with the player left unopened; plain
            // adding relies on the call's defaults.
            return playNow ? queueSavedSet(state, id, false, true)
                           : state.player().addSavedSetToPlayer(id);
        },
        [set](SetBuilderPage* page) { (void)page->openSet(set); },
    };
}

// The list counterpart, giving the same three callbacks so that runPlaybackAction need not know
// which kind it was handed.
PlaybackSubject playbackSubject(const SavedTradList& list) {
    const QString id = list.id();
    return {
        [id](state::AppState& state) { return state.practice().practiceSavedList(id); },
        [id](state::AppState& state, bool playNow) {
            return playNow ? state.player().addSavedListToPlayer(id, true)
                           : state.player().addSavedListToPlayer(id);
        },
        [list](SetBuilderPage* page) { (void)page->openList(list); },
    };
}

// These are the values runPlaybackAction understands. Both row dispatchers test this first, since
// any other value that matches no branch opens the editor.
bool isPlaybackAction(const QString& value) {
    return value == u"practice" || value == u"player-now" || value == u"player";
}

/// "practice", "player-now" or "player" on `subject`, once the scene it needs is granted.
concurrency::UiTask<void> runPlaybackAction(ActionPage self, PlaybackSubject subject,
                                            QString value) {
    state::AppState& state = self->state();
    // Only "practice" asks for the practice scene; both player values ask for the player's.
    const MainMode mode = value == u"practice" ? MainMode::practice : MainMode::player;
    // The request comes before any practice or queue change, so a refusal leaves both as they
    // were.
    const bool granted = co_await state.scene().requestPlaybackScene(mode);
    if (!granted || self == nullptr) co_return;
    if (value == u"practice") {
        const bool ok = co_await subject.practise(state);
        if (self == nullptr) co_return;
        if (ok) {
            showPracticePage(state);
        } else {
            // The callback may run after this coroutine has ended, so it owns copies of the
            // guarded pointer and the edit function, and tests the pointer again when called.
            // Capturing the coroutine's locals by reference would leave it dangling.
            ActionPage page = self;
            std::function<void(SetBuilderPage*)> edit = subject.edit;
            self->showNothingToPractice([page, edit] {
                if (page != nullptr) edit(page);
            });
        }
    } else if (value == u"player-now") {
        // The mode and score page are switched before the subject is queued, so the player scene
        // is already set when playback is requested. The page is not used after these waits, only
        // the state.
        co_await state.scene().setMainMode(MainMode::player);
        showPracticePage(state);
        co_await subject.addToPlayer(state, true);
    } else {
        // Adding without playing leaves the main mode and the score page unchanged in this branch.
        co_await subject.addToPlayer(state, false);
    }
}

// Playback values go to the shared path and return; the rest are matched one by one. The final
// else takes "edit" and every unmatched value, so a new menu row needs its own branch or it opens
// the editor.
concurrency::UiTask<void> runSetRowAction(ActionPage self, SavedTradSet set, QString value) {
    if (isPlaybackAction(value)) {
        co_await runPlaybackAction(self, playbackSubject(set), value);
        co_return;
    }
    state::AppState& state = self->state();
    if (value == u"export-mp3") {
        co_await exports::showMusicExport(self, state, set.set(), true);
    } else if (value == u"add-list") {
        // Calls back through the page's own methods, each of which makes a fresh guarded pointer
        // for its flow.
        co_await self->addSetToList(set);
    } else if (value == u"delete") {
        co_await self->deleteSet(set);
    } else if (value == u"share") {
        co_await self->shareSet(set);
    } else {
        co_await self->openSet(set);
    }
}

// Lists have no export or add-to-list branch, matching the rows of listActionItems; the final else
// again opens the editor.
concurrency::UiTask<void> runListRowAction(ActionPage self, SavedTradList list, QString value) {
    if (isPlaybackAction(value)) {
        co_await runPlaybackAction(self, playbackSubject(list), value);
        co_return;
    }
    if (value == u"delete") {
        co_await self->deleteList(list);
    } else if (value == u"share") {
        co_await self->shareList(list);
    } else {
        co_await self->openList(list);
    }
}

}  // namespace

// The reference is copied into the coroutine's by-value parameter, so the caller's set may go away
// while the editor is still open.
QFuture<void> SetBuilderPage::openSet(const std::optional<SavedTradSet>& set) {
    return runOpenSet(ActionPage(this), set);
}

QFuture<void> SetBuilderPage::openList(const std::optional<SavedTradList>& list) {
    return runOpenList(ActionPage(this), list);
}

// Selecting comes first, so the row stays selected even when the action is later refused or
// dismissed.
QFuture<void> SetBuilderPage::handleSetAction(const SavedTradSet& set, const QString& value) {
    select(CollectionKind::set, set.id());
    return runSetRowAction(ActionPage(this), set, value);
}

QFuture<void> SetBuilderPage::handleListAction(const SavedTradList& list, const QString& value) {
    select(CollectionKind::list, list.id());
    return runListRowAction(ActionPage(this), list, value);
}

QFuture<void> SetBuilderPage::addSetToList(const SavedTradSet& set) {
    return runAddSetToList(ActionPage(this), set);
}

QFuture<void> SetBuilderPage::deleteSet(const SavedTradSet& set) {
    return runDeleteSet(ActionPage(this), set);
}

QFuture<void> SetBuilderPage::deleteList(const SavedTradList& list) {
    return runDeleteList(ActionPage(this), list);
}

// The two share methods fill opposite slots of the same coroutine, which keeps its rule of exactly
// one subject.
QFuture<void> SetBuilderPage::shareSet(const SavedTradSet& set) {
    return runGuardedShare(ActionPage(this), set, std::nullopt);
}

QFuture<void> SetBuilderPage::shareList(const SavedTradList& list) {
    return runGuardedShare(ActionPage(this), std::nullopt, list);
}

// Shared by both deletions; it only asks, and the caller ends the practice and deletes. The result
// is true solely when the confirm button finished the route.
QFuture<bool> SetBuilderPage::confirmDelete(bool locked, const QString& message,
                                            const QString& title) {
    widgets::RouteStack* stack = widgets::RouteStack::of(this);
    if (stack == nullptr) throw StateError("No route stack encloses the collections page");
    QString text = message;
    // When a practice uses the item, the warning is appended after a blank line and the confirm
    // button below names both effects, so one yes covers ending the practice and deleting.
    if (locked) {
        text += QStringLiteral("\n\n") +
                l10n::tr(u"此项目仍用于当前练习。确认后将结束本次练习并删除此项目。");
    }
    auto* body = new QLabel(text);
    body->setObjectName(QStringLiteral("collection-delete-message"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    body->setFont(theme::AppTheme::of(this).text().bodyMedium.font());
    auto* route = new widgets::DialogRoute(title, body);
    route->setObjectName(QStringLiteral("collection-delete-dialog"));
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(false); })
        ->setObjectName(QStringLiteral("cancel-collection-delete"));
    QPushButton* confirm =
        route->addAction(locked ? l10n::tr(u"结束练习并删除") : l10n::tr(u"删除"),
                         theme::ButtonVariant::filled, [route] { route->finish(true); });
    confirm->setObjectName(QStringLiteral("confirm-collection-delete"));
    // The confirm button takes the theme's error colours in place of the usual filled ones, with
    // the matching foreground so its label stays legible.
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    theme::AppStyle::setButtonBackground(confirm, QColor::fromRgba(scheme.error));
    theme::AppStyle::setButtonForeground(confirm, QColor::fromRgba(scheme.onError));
    // A route closed without a value yields false, so dismissing the dialog never deletes.
    return stack->push(route).then(
        [](const QVariant& value) { return value.isValid() && value.toBool(); });
}

}  // namespace reelvane::set_builder
