// The sheet that summarises a decoded share file before the user agrees to import it.
#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>

#include "features/sharing/domain/reelvane_import_plan.h"

class QLabel;
class QPushButton;

namespace reelvane::imports {

/// The sheet's content: title, the package's name (two lines at most), the set and tune counts,
/// how its tunes meet the library, and Cancel and Import side by side. Return imports.
class ImportPreviewSheet : public QWidget {
    Q_OBJECT

public:
    /// `answer` receives true for Import, false for Cancel.
    ImportPreviewSheet(const sharing::ReelVaneImportPlan& plan, std::function<void(bool)> answer,
                       QWidget* parent = nullptr);

    QLabel* nameLabel() const { return name_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* importButton() const { return import_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Shows the package's name in at most two lines, the second cut off with an ellipsis.
    void elideName();

    QString fullName_;
    QLabel* name_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* import_ = nullptr;
    std::function<void(bool)> answer_;
};

/// Opens the import preview of `plan` on the route stack of `parent`'s window. True only when
/// the user pressed Import; Cancel, Escape, the close button, a drag or a press outside give
/// false. Throws StateError when no route stack encloses `parent`.
QFuture<bool> showReelVaneImportPreview(QWidget* parent, const sharing::ReelVaneImportPlan& plan);

}  // namespace reelvane::imports
