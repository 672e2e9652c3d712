// Share files dropped on the main window: they take the route of files opened while the program
// runs.
#pragma once

#include <QMimeData>
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

namespace reelvane::app {

/// The local ".reelvane" files among dropped `data`, as absolute paths.
QStringList droppedShareFiles(const QMimeData& data);

/// Accepts drags of ".reelvane" files onto `window` and hands the dropped paths to `open`.
class ShareFileDrop : public QObject {
    Q_OBJECT

public:
    ShareFileDrop(QWidget* window, std::function<void(const QStringList&)> open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QStringList&)> open_;
};

}  // namespace reelvane::app
