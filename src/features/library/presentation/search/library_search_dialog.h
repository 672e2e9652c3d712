// The library's search dialog: edits the tune query the library page applies, and finds
// catalogue sets by their set number.
#pragma once

#include <QFuture>
#include <QString>

#include <optional>
#include <vector>

#include "core/widgets/routes/route.h"
#include "features/library/data/catalogue/thesession_sets.h"

class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QVBoxLayout;

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

class CatalogSetList;

/// A dialog on the window's route stack ("library-search-dialog") at the sheets' width, with a
/// tab bar of tunes and sets, one field ("library-search-field") and a row of buttons. It
/// closes with the new query (trimmed; empty clears the search) or with none. The sets tab
/// shows the catalogue sets a set number names and stays open while sets are added.
class LibrarySearchDialog : public widgets::Route {
    Q_OBJECT

public:
    LibrarySearchDialog(state::AppState& state, QString query, QWidget* parent = nullptr);
    ~LibrarySearchDialog() override;

    /// Whether the sets tab is selected.
    bool setsTab() const { return setsTab_; }
    /// Selects the tunes (false) or the sets tab (true); the field swaps to that tab's text.
    void selectSetsTab(bool sets);
    /// The search action: on the tunes tab closes with the trimmed query; on the sets tab looks
    /// the set number up and shows the sets it names.
    void submit();
    /// Drops the set results, when the sets tab shows some.
    void clearSetResults();

    QLineEdit* field() const { return field_; }
    QTabBar* tabBar() const { return tabs_; }
    /// The list of the set results; null while there are none.
    CatalogSetList* setList() const { return setList_; }
    QFrame* card() const { return card_; }

protected:
    void entered() override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fieldEdited(const QString& text);
    /// Shows what the tab and the results call for.
    void rebuild();
    void placeCard();

    state::AppState& state_;
    QString query_;
    QString setNumber_;
    bool setsTab_ = false;
    std::optional<QFuture<std::vector<TheSessionCatalogSet>>> setResults_;

    QFrame* card_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* setBox_ = nullptr;
    QVBoxLayout* setBoxLayout_ = nullptr;
    CatalogSetList* setList_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* submit_ = nullptr;
};

/// Shows the search dialog over `context`'s window with `query` in its field. Answers the new
/// query (empty: clear the search) or none when the dialog was cancelled. Throws StateError when
/// no route stack encloses `context`.
QFuture<std::optional<QString>> showLibrarySearchDialog(QWidget* context, state::AppState& state,
                                                        QString query);

}  // namespace reelvane::library
