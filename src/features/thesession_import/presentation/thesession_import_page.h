// The settings page that imports a session-site member's bookmarked settings into My tunes and
// the member's sets as saved sets.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

#include "core/concurrency/ui_task.h"
#include "core/widgets/routes/route_handle.h"
#include "features/thesession_import/domain/thesession_import_destination.h"
#include "features/thesession_import/domain/thesession_member_data.h"
#include "features/thesession_import/services/thesession_member_service.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
class ElidedLabel;
}

namespace reelvane::thesession_import {

/// Names a member (an id or a profile link), checks it, and imports what was asked for with
/// page-by-page progress; the result counts what was found, added, already there and unmatched
/// and leads to My tunes or the sets (the page closes with the destination). Names, ids and set
/// names from the site are shown as plain text. The pages are read on workers; a Cancel stops
/// the reading. Requests still running when the page goes are aborted. UI thread.
class TheSessionImportPage : public QWidget {
    Q_OBJECT

public:
    TheSessionImportPage(state::AppState& state,
                         widgets::RouteHandle<TheSessionImportDestination> handle,
                         TheSessionMemberService service = TheSessionMemberService(),
                         QWidget* parent = nullptr);
    ~TheSessionImportPage() override;

    /// "找不到这个 The Session 用户。" for a 404 of the site, else "无法连接 The Session，请稍后
    /// 重试。" (source texts).
    static QString friendlyError(const std::exception_ptr& failure);
    /// The progress status of one page read (translated).
    static QString progressStatus(const QString& list, int page, std::optional<int> total);

    const std::optional<TheSessionMember>& member() const { return member_; }
    const std::optional<TheSessionImportResult>& result() const { return result_; }
    bool busy() const { return busy_; }

    QFuture<void> checkMember();
    void changeMember();
    QFuture<void> import();
    /// Stops the member check or the reading of the lists ("thesession-import-cancel"): the
    /// requests are aborted, nothing is imported and no error shows. Nothing once the lists
    /// were read and are being added.
    void cancel();
    /// The unmatched items' dialog; does nothing without a result.
    void showUnmatched();

protected:
    void changeEvent(QEvent* event) override;

private:
    concurrency::UiTask<void> runCheck(QString id);
    concurrency::UiTask<void> runImport(TheSessionMember member);
    void applyTexts();
    void refresh();
    QString resultLine(int found, int added, int existing, int unmatched) const;

    state::AppState& state_;
    widgets::RouteHandle<TheSessionImportDestination> handle_;
    TheSessionMemberService service_;

    std::optional<TheSessionMember> member_;
    std::optional<TheSessionImportResult> result_;
    bool importBookmarks_ = true;
    bool importSets_ = true;
    bool busy_ = false;
    /// The lists were read and are being added: that runs to its end.
    bool applying_ = false;
    /// Counts the checks and imports begun and cancelled: a cancelled one leaves no trace.
    int run_ = 0;
    /// Translated already.
    std::optional<QString> status_;
    /// A source text, translated when shown.
    std::optional<QString> error_;

    QLabel* heading_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* fieldNote_ = nullptr;
    QPushButton* check_ = nullptr;
    QWidget* memberBox_ = nullptr;
    /// The name from the site, on one line however long.
    widgets::ElidedLabel* memberName_ = nullptr;
    QLabel* memberId_ = nullptr;
    QPushButton* change_ = nullptr;
    QCheckBox* bookmarks_ = nullptr;
    QLabel* bookmarksTitle_ = nullptr;
    QLabel* bookmarksNote_ = nullptr;
    QCheckBox* sets_ = nullptr;
    QLabel* setsTitle_ = nullptr;
    QLabel* setsNote_ = nullptr;
    QPushButton* start_ = nullptr;
    QWidget* busyBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* resultBox_ = nullptr;
    QLabel* resultTitle_ = nullptr;
    QLabel* bookmarksResultTitle_ = nullptr;
    QLabel* bookmarksResult_ = nullptr;
    QLabel* setsResultTitle_ = nullptr;
    QLabel* setsResult_ = nullptr;
    QPushButton* unmatched_ = nullptr;
    QPushButton* showFavorites_ = nullptr;
    QPushButton* showSets_ = nullptr;
    QLabel* privacy_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace reelvane::thesession_import
