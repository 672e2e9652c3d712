// The sheet in which the player corrects the ABC text of a score they imported: saved in place,
// or as a new version when a saved set uses the score, so saved sets keep what they were built
// from.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "core/widgets/routes/route_handle.h"
#include "features/library/domain/tune.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace reelvane::state {
class AppState;
}

namespace reelvane::imports {

/// One field with the whole ABC text. Leaving is refused while saving or while the text differs
/// from the stored one; a refused leave asks through the close dialog (save, discard, cancel).
class ImportedAbcEditor : public QWidget {
    Q_OBJECT

public:
    /// `state` outlives the sheet; `handle` closes it (a null route in the gallery).
    ImportedAbcEditor(state::AppState& state, library::Tune tune,
                      widgets::RouteHandle<bool> handle, QWidget* parent = nullptr);

    /// The text differs from the tune's ABC (exact comparison).
    bool dirty() const;
    /// A saved set holds the tune: a save adds a new version.
    bool mustSaveCopy() const;
    bool saving() const { return saving_; }
    bool closeDialogOpen() const { return closeDialogOpen_; }
    const std::optional<QString>& error() const { return error_; }

    /// Closes at once when clean, else asks through the close dialog (once at a time).
    void close();
    /// Stores the text (nothing while saving).
    void save();
    /// Whether the sheet may be left at once; when not, runs `close()`.
    bool allowLeave();

    QPlainTextEdit* source() const { return source_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void dismissKeyboard();
    /// Texts and enabled states from the state of the sheet.
    void refresh();

    state::AppState& state_;
    library::Tune tune_;
    widgets::RouteHandle<bool> handle_;
    bool saving_ = false;
    bool closeDialogOpen_ = false;
    std::optional<QString> error_;

    QLabel* heading_ = nullptr;
    QToolButton* hideKeyboard_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QLabel* copyNote_ = nullptr;
    QPlainTextEdit* source_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace reelvane::imports
