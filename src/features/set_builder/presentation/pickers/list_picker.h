// The play-list picker: a new play list or a saved one to add a set to, confirmed first; a
// practised or full play list cannot be chosen.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "core/concurrency/ui_task.h"
#include "core/widgets/routes/route_handle.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::set_builder {

class PickerListView;
class PickerRowsModel;

class ListPicker : public QWidget {
    Q_OBJECT

public:
    ListPicker(state::AppState& state, widgets::RouteHandle<QString> handle,
               QWidget* parent = nullptr);

    /// Asks to confirm `id` (shown as `name`) and closes with it on yes; nothing for a
    /// practised or full play list.
    QFuture<void> choose(const QString& id, const QString& name);

    const std::optional<QString>& chosen() const { return chosen_; }
    PickerListView* list() const { return list_; }
    PickerRowsModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend concurrency::UiTask<void> runChooseList(QPointer<ListPicker> self, QString id,
                                                   QString name);
    void rebuild();
    void activate(int row);
    /// Whether the saved play list `id` takes no more sets.
    bool isFull(const QString& id) const;

    state::AppState& state_;
    widgets::RouteHandle<QString> handle_;
    std::optional<QString> chosen_;
    PickerRowsModel* model_ = nullptr;
    PickerListView* list_ = nullptr;
};

}  // namespace reelvane::set_builder
