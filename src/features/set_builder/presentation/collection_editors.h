// The collection sheets other features open: the set and play-list pickers, the set contents
// sheet, the version picker of a set entry and the question that ends a running practice
// before a set or play list it uses is edited, and the set and play-list editors.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

#include "features/library/domain/tune.h"
#include "features/set_builder/domain/list_edit_result.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/set_edit_result.h"
#include "features/set_builder/domain/set_entry.h"

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::set_builder {

/// The set picker's answer for the set of the active editing session.
inline constexpr QStringView kEditingSetChoice = u"__editing__";
/// The pickers' answer for a new set or play list.
inline constexpr QStringView kNewChoice = u"__new__";

/// How the set picker asks. The add-tunes form (`pickSet`) offers a new set and respects the
/// practice lock; the play-list editor's form ticks several sets and hands each to `onPicked`.
struct SetPickerOptions {
    /// Shows the new-set row and checks the practice lock.
    bool offerNew = true;
    /// Offers the multiple-choice mode.
    bool allowMultiple = false;
    /// The most sets that can be ticked at once; none: no limit.
    std::optional<int> maxChoices;
    /// When set, each chosen identifier goes here and the picker stays open (a confirmed
    /// multiple choice closes it without a result); when empty, the picker closes with the
    /// chosen identifier.
    std::function<void(const QString& id)> onPicked;
};

/// The set picker in the given form: "__editing__", "__new__", a saved set's identifier, or
/// none when dismissed (always none with `onPicked`).
QFuture<std::optional<QString>> showSetPicker(QWidget* context, state::AppState& state,
                                              SetPickerOptions options);

/// The set picker's add-tunes form: the caller adds its tunes to the active editing session
/// ("__editing__"), opens the set editor on a new set of them ("__new__") or adds them to the
/// saved set whose identifier comes back.
QFuture<std::optional<QString>> pickSet(QWidget* context, state::AppState& state);

/// The play-list picker: "__new__", a saved play list's identifier, or none when dismissed.
QFuture<std::optional<QString>> pickList(QWidget* context, state::AppState& state);

/// Starts practising one tune of the contents sheet (given the sheet as context).
using TunePracticeAction = std::function<QFuture<void>(QWidget* sheet, const library::Tune& tune)>;
/// Practises the whole set or adds it to the player (given the sheet as context).
using SetAction = std::function<QFuture<void>(QWidget* sheet, const SavedTradSet& set)>;

/// The contents of a saved set, following the state while open: practise or add the set to
/// the player through `setAction` (after the scene switch was granted), preview a tune and
/// practise it through `tunePractice`, change an entry's catalogue version. Completes once the
/// sheet closed.
QFuture<void> showSetContentsSheet(QWidget* context, const SavedTradSet& set,
                                   TunePracticeAction tunePractice, SetAction setAction,
                                   state::AppState& state);

/// Another catalogue version for the entry's tune, or none: a one-version tune gets a short
/// explanation, any other tune the versions sheet.
QFuture<std::optional<library::Tune>> pickSetEntryVersion(QWidget* context, const SetEntry& entry,
                                                          state::AppState& state);

/// True when editing may go ahead: at once when the running practice uses neither the set nor
/// the play list; else after the user agreed to end the practice and it ended. `title` is the
/// dialog's source text (default "编辑组曲", or "编辑播单" with a play list).
QFuture<bool> confirmEndPracticeForCollectionEditing(
    QWidget* context, state::AppState& state, const std::optional<QString>& setId,
    const std::optional<QString>& listId = std::nullopt,
    const std::optional<QString>& title = std::nullopt);

/// The set editor on `set`: saved under `identifier` (none for a set not saved yet);
/// `original` is the set an editing session began with (given when a session resumes), which
/// a stored draft is matched against instead of `set`. A set the running practice uses is
/// refused with a 5 s notice and none. Otherwise completes with what the editor closes with
/// (the caller saves it and acts on its flags), or none when the sheet was dismissed; the
/// editor itself never stores the set, only its draft.
QFuture<std::optional<SetEditResult>> editSet(QWidget* context, state::AppState& state,
                                              TradSet set,
                                              std::optional<QString> identifier = std::nullopt,
                                              std::optional<TradSet> original = std::nullopt);

/// The play-list editor on `list`: a saved list, none for a new one, or an unsaved record
/// with an empty identifier that prefills the name and the sets. A list the running practice
/// uses is refused with a 5 s notice and none. Completes with the name and sets to store, or
/// none when dismissed or closed to practise from a set's contents (the edits stay a draft).
QFuture<std::optional<ListEditResult>> editList(QWidget* context, state::AppState& state,
                                                std::optional<SavedTradList> list = std::nullopt);

}  // namespace reelvane::set_builder
