// The versions sheet of a group: one row per version with its badge, its two lines and its
// action menu; a tap previews the version. Closing it stops a preview and, unless practice
// started from the preview or another tune was asked for meanwhile, returns to where the user
// came from.
#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/widgets/routes/route_handle.h"
#include "features/library/data/catalogue/library_browse_index.h"

class QLabel;

namespace reelvane::library {

class LibraryRowsView;
class TuneActions;
class VersionRowsModel;

/// The sheet's content. Its result: true after the back button, false when practice starts
/// from the score preview, none for every other close.
class TuneVersionsSheet : public QWidget {
    Q_OBJECT

public:
    TuneVersionsSheet(TuneActions& actions, TuneGroup group,
                      std::optional<QString> initialVersionId, bool withReturn,
                      widgets::RouteHandle<bool> handle, QWidget* parent = nullptr);

    const TuneGroup& group() const { return group_; }
    const std::optional<QString>& selectedVersionId() const { return selected_; }
    LibraryRowsView* list() const { return list_; }
    /// Selects a version (highlighted) by its row.
    void selectRow(int row);
    /// Redraws the rows (a rating or favourite changed).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chosen(int row, const QString& value);

    TuneActions& actions_;
    TuneGroup group_;
    std::optional<QString> selected_;
    widgets::RouteHandle<bool> handle_;
    VersionRowsModel* model_ = nullptr;
    LibraryRowsView* list_ = nullptr;
    bool centred_ = false;
};

/// Opens the sheet over the page of `actions`; completes once it closed and `onReturn` (when
/// due) was called.
QFuture<void> showTuneVersionsSheet(TuneActions& actions, const TuneGroup& group,
                                    std::optional<QString> initialVersionId,
                                    std::function<void()> onReturn);

}  // namespace reelvane::library
