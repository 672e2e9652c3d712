// The play-list editor: a name and up to twenty saved sets in order. Like the set editor it
// never stores the list; it closes with a `ListEditResult` and keeps an autosaved draft.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/widgets/routes/route_handle.h"
#include "features/set_builder/presentation/editors/editor_parts.h"
#include "features/set_builder/domain/list_edit_result.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
class PopupMenuButtonBase;
class ReorderableRows;
}  // namespace reelvane::widgets

namespace reelvane::set_builder {

class TappableRow;

/// What the list editor's route closes with.
struct ListEditorOutcome {
    std::optional<ListEditResult> result;
};

class ListEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxSets = 20;
    static constexpr int kRowHeight = 62;
    static constexpr std::chrono::milliseconds kDraftDelay{250};

    ListEditor(state::AppState& state, std::optional<SavedTradList> list,
               widgets::RouteHandle<ListEditorOutcome> handle, QWidget* parent = nullptr);
    /// A pending draft save is written at once.
    ~ListEditor() override;

    const QStringList& ids() const { return ids_; }
    bool restored() const { return restored_; }
    bool reordering() const { return reordering_; }
    int selectedIndex() const { return selected_; }
    bool draftSavePending() const { return draftSave_.pending(); }

    void reorder(int from, int to);
    void remove(int index);
    /// Appends a set while there are fewer than twenty rows.
    void append(const QString& id);
    void setReordering(bool on);
    void select(int index);
    /// Save: the identifiers of existing sets, in order; nothing when none exists.
    QFuture<void> finish();
    /// The add button: the set picker in its list form.
    QFuture<void> addSets();
    /// The row's set contents, with practice that closes the editor and keeps the draft.
    QFuture<void> showSetContents(int index);
    bool shown() const;
    /// Closes `sheet` (the set contents) and the editor after practice started from it, and
    /// keeps the edits as the stored draft; then asks for the practice page.
    QFuture<void> closeForPractice(QWidget* sheet);

    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* reorderButton() const { return reorderButton_; }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend concurrency::UiTask<void> runListFinish(QPointer<ListEditor> self);
    friend concurrency::UiTask<void> runCloseForPractice(QPointer<ListEditor> self,
                                                        QPointer<QWidget> sheet);

    std::optional<SavedTradSet> savedSet(const QString& id) const;
    void applyUntitledName();
    void rebuild();
    void retranslate();
    void closeWith(std::optional<ListEditResult> result);

    state::AppState& state_;
    std::optional<SavedTradList> list_;
    widgets::RouteHandle<ListEditorOutcome> handle_;
    QStringList ids_;
    std::vector<std::uint64_t> itemKeys_;
    std::uint64_t nextKey_ = 1;
    EditorDraftAutosave draftSave_;
    bool restored_ = false;
    bool reordering_ = false;
    int selected_ = 0;
    /// A row is drawn selected only once the user chose one (a tap, its menu, a drag, an
    /// addition): until then the selection is only where the keys start.
    bool selectionShown_ = false;
    bool showsSelected(int index) const { return selectionShown_ && index == selected_; }

    QLabel* title_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLabel* restoredNote_ = nullptr;
    QPushButton* reorderButton_ = nullptr;
    QWidget* rowsColumn_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    widgets::ReorderableRows* reorderRows_ = nullptr;
    std::vector<TappableRow*> rows_;
    std::vector<widgets::PopupMenuButtonBase*> menus_;
    QString rowsSignature_;
    QPushButton* add_ = nullptr;
    QPushButton* save_ = nullptr;
};

/// The list editor in the shared editor sheet, without the practice-lock check (see
/// `editList`).
QFuture<std::optional<ListEditResult>> showListEditor(QWidget* context, state::AppState& state,
                                                      std::optional<SavedTradList> list);

}  // namespace reelvane::set_builder

Q_DECLARE_METATYPE(reelvane::set_builder::ListEditorOutcome)
