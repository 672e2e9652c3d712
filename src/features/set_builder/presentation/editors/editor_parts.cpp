/*
 * Builds the footer and draft note that the editors place in their own column, and runs the
 * delayed writing of drafts. The autosave holds at most one timer: each schedule replaces it,
 * while cancel, flush and writeNow clear it.
 */
#include "features/set_builder/presentation/editors/editor_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_style.h"
#include "core/widgets/controls/app_icon_view.h"

namespace reelvane::set_builder {

EditorFooter addEditorFooter(QWidget* editor, QVBoxLayout* column, const QString& prefix,
                             std::function<void()> onAdd, std::function<void()> onSave) {
    EditorFooter footer;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    footer.add = new QPushButton(editor);
    footer.add->setObjectName(prefix + QStringLiteral("-add"));
    theme::AppStyle::setButtonVariant(footer.add, theme::ButtonVariant::outlined);
    widgets::setThemedIcon(footer.add, theme::AppIcon::add, widgets::IconInk::onSurface, 18);
    // The editor is the connection's context, so the callback is disconnected when the editor is
    // destroyed.
    QObject::connect(footer.add, &QPushButton::clicked, editor, std::move(onAdd));
    footer.save = new QPushButton(editor);
    footer.save->setObjectName(prefix + QStringLiteral("-save"));
    theme::AppStyle::setButtonVariant(footer.save, theme::ButtonVariant::filled);
    QObject::connect(footer.save, &QPushButton::clicked, editor, std::move(onSave));
    buttons->addWidget(footer.add, 1);
    buttons->addWidget(footer.save, 1);
    column->addLayout(buttons);
    return footer;
}

QLabel* addRestoredDraftNote(QWidget* editor, QVBoxLayout* column, const QString& key,
                             bool restored) {
    auto* note = new QLabel(editor);
    note->setObjectName(key);
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    // Only visibility depends on the flag; the label is created either way, so
    // retranslateRestoredNote has one to fill.
    note->setVisible(restored);
    column->addWidget(note);
    return note;
}

void retranslateRestoredNote(QLabel* note) { note->setText(l10n::tr(u"已恢复上次未保存的草稿")); }

EditorDraftAutosave::EditorDraftAutosave(concurrency::TimerSource& timers,
                                         std::chrono::milliseconds delay, Write write)
    : timers_(timers), delay_(delay), write_(std::move(write)) {}

// Replacing the timer restarts the wait, so a burst of changes gives one write. With a delay of
// 500 ms, changes at 0 and 300 ms lead to a single write at 800 ms.
void EditorDraftAutosave::schedule() {
    // The timer is this object's, so the call never outlives it or the editor owning it.
    timer_ = timers_.startSingleShot(delay_, [this] { (void)write_(); });
}

void EditorDraftAutosave::flush() {
    // The write's future is not awaited, so flush returns without waiting for it to finish.
    if (pending()) (void)writeNow();
    timer_.reset();
}

QFuture<void> EditorDraftAutosave::writeNow() {
    // Cleared before writing, so the scheduled write doesn't follow and repeat this one.
    timer_.reset();
    return write_();
}

}  // namespace reelvane::set_builder
