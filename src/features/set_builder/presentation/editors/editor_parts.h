// What the set and play-list editors share: the add and save buttons at their foot, the note
// of a restored draft, and the draft's autosave.
#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "core/concurrency/timer_source.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace reelvane::set_builder {

/// The editors' foot: the outlined add button and the filled save button, equally wide,
/// named `<prefix>-add` and `<prefix>-save`. Their texts are the editor's.
struct EditorFooter {
    QPushButton* add = nullptr;
    QPushButton* save = nullptr;
};
EditorFooter addEditorFooter(QWidget* editor, QVBoxLayout* column, const QString& prefix,
                             std::function<void()> onAdd, std::function<void()> onSave);

/// The 12 px note that the last unsaved draft came back, named `key`, shown when `restored`.
/// Its text is set by `retranslateRestoredNote`.
QLabel* addRestoredDraftNote(QWidget* editor, QVBoxLayout* column, const QString& key,
                             bool restored);
void retranslateRestoredNote(QLabel* note);

/// An editor's autosaved draft: `write` runs `delay` after the last change. Owned by the
/// editor whose state `write` reads; the editor's destructor calls `flush`, so a pending draft
/// is written when the sheet goes.
class EditorDraftAutosave {
public:
    using Write = std::function<QFuture<void>()>;

    EditorDraftAutosave(concurrency::TimerSource& timers, std::chrono::milliseconds delay,
                        Write write);

    /// (Re)starts the delay.
    void schedule();
    /// Drops a pending write.
    void cancel() { timer_.reset(); }
    bool pending() const { return timer_ && timer_->isActive(); }
    /// Writes a pending draft at once; nothing when none is pending.
    void flush();
    /// Drops a pending write and writes now.
    QFuture<void> writeNow();

private:
    concurrency::TimerSource& timers_;
    std::chrono::milliseconds delay_;
    Write write_;
    std::unique_ptr<concurrency::Timer> timer_;
};

}  // namespace reelvane::set_builder
