#include "core/widgets/routes/route.h"

#include "core/widgets/routes/route_stack.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace reelvane::widgets {
namespace {

bool& animationsFlag() {
    static bool value = true;
    return value;
}

}  // namespace

Route::Route(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

Route::~Route() {
    // A route deleted while still open completes with none rather than leave its caller waiting.
    if (promiseStarted_ && !promise_.future().isFinished()) {
        promise_.addResult(QVariant());
        promise_.finish();
    }
}

bool Route::isActive() const { return stack_ != nullptr && stack_->isActive(this); }

void Route::finish(const QVariant& value) {
    if (stack_ != nullptr) stack_->pop(this, value);
}

void Route::setBackHandler(std::function<bool()> handler) { backHandler_ = std::move(handler); }

void Route::offerBack() {
    if (backHandler_ && !backHandler_()) return;
    finish();
}

void Route::setAnimationsEnabled(bool enabled) { animationsFlag() = enabled; }
bool Route::animationsEnabled() { return animationsFlag(); }

QList<QWidget*> Route::focusChain() const {
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(this)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) == 0 || w->focusProxy() != nullptr) continue;
        if (!chain.contains(w)) chain.append(w);
    }
    return chain;
}

void Route::focusFirst() {
    // Content that focused a widget of its own as it was shown (the first choice of a list)
    // keeps it.
    if (QWidget* chosen = focusWidget();
        chosen != nullptr && chosen != this && isAncestorOf(chosen) && chosen->isEnabled() &&
        chosen->isVisibleTo(this)) {
        if (!chosen->hasFocus()) chosen->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget*> chain = focusChain();
    if (chain.isEmpty()) {
        setFocus(Qt::OtherFocusReason);
    } else {
        chain.first()->setFocus(Qt::OtherFocusReason);
    }
}

bool Route::focusNextPrevChild(bool next) {
    // Tab stays inside the route: it cycles over the route's own focusable widgets.
    const QList<QWidget*> chain = focusChain();
    if (chain.isEmpty()) {
        setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    const qsizetype current = chain.indexOf(QApplication::focusWidget());
    qsizetype target = 0;
    if (current < 0) {
        target = next ? 0 : chain.size() - 1;
    } else {
        target = (current + (next ? 1 : chain.size() - 1)) % chain.size();
    }
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Route::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (stack_ != nullptr) stack_->back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Route::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Presses that a child left unhandled bubble up here; only the route's own area is barrier.
    if (childAt(event->position().toPoint()) == nullptr) emit barrierPressed();
}

}  // namespace reelvane::widgets
