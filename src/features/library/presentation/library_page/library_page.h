// The library tab: the catalogue and the user's tunes as one row per group of versions,
// filtered by dance type and the applied search, with a fast scroll strip, the editing banner
// and the way the shell shows a given tune here.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "core/widgets/menus/menu_entry.h"
#include "features/home/presentation/home_tab_pages.h"
#include "features/library/domain/tune.h"
#include "features/library/presentation/versions/collection_sheets.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QStackedWidget;

namespace reelvane::widgets {
class DropdownButtonBase;
template <class T>
class AppDropdownButton;
}  // namespace reelvane::widgets

namespace reelvane::library {

class LibraryEditingBanner;
class LibraryGroupsModel;
class LibraryRowsView;
class LibraryScrollStrip;
class TuneActions;
class TuneGroup;

/// Reads `AppState` on every change and calls its operations; keeps only view state (the
/// scroll offset, the search generation, the strip's drag). UI thread only.
class LibraryPage : public home::LibraryTabPage {
    Q_OBJECT

public:
    LibraryPage(state::AppState& state, int resetToken, std::function<void()> onOpenPractice,
                std::function<void()> onOpenCollections, CollectionSheets sheets,
                QWidget* parent = nullptr);
    ~LibraryPage() override;

    void setResetToken(int token) override;
    void locateTune(const Tune& tune, std::function<void()> onReturn) override;
    /// `locateTune` as a future that completes once the versions sheet has closed.
    QFuture<void> locate(const Tune& tune, std::function<void()> onReturn);

    /// Opens the search dialog; its answer is applied when no newer dialog was opened since.
    QFuture<void> showSearch();
    /// Opens the versions sheet of `group`.
    QFuture<void> showVersionsSheet(const TuneGroup& group,
                                    std::optional<QString> initialVersionId,
                                    std::function<void()> onReturn);

    state::AppState& stateRef() const { return state_; }
    int searchGeneration() const { return searchGeneration_; }
    TuneActions* actions() const { return actions_; }
    LibraryRowsView* list() const { return list_; }
    LibraryGroupsModel* model() const { return model_; }
    LibraryScrollStrip* strip() const { return strip_; }
    LibraryEditingBanner* banner() const { return banner_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* searchButton() const { return search_; }
    widgets::AppDropdownButton<QString>* rhythmDropdown() const { return rhythm_; }
    QStackedWidget* stack() const { return stack_; }
    QLabel* failureLabel() const { return failure_; }

    /// Keeps the list's offset within its range.
    void clampScrollOffset();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildLayout();
    QWidget* buildFilterRow();
    void refresh();
    void refreshLayout();
    void refreshRhythms();
    void tapRow(int row);
    void chooseAction(int row, const QString& value);
    std::vector<widgets::MenuEntry<QString>> rowMenuItems(int row) const;
    QString indexLabelFor(int row) const;

    state::AppState& state_;
    std::function<void()> onOpenCollections_;
    TuneActions* actions_ = nullptr;
    int resetToken_;
    int searchGeneration_ = 0;
    int lastCount_ = 0;
    /// Counts browse index requests; a late answer for an older one is ignored.
    int browseRequest_ = 0;
    bool refreshing_ = false;
    QStringList shownRhythms_;

    QStackedWidget* stack_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* failure_ = nullptr;
    QWidget* layout_ = nullptr;
    LibraryEditingBanner* banner_ = nullptr;
    QWidget* bannerGap_ = nullptr;
    QLabel* total_ = nullptr;
    QWidget* rhythmControl_ = nullptr;
    widgets::AppDropdownButton<QString>* rhythm_ = nullptr;
    QPushButton* search_ = nullptr;
    QStackedLayout* listStack_ = nullptr;
    LibraryRowsView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    LibraryGroupsModel* model_ = nullptr;
    LibraryScrollStrip* strip_ = nullptr;
};

}  // namespace reelvane::library
