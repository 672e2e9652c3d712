// The set and play-list editors' entry points.
#include <QFuture>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/notice_host.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/editors/list_editor.h"
#include "features/set_builder/presentation/editors/set_editor.h"

namespace reelvane::set_builder {

namespace {

/// The 5 s notice that a collection the running practice uses stays as it is.
void showLockedNotice(QWidget* context) {
    // With no notice host around the context the message is dropped, but the callers still refuse
    // the edit.
    widgets::NoticeHost* host = widgets::NoticeHost::of(context);
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = l10n::tr(u"当前练习中的组曲或播单不能修改或删除。");
    notice.duration = widgets::NoticeDuration::fiveSeconds;
    host->show(std::move(notice));
}

}  // namespace

QFuture<std::optional<SetEditResult>> editSet(QWidget* context, state::AppState& state,
                                              TradSet set, std::optional<QString> identifier,
                                              std::optional<TradSet> original) {
    // A set without an identifier isn't checked against the running practice and goes straight to
    // the editor.
    if (identifier && state.practice().isPracticeSetLocked(*identifier)) {
        showLockedNotice(context);
        // An already finished future with an empty result, so a caller awaiting the edit carries
        // on at once without a change to apply.
        return QtFuture::makeReadyFuture(std::optional<SetEditResult>());
    }
    return showSetEditor(context, state, std::move(set), std::move(identifier),
                         std::move(original));
}

QFuture<std::optional<ListEditResult>> editList(QWidget* context, state::AppState& state,
                                                std::optional<SavedTradList> list) {
    // A list that is absent or has an empty id skips the lock check. The order matters: the list
    // must be known to exist before its id is read.
    if (list && !list->id().isEmpty() && state.practice().isPracticeListLocked(list->id())) {
        showLockedNotice(context);
        return QtFuture::makeReadyFuture(std::optional<ListEditResult>());
    }
    // The lock is tested only here, before opening; this function does not look at it again once
    // the editor is showing.
    return showListEditor(context, state, std::move(list));
}

}  // namespace reelvane::set_builder
