// The set picker: the set being edited, a new set or a saved set, one at a time or several
// ticked at once; every choice is confirmed and respects the practice lock.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "core/concurrency/ui_task.h"
#include "core/widgets/routes/route_handle.h"
#include "features/set_builder/presentation/collection_editors.h"

class QLabel;
class QPushButton;

namespace reelvane::set_builder {

class PickerListView;
class PickerRowsModel;

/// The picker's content in an editor sheet; it closes the sheet with the chosen identifier.
class SetPicker : public QWidget {
    Q_OBJECT

public:
    SetPicker(state::AppState& state, SetPickerOptions options,
              widgets::RouteHandle<QString> handle, QWidget* parent = nullptr);

    /// Asks to confirm `id` (shown as `label`) and acts on the answer; completes once done.
    QFuture<void> choose(const QString& id, const QString& label);
    /// Ticks or unticks `id`; a tick beyond `maxChoices` is ignored.
    void toggleMultipleChoice(const QString& id, bool on);
    /// The heading button: enters multiple mode, or confirms the ticks.
    QFuture<void> toggleMultipleMode();
    void cancelMultipleMode();

    const std::optional<QString>& chosen() const { return chosen_; }
    bool multipleMode() const { return multiple_; }
    const std::vector<QString>& ticked() const { return ticked_; }
    PickerListView* list() const { return list_; }
    PickerRowsModel* model() const { return model_; }
    QPushButton* multipleButton() const { return multipleButton_; }
    QPushButton* multipleCancel() const { return multipleCancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend concurrency::UiTask<void> runChooseSet(QPointer<SetPicker> self, QString id,
                                                  QString label);
    friend concurrency::UiTask<void> runConfirmMultiple(QPointer<SetPicker> self);

    bool shown() const;
    void rebuild();
    void activate(int row);
    void toggleRow(int row);

    state::AppState& state_;
    SetPickerOptions options_;
    widgets::RouteHandle<QString> handle_;
    std::optional<QString> chosen_;
    bool multiple_ = false;
    std::vector<QString> ticked_;
    PickerRowsModel* model_ = nullptr;
    PickerListView* list_ = nullptr;
    QPushButton* multipleButton_ = nullptr;
    QPushButton* multipleCancel_ = nullptr;
};

}  // namespace reelvane::set_builder
