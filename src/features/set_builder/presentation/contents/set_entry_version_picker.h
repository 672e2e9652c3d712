// The versions sheet of a set entry: one row per catalogue version of the entry's tune, the
// version in use highlighted; a row previews its version, its button asks to use it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "core/concurrency/ui_task.h"
#include "core/widgets/routes/route_handle.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/set_entry.h"

class QAbstractButton;
class QVBoxLayout;

namespace reelvane::state {
class AppState;
}

namespace reelvane::set_builder {

/// The sheet's content; it closes with the confirmed version.
class SetEntryVersionsSheet : public QWidget {
    Q_OBJECT

public:
    SetEntryVersionsSheet(state::AppState& state, SetEntry entry,
                          widgets::RouteHandle<library::Tune> handle, QWidget* parent = nullptr);

    /// Asks to use `tune` and closes the sheet with it on yes.
    QFuture<void> confirmVersion(const library::Tune& tune);
    /// Opens the score preview of version `row`, which can make it the entry's version.
    QFuture<void> previewVersion(int row);

    const std::vector<library::Tune>& versions() const { return versions_; }
    /// The row widget of version `row` (highlighted when current).
    QWidget* rowWidget(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    QAbstractButton* useButton(int row) const { return buttons_[static_cast<std::size_t>(row)]; }
    /// Whether version `row` is the one in use (or the source of the entry's transposed copy).
    bool isCurrent(int row) const;

private:
    friend concurrency::UiTask<void> runConfirmVersion(QPointer<SetEntryVersionsSheet> self,
                                                       library::Tune tune);
    void refresh();

    state::AppState& state_;
    SetEntry entry_;
    widgets::RouteHandle<library::Tune> handle_;
    std::vector<library::Tune> versions_;
    std::vector<QWidget*> rows_;
    std::vector<QAbstractButton*> buttons_;
    QVBoxLayout* list_ = nullptr;
};

}  // namespace reelvane::set_builder
