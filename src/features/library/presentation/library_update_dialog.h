// The library update dialog: which catalogue tunes the user uses changed with this release, in
// which fields, from what to what, and where the user uses them. Its texts are its own
// five-language table.
#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QLocale>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

#include "features/library/domain/library_update_notice.h"

class QLabel;
class QListView;
class QPushButton;

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

/// The text of `key` in the column `locale` chooses: Chinese of Taiwan or Hong Kong gives
/// Traditional Chinese, any other Chinese Simplified Chinese, then Japanese, Korean, and
/// English for every other language. A key outside the table answers itself.
QString libraryUpdateText(const QLocale& locale, QStringView key);
/// Every key of the table, in its order.
QStringList libraryUpdateTextKeys();

/// The lines under a changed tune's title: "The Session #" and the setting id, one line per
/// changed field (with before and after where given) and one per use.
QString libraryChangeDetails(const QLocale& locale, const LibraryChangedTune& change);

/// The notice's changes as list rows; a row's texts are made when the view asks for them.
class LibraryChangesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { detailsRole = Qt::UserRole + 1 };

    LibraryChangesModel(std::vector<LibraryChangedTune> changes, QLocale locale,
                        QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<LibraryChangedTune> changes_;
    QLocale locale_;
};

/// Draws a changed tune: its title in at most two lines (the second cut with an ellipsis), the
/// details below, a 1 px divider under every row but the last.
class LibraryChangeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit LibraryChangeDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QListView* view_;
};

/// The dialog's content: the versions line, the explanation and the list of changes.
class LibraryUpdateContent : public QWidget {
    Q_OBJECT

public:
    LibraryUpdateContent(const LibraryUpdateNotice& notice, const QLocale& locale,
                         QWidget* parent = nullptr);

    /// 560 wide; the card gives less in a narrow window.
    QSize sizeHint() const override;

    QLabel* versionsLabel() const { return versions_; }
    QLabel* explanationLabel() const { return explanation_; }
    QListView* list() const { return list_; }

private:
    QLabel* versions_ = nullptr;
    QLabel* explanation_ = nullptr;
    QListView* list_ = nullptr;
};

/// Shows the state's library update notice in a dialog on the route stack of `parent`'s window
/// (560 wide, 55 % of the window high, not closed by a press outside) and completes when it
/// closes; completes at once without a notice. "Exit" (and Escape) leaves the notice;
/// "Do not show again" (and Return) acknowledges it and closes once it is gone. Throws
/// StateError when no route stack encloses `parent`.
QFuture<void> showLibraryUpdateDialog(QWidget* parent, state::AppState& state);

}  // namespace reelvane::library
