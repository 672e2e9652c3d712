#include "core/widgets/notices/plain_text_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace reelvane::widgets {

void copyWithoutBreakMarks(QLabel* label) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (label == nullptr || clipboard == nullptr) return;
    QObject::connect(clipboard, &QClipboard::dataChanged, label, [label, clipboard] {
        constexpr QChar kBreakMark(0x200B);
        if (!label->hasSelectedText()) return;
        QString copied = clipboard->text();
        // Only this label's own copy is rewritten; the rewrite itself has no mark left.
        if (!copied.contains(kBreakMark) || copied != label->selectedText()) return;
        clipboard->setText(copied.remove(kBreakMark));
    });
}

}  // namespace reelvane::widgets
