// The set editor: the sheet in which a set gets its name, tempo and up to nine entries. It
// never stores the set; it closes with a `SetEditResult` for the caller and keeps an autosaved
// draft meanwhile, so a dismissal or a quit loses nothing.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>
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
#include "features/set_builder/domain/set_edit_result.h"
#include "features/set_builder/domain/trad_set.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class QScrollArea;

namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
class BpmStepper;
class CollectionFrame;
class PopupMenuButtonBase;
class ReorderableRows;
}  // namespace reelvane::widgets

namespace reelvane::set_builder {

class EmptySetPanel;
class TappableRow;

/// What the editor's route closes with (a value the route can carry).
struct SetEditorOutcome {
    std::optional<SetEditResult> result;
};

/// The set editor's content. UI thread only.
class SetEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 62;
    static constexpr std::chrono::milliseconds kDraftDelay{250};

    /// `identifier`: the saved set's, none for a set not saved yet; `original`: the set an
    /// editing session began with, which the draft is matched against instead of `set`.
    SetEditor(state::AppState& state, TradSet set, std::optional<QString> identifier,
              std::optional<TradSet> original, widgets::RouteHandle<SetEditorOutcome> handle,
              QWidget* parent = nullptr);
    /// A pending draft save is written at once.
    ~SetEditor() override;

    const TradSet& base() const { return base_; }
    const TradSet& draft() const { return draft_; }
    /// The draft with the name to store: "未命名组曲" while the name follows the tunes.
    TradSet value() const;
    bool automaticName() const { return automaticName_; }
    /// The name field's hint: "未命名组曲" (translated) without entries, else the tunes' titles.
    QString nameHint() const;
    bool restored() const { return restored_; }
    bool reordering() const { return reordering_; }
    int selectedIndex() const { return selected_; }
    bool draftSavePending() const { return draftSave_.pending(); }
    /// The rhythm chosen on the empty-set panel.
    const std::optional<QString>& randomRhythm() const { return randomRhythm_; }
    void setRandomRhythm(const QString& rhythm);

    /// Moves the entry at `from` to `to` (its index after the move).
    void reorder(int from, int to);
    void removeEntry(int index);
    void changeEntry(int index, const SetEntry& entry);
    void setReordering(bool on);
    void select(int index);
    /// Runs an entry menu's action ("version", "repeats", "numbered", "transpose", "delete");
    /// nothing for an index that is no longer valid.
    QFuture<void> handleEntryAction(int index, const QString& action);
    /// Save: clears the draft, then closes with the set.
    QFuture<void> finish();
    /// Add tunes: hands the set to an editing session in the library and closes.
    QFuture<void> browseLibrary();
    /// The empty-set panel's start: a random set of the chosen rhythm, or the 5 s notice.
    QFuture<void> startRandomSet();
    /// Practising a tune from an entry's preview: practise it, clear the draft, close.
    QFuture<void> practiseFromPreview(const library::Tune& tune);

    /// Whether the route still stands on its stack.
    bool shown() const;
    /// The index of the entry that had `key` when it was asked, or none when it is gone.
    std::optional<int> indexOfKey(std::uint64_t key) const;
    std::uint64_t keyAt(int index) const { return entryKeys_[static_cast<std::size_t>(index)]; }

    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* reorderButton() const { return reorderButton_; }
    EmptySetPanel* emptyPanel() const { return emptyPanel_; }
    widgets::BpmStepper* bpmStepper() const { return bpm_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend concurrency::UiTask<void> runEntryAction(QPointer<SetEditor> self, int index,
                                                    QString action);
    friend concurrency::UiTask<void> runFinish(QPointer<SetEditor> self);
    friend concurrency::UiTask<void> runBrowseLibrary(QPointer<SetEditor> self);
    friend concurrency::UiTask<void> runRandomSet(QPointer<SetEditor> self);
    friend concurrency::UiTask<void> runPractiseFromPreview(QPointer<SetEditor> self,
                                                            library::Tune tune);

    void setDraft(TradSet set);
    void setNameText(const QString& text);
    void nameChanged(const QString& text);
    void applyAutomaticName();
    void rebuild();
    void buildRows();
    void applyOrientation();
    void retranslate();
    QString addText() const;
    void closeWith(SetEditResult result);
    void showPreview(int index);

    state::AppState& state_;
    TradSet base_;
    TradSet draft_;
    std::optional<QString> identifier_;
    widgets::RouteHandle<SetEditorOutcome> handle_;

    bool automaticName_ = true;
    QString lastNameText_;
    bool writingName_ = false;
    EditorDraftAutosave draftSave_;
    bool restored_ = false;
    bool reordering_ = false;
    int selected_ = 0;
    /// A row is drawn selected only once the user chose one (a tap, its menu, a drag, an
    /// addition): until then the selection is only where the keys start.
    bool selectionShown_ = false;
    bool showsSelected(int index) const { return selectionShown_ && index == selected_; }
    std::optional<QString> randomRhythm_;
    std::vector<std::uint64_t> entryKeys_;
    std::uint64_t nextKey_ = 1;
    std::optional<bool> landscape_;

    QLabel* title_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QLabel* restoredNote_ = nullptr;
    QLabel* bpmLabel_ = nullptr;
    QWidget* bpmBox_ = nullptr;
    widgets::BpmStepper* bpm_ = nullptr;
    QPushButton* reorderButton_ = nullptr;
    QHBoxLayout* headingLayout_ = nullptr;
    QHBoxLayout* controlsLayout_ = nullptr;
    QHBoxLayout* nameLine_ = nullptr;
    QWidget* rowsColumn_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    widgets::CollectionFrame* frame_ = nullptr;
    widgets::ReorderableRows* reorderRows_ = nullptr;
    std::vector<TappableRow*> rows_;
    std::vector<widgets::PopupMenuButtonBase*> menus_;
    QString rowsSignature_;
    EmptySetPanel* emptyPanel_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* save_ = nullptr;
};

/// The set editor in the shared editor sheet, without the practice-lock check (see
/// `editSet`); completes with the result, or none when dismissed.
QFuture<std::optional<SetEditResult>> showSetEditor(QWidget* context, state::AppState& state,
                                                    TradSet set, std::optional<QString> identifier,
                                                    std::optional<TradSet> original);

}  // namespace reelvane::set_builder

Q_DECLARE_METATYPE(reelvane::set_builder::SetEditorOutcome)
