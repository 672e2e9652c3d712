/*
 * Watches a window's drag and drop events through an event filter and picks out the share files.
 * The same selection decides whether a drag is accepted and what a drop delivers, so the two
 * agree.
 */
#include "app/share_file_drop.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace reelvane::app {

QStringList droppedShareFiles(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // Only the name is checked, in any case: "A.REELVANE" passes and "a.txt" is skipped, so a
        // mixed drop still opens its share files.
        if (path.endsWith(QLatin1String(".reelvane"), Qt::CaseInsensitive))
            paths.append(QFileInfo(path).absoluteFilePath());
    }
    return paths;
}

// The window becomes the parent and so destroys this filter with itself; `open` must not be empty.
ShareFileDrop::ShareFileDrop(QWidget* window, std::function<void(const QStringList&)> open)
    : QObject(window), open_(std::move(open)) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool ShareFileDrop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData() != nullptr && !droppedShareFiles(*drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths =
            drop->mimeData() != nullptr ? droppedShareFiles(*drop->mimeData()) : QStringList();
        if (!paths.isEmpty()) {
            drop->acceptProposedAction();
            open_(paths);
            return true;
        }
    }
    // Drags and drops without a share file go on to the window as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace reelvane::app
