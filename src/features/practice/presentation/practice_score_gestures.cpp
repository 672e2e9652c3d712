// The practice score's gestures and the loop menu.
#include "features/practice/presentation/practice_score_gestures.h"

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_menu_surface.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/menus/menu_row_button.h"
#include "core/widgets/routes/option_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "features/practice/presentation/current_score_page.h"
#include "features/practice/presentation/practice_future_log.h"
#include "features/score/domain/score_document.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace reelvane::practice {

using playback::PlaybackStatus;
using score::ScoreLoopAction;
using score::ScoreLoopSelection;

namespace {

/// Measure starts closer than this are the same measure.
constexpr double kQuarterTolerance = 0.001;

/// The index of the loop measure that starts at `quarter`; none when no measure does.
std::optional<int> measureIndexAt(const std::vector<score::ScoreLoopMeasure>& measures,
                                  double quarter) {
    // The first match wins. Quarter 8.0004 finds a measure that starts at 8, while 8.002 finds
    // none there.
    for (std::size_t i = 0; i < measures.size(); ++i) {
        if (std::abs(measures[i].startQuarter - quarter) < kQuarterTolerance)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

// The coroutine behind seekAndContinue. The page comes as a guarded pointer and the document as a
// shared one, because either could go while it is suspended; the state is a plain reference and
// has to outlive the wait.
concurrency::UiTask<void> runSeekAndContinue(QPointer<CurrentScorePage> page,
                                             state::AppState& state,
                                             std::shared_ptr<const score::ScoreDocument> document,
                                             double quarter) {
    // Without a score of some length there is no place to go, so the task finishes at once and
    // playback is left alone.
    if (!document || document->totalQuarters() <= 0) co_return;
    state::PlaybackPort& port = state.playback();
    const int quarterBpm =
        static_cast<int>(std::lround(state.practice().practiceSet.baseQuarterBpm()));
    // Worked out before the first wait, but used only by the branch that seeks in a running take;
    // the other branches pass the quarter itself.
    const double progress = port.progressForScoreQuarter(quarterBpm, quarter);
    // Set before the first wait, so the page can show the target while the request is still
    // running. The matching reset stands after the try block.
    if (page) page->setPendingQuarter(quarter);
    // The start is where the first event's measure begins, which need not be quarter 0; a score
    // without events falls back to 0.
    const double firstMeasure =
        document->events().empty() ? 0.0 : document->events().front().measureStartQuarter;
    const bool atStart = quarter <= firstMeasure + kQuarterTolerance;

    std::exception_ptr failure;
    try {
        // Awaited futures are named: temporaries inside a co_await expression are not safe
        // with every compiler.
        const PlaybackStatus status = port.status();
        if (atStart && state.settings().practiceCountInBars > 0) {
            // A new take from the top, with its count-in, whatever plays now.
            const QFuture<void> started =
                state.practice().playCurrentSet({.countIn = true, .startQuarter = quarter});
            co_await started;
        } else if (status != PlaybackStatus::playing && status != PlaybackStatus::paused) {
            // With count-in bars set, a start from the top was taken by the branch above. So
            // countIn is true here only when the setting holds no bars, and false for a place
            // further on.
            const QFuture<void> started =
                state.practice().playCurrentSet({.countIn = atStart, .startQuarter = quarter});
            co_await started;
        } else {
            state.scene().armPracticeFullscreen();
            const QFuture<void> sought = port.seek(progress);
            co_await sought;
            // The status is read again because it may have changed during the seek. A take that is
            // still paused is resumed with 0 count-in bars; a playing one simply goes on.
            if (port.status() == PlaybackStatus::paused) {
                const QFuture<void> resumed = port.resume(0);
                co_await resumed;
            }
        }
    } catch (...) {
        // The failure is kept, not thrown on from here, so the pending quarter is cleared on this
        // path too.
        failure = std::current_exception();
    }
    // The page may have gone during a wait, so the guard is tested again before it is used.
    if (page) page->setPendingQuarter(std::nullopt);
    // Thrown after the cleanup, the failure ends up in the future the caller holds.
    if (failure) std::rethrow_exception(failure);
}

// The coroutine behind showLoopMenu. It fixes the session revision, the measures, the index and
// the selection before the sheet opens, waits for the choice, and applies it only if the world
// those values describe still stands.
concurrency::UiTask<void> runLoopMenu(QPointer<CurrentScorePage> page, state::AppState& state,
                                      std::shared_ptr<const score::ScoreDocument> document,
                                      double quarter) {
    if (!page || !document) co_return;
    // Remembered so that a choice made for one practice session is not written into another that
    // began while the sheet was open.
    const int revision = state.practice().practiceSessionRevision;
    const score::ScoreLoopMeasures measures = ScoreLoopSelection::measuresFor(*document);
    if (!measures) co_return;
    const std::optional<int> index = measureIndexAt(*measures, quarter);
    // The quarter has to be the start of a measure; a place inside one opens no menu.
    if (!index) co_return;
    // This is a copy, not a reference: the rows are built from it and the action is applied to it,
    // so the result fits what the user saw.
    const ScoreLoopSelection selection = state.practice().practiceLoopSelection;

    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("score-loop-menu");
    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [selection, measure = *index](widgets::RouteHandle<int> handle) -> QWidget* {
        return new LoopMenuBody(selection, measure, [handle](ScoreLoopAction action) {
            // The action travels through the route as a plain number and is cast back after the
            // wait; a dismissed sheet delivers no number.
            handle.pop(static_cast<int>(action));
        });
    };
    const QString title = l10n::tr(u"选段循环");
    const QFuture<std::optional<int>> closed =
        widgets::showOptionSheet<int>(page.data(), title, builder, options);
    const std::optional<int> chosen = co_await closed;
    // A dismissed sheet, a page that went, or a session that changed meanwhile: nothing.
    if (!chosen || !page || state.practice().practiceSessionRevision != revision) co_return;
    // The index counts into these measures, so the selection and the measures are handed over
    // together.
    state.practice().setPracticeLoopSelection(
        selection.apply(static_cast<ScoreLoopAction>(*chosen), *index), *measures);
}

}  // namespace

PracticeScoreGestures::PracticeScoreGestures(CurrentScorePage& page, state::AppState& state)
    : page_(&page), state_(state) {}

QFuture<void> PracticeScoreGestures::seekAndContinue(
    std::shared_ptr<const score::ScoreDocument> document, double quarter) {
    // The coroutine gets its own copies of the page guard and the document, so once started it
    // does not need this object any more.
    return runSeekAndContinue(page_, state_, std::move(document), quarter);
}

bool PracticeScoreGestures::loopMenuAllowed() const {
    if (state_.previews().previewing || state_.player().playerActive) return false;
    const state::PlaybackPort& port = state_.playback();
    const PlaybackStatus status = port.status();
    // A paused or idle controller passes. The count-in is asked for separately, since the status
    // alone need not reveal it.
    return status != PlaybackStatus::loading && status != PlaybackStatus::playing &&
           !port.isCountingIn();
}

QFuture<void> PracticeScoreGestures::showLoopMenu(
    std::shared_ptr<const score::ScoreDocument> document, double quarter) {
    // Tested here as well as when the context menu is built, because playback can start while that
    // menu is open. The ready future lets callers treat a refusal like a finished menu.
    if (!loopMenuAllowed()) return QtFuture::makeReadyFuture();
    return runLoopMenu(page_, state_, std::move(document), quarter);
}

void PracticeScoreGestures::showContextMenu(std::shared_ptr<const score::ScoreDocument> document,
                                            std::optional<double> quarter, QPoint globalPos) {
    if (!page_ || !document) return;
    widgets::RouteStack* stack = widgets::RouteStack::of(page_);
    // The menu is shown as a route, so without a stack to push it on there is nothing to do.
    if (stack == nullptr) return;
    const score::ScoreLoopMeasures measures = ScoreLoopSelection::measuresFor(*document);
    // Both rows act on a measure, and the fallback below reads the first one, so an empty list has
    // to stop here.
    if (!measures || measures->empty()) return;
    double at = 0.0;
    // A given quarter counts only if a measure starts there; otherwise it is treated as if none
    // had been given.
    if (quarter && measureIndexAt(*measures, *quarter)) {
        at = *quarter;
    } else {
        // The measure that holds the shown position.
        const double shown = page_->shownQuarter();
        // Starting from the first measure gives an answer even for a position before it. With
        // measures at 0, 4 and 8 and position 5.5 shown, the loop takes 0 and 4, stops at 8 and
        // leaves 4. It relies on ascending order.
        at = measures->front().startQuarter;
        for (const score::ScoreLoopMeasure& measure : *measures) {
            if (measure.startQuarter > shown + kQuarterTolerance) break;
            at = measure.startQuarter;
        }
    }

    // The order is part of the contract: the handler below reads a chosen 0 as play and another
    // valid value as the loop menu.
    const std::vector<widgets::detail::PopupEntryView> entries = {
        {l10n::tr(u"播放"), std::nullopt, true, std::nullopt,
         QStringLiteral("practice-score-menu-play"), {}, false},
        {l10n::tr(u"选段循环"), std::nullopt, loopMenuAllowed(), std::nullopt,
         QStringLiteral("practice-score-menu-loop"), {}, false},
    };
    std::vector<widgets::MenuRow> rows = widgets::detail::popupRows(page_, entries, true);
    const theme::TextStyle label = theme::AppTheme::of(page_).text().labelLarge;
    double widest = 0;
    for (const widgets::MenuRow& row : rows)
        widest = std::max(widest, widgets::AppMenuSurface::textWidth(row.text, label));
    // The widest label plus 40, rounded up: 90.3 gives 131. The upper bound is the window width
    // less 24 but at least 112, because std::clamp needs an upper bound that is not below the
    // lower one; a window 100 wide still gives 112.
    const int width = std::clamp(static_cast<int>(std::ceil(widest + 40)), 112,
                                 std::max(112, stack->window()->width() - 24));
    // The first row lies at the pointer, focused, so Return plays at once.
    const QRect anchor(stack->window()->mapFromGlobal(globalPos), QSize(1, rows.front().height));
    auto* route = new widgets::MenuRoute(std::move(rows), anchor, width, 0,
                                         widgets::AppMenuSurface::color(page_));
    QPointer<CurrentScorePage> page = page_;
    // The callback uses this object, which the page owns, so a page that still exists stands for
    // both. That is why the guard is tested before anything else; an invalid value means the menu
    // closed without a choice.
    stack->push(route).then([this, page, document, at](const QVariant& chosen) {
        if (!page || !chosen.isValid()) return;
        if (chosen.toInt() == 0) {
            followPracticeFuture(page, seekAndContinue(document, at), QStringLiteral("seek"));
        } else {
            // The loop menu's own check runs again inside this call, and a failure of either
            // request ends as a log line.
            followPracticeFuture(page, showLoopMenu(document, at), QStringLiteral("loop menu"));
        }
    });
}

QString PracticeScoreGestures::actionKey(ScoreLoopAction action) {
    // There is no default case, so the compiler can warn when an action is added without a key.
    // The return after the switch covers values outside the enum.
    switch (action) {
    case ScoreLoopAction::start:
        return QStringLiteral("score-loop-start");
    case ScoreLoopAction::resetStart:
        return QStringLiteral("score-loop-resetStart");
    case ScoreLoopAction::end:
        return QStringLiteral("score-loop-end");
    case ScoreLoopAction::resetEnd:
        return QStringLiteral("score-loop-resetEnd");
    case ScoreLoopAction::cancelStart:
        return QStringLiteral("score-loop-cancelStart");
    case ScoreLoopAction::cancel:
        return QStringLiteral("score-loop-cancel");
    }
    return {};
}

// Gives the untranslated source text; the caller passes it through l10n::tr. The selection is
// needed because one action reads differently once both ends are set.
QStringView PracticeScoreGestures::actionLabel(ScoreLoopAction action,
                                               const ScoreLoopSelection& selection) {
    switch (action) {
    case ScoreLoopAction::start:
        return u"循环起点";
    case ScoreLoopAction::resetStart:
        return selection.start() && selection.end() ? u"重设头部" : u"重设起点";
    case ScoreLoopAction::end:
        return u"循环终点";
    case ScoreLoopAction::resetEnd:
        return u"重设尾部";
    case ScoreLoopAction::cancelStart:
        return u"取消起点";
    case ScoreLoopAction::cancel:
        return u"取消循环";
    }
    return {};
}

// Builds one row for each action the selection offers at this measure. The body does not change
// the selection itself: a click only reports the action through the callback.
LoopMenuBody::LoopMenuBody(const ScoreLoopSelection& selection, int measure,
                           std::function<void(ScoreLoopAction)> choose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("score-loop-menu-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool first = true;
    // Two questions are asked of the selection: actionsAt decides which rows exist, permits
    // decides which of them can be used. An action can therefore be listed but disabled.
    for (const ScoreLoopAction action : selection.actionsAt(measure)) {
        // A divider goes before each row except the first, so three rows get two dividers and none
        // hangs at an edge.
        if (!first)
            column->addWidget(widgets::menuRowDivider(this, QStringLiteral("score-loop-divider")));
        first = false;
        auto* row = new widgets::MenuRowButton(
            l10n::tr(PracticeScoreGestures::actionLabel(action, selection)), this);
        // The loop menu's rows: 52 high, their labels at 17 px.
        row->setRowHeight(52);
        row->setLabelSize(17, 400);
        row->setObjectName(PracticeScoreGestures::actionKey(action));
        row->setEnabled(selection.permits(action, measure));
        // The callback and the action are captured by value, since the click comes long after the
        // loop variable and the parameter are gone.
        connect(row, &QAbstractButton::clicked, this, [choose, action] { choose(action); });
        column->addWidget(row);
    }
    // The note helps while a loop is being chosen; beside a loop that already spans its
    // measures it would contradict what the score shows.
    if (selection.start() && selection.end()) {
        // The early return skips the end of the constructor, so the size policy set there has to
        // be set here as well.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        return;
    }
    auto* note = new QLabel(l10n::tr(u"至少选择两小节"), this);
    note->setObjectName(QStringLiteral("score-loop-note"));
    note->setWordWrap(true);
    theme::TextStyle noteStyle = theme::AppTheme::of(this).text().bodyMedium;
    noteStyle.size = 14;
    note->setFont(noteStyle.font());
    note->setContentsMargins(16, 10, 16, 4);
    // The palette is copied, changed in one role and set back, so the label's other colours stay
    // as they were.
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText,
                         QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurfaceVariant));
    note->setPalette(notePalette);
    column->addWidget(note);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Focus is given here and not in the constructor, as the rows can take it properly once the body
// is being shown.
void LoopMenuBody::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first enabled row takes the focus, so the keys work at once.
    if (isAncestorOf(QApplication::focusWidget())) return;
    // The rows are direct children, found in child order, so the topmost usable one is taken.
    // Disabled rows are passed over; if none is enabled, the focus stays where it was.
    for (QAbstractButton* row : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        if (row->isEnabled()) {
            row->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void LoopMenuBody::keyPressEvent(QKeyEvent* event) {
    // The row navigation sees the key first; what it does not use goes on to the default handling.
    if (!widgets::moveMenuRowFocus(this, event)) QWidget::keyPressEvent(event);
}

}  // namespace reelvane::practice
