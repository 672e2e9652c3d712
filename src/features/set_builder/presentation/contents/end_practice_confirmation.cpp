/*
 * Decides whether a set or play list may be edited while a practice might be using it. An item
 * that is not locked passes at once; otherwise the user is asked, and a yes ends the practice
 * before the answer goes back to the caller.
 */
#include "features/set_builder/presentation/contents/end_practice_confirmation.h"

#include <QPointer>
#include <QWidget>

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collection_editors.h"

namespace reelvane::set_builder {

namespace {

// The arguments are held by value because the coroutine can outlive the caller's; `state` is a
// reference and has to outlive the whole flow.
concurrency::UiTask<bool> runConfirmEnd(QPointer<QWidget> context, state::AppState& state,
                                        std::optional<QString> setId,
                                        std::optional<QString> listId,
                                        std::optional<QString> title) {
    const bool setLocked = setId && state.practice().isPracticeSetLocked(*setId);
    const bool listLocked = listId && state.practice().isPracticeListLocked(*listId);
    if (!setLocked && !listLocked) co_return true;
    if (context == nullptr) co_return false;
    // A given title wins; otherwise a play-list identifier decides the heading, even when a set
    // identifier is present too.
    const QString heading =
        title ? l10n::tr(*title) : listId ? l10n::tr(u"编辑播单") : l10n::tr(u"编辑组曲");
    const bool yes = co_await askToEndPracticeForEditing(context, heading);
    // The widget may have been destroyed while the question was open, in which case the practice
    // is left running.
    if (!yes || context == nullptr) co_return false;
    // The result is that of ending the practice, not of the question alone.
    const bool ended = co_await state.practice().endPracticeForCollectionEditing(setId, listId);
    co_return ended;
}

}  // namespace

QFuture<bool> askToEndPracticeForEditing(QWidget* context, const QString& title) {
    CollectionQuestion question;
    question.title = title;
    question.message =
        l10n::tr(u"此项目仍用于当前练习。结束本次练习后可编辑，已保存的组曲和播单将保留。");
    question.confirm = l10n::tr(u"结束练习并编辑");
    question.confirmKey = QStringLiteral("end-practice-and-edit");
    question.cancelKey = QStringLiteral("cancel-practice-edit");
    return askCollectionQuestion(context, question);
}

QFuture<bool> confirmEndPracticeForCollectionEditing(QWidget* context, state::AppState& state,
                                                     const std::optional<QString>& setId,
                                                     const std::optional<QString>& listId,
                                                     const std::optional<QString>& title) {
    return runConfirmEnd(QPointer<QWidget>(context), state, setId, listId, title);
}

}  // namespace reelvane::set_builder
