// The settings sub-page that exports everything the user made to one JSON file and stages such
// a file for merging at the next start.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QVariant>
#include <QFuture>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

#include "core/data/personal_backup.h"
#include "core/foundation/errors.h"

class QProgressBar;
class QPushButton;
class QTimer;

namespace reelvane::concurrency {
class Clock;
class Executor;
class WorkProgress;
}  // namespace reelvane::concurrency
namespace reelvane::data {
struct PersonalBackupPreview;
}
namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class FileChooser;
class SettingsListTile;
}  // namespace reelvane::widgets

namespace reelvane::imports {

/// Heading, the export row, a divider, the merge row, and while an export or a merge runs (its
/// dialogs and file choosers included) both rows disabled over an indeterminate progress bar.
/// While a backup is read and planned the bar counts its scores and sets, beside a Cancel
/// ("personal-backup-cancel") that ends the merge at once with nothing staged. Failures end as
/// a notice; nothing is staged then. UI thread only.
class PersonalBackupPage : public QWidget {
    Q_OBJECT

public:
    /// The largest backup file written or read, in bytes; a file of exactly this size is read.
    static constexpr qint64 maxFileBytes = 16777216;
    /// The file type offered when opening.
    static constexpr const char* nameFilter = "ReelVane JSON backup (*.json)";
    /// The key of the notice a failed export or merge leaves (`NoticeHost::dismiss`).
    static constexpr const char* failureKey = "personal-backup";

    struct Options {
        /// Gives today's local date for the suggested name; null for the system's.
        const concurrency::Clock* clock = nullptr;
        /// Where encoding, reading and writing run; null for the thread pool.
        concurrency::Executor* executor = nullptr;
    };

    /// `state` and `chooser` outlive the page.
    PersonalBackupPage(state::AppState& state, widgets::FileChooser& chooser, Options options,
                       QWidget* parent = nullptr);
    PersonalBackupPage(state::AppState& state, widgets::FileChooser& chooser,
                       QWidget* parent = nullptr)
        : PersonalBackupPage(state, chooser, Options{}, parent) {}
    ~PersonalBackupPage() override;

    bool busy() const { return busy_; }
    widgets::SettingsListTile* exportRow() const { return exportRow_; }
    widgets::SettingsListTile* mergeRow() const { return mergeRow_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* cancelButton() const { return cancel_; }

    /// The name offered when saving: "ReelVane-backup-" + `localDate` (yyyy-MM-dd) + ".json".
    static QString suggestedFileName(const QDate& localDate);

    // The page's dialogs on the route stack of `context`'s window. Each gives an invalid value
    // when cancelled or dismissed.
    /// The export summary; true for "导出备份".
    static QFuture<QVariant> showExportDialog(QWidget* context, int sets, int lists, int scores);
    /// The merge preview; the settings option chosen for "确认合并".
    static QFuture<QVariant> showMergeDialog(QWidget* context,
                                             const data::PersonalBackupPreview& preview);
    /// The request to restart after staging.
    static QFuture<QVariant> showReadyDialog(QWidget* context);

    /// Runs Export or Merge, as a click on its row does (nothing while one runs).
    void startExport();
    void startMerge();

private:
    using Done = std::function<void()>;
    using Fail = std::function<void(std::exception_ptr)>;
    /// A flow ends by calling `done` (finished or cancelled) or `fail` once.
    using Flow = void (PersonalBackupPage::*)(Done done, Fail fail);

    /// Busy from the start of `flow` to its end; a failure ends in its notice.
    void run(Flow flow);
    void setBusy(bool busy);
    concurrency::Executor* workers() const;
    void showFailure(std::exception_ptr error);
    /// A confirmation: passes after 3 seconds.
    void notify(const QString& text);
    /// A failure of the export or the merge: stays until dismissed or either is tried again.
    void failed(const QString& text);
    /// Continues with `next(result)` on the UI thread once `future` is done, while the page
    /// lives; a failure of the future, or an exception of `next`, goes to `fail`.
    template <class T, class Next>
    void after(QFuture<T> future, Next next, Fail fail);

    /// Shows `work`'s count on the bar and the Cancel, which cancels it and calls `cancelled`.
    void watch(std::shared_ptr<concurrency::WorkProgress> work, Done cancelled);
    /// Back to the busy bar without a Cancel.
    void stopWatching();
    void refreshProgress();

    void exportBackup(Done done, Fail fail);
    void importBackup(Done done, Fail fail);

    state::AppState& state_;
    widgets::FileChooser& chooser_;
    Options options_;
    widgets::SettingsListTile* exportRow_ = nullptr;
    widgets::SettingsListTile* mergeRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* refresh_ = nullptr;
    std::shared_ptr<concurrency::WorkProgress> work_;
    Done cancelled_;
    bool busy_ = false;
};

/// The backup file could not be written where the user chose (a full disk, a folder that takes
/// no files); `what()` carries the system's words, for the log.
class BackupFileNotWritten : public StateError {
public:
    explicit BackupFileNotWritten(const std::string& message, int errorNumber = 0)
        : StateError(message), errorNumber_(errorNumber) {}
    /// The system's number of the failure (ENOSPC …), 0 when unknown.
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

/// The backup's text would pass the 16 MB a backup may hold: refused before anything is
/// offered or written.
class BackupTooLarge : public FormatException {
public:
    /// `largest`: the imported scores that make it large, largest first.
    explicit BackupTooLarge(std::vector<data::BackupScoreSize> largest = {})
        : FormatException(data::PersonalBackup::tooLargeError), largest_(std::move(largest)) {}
    const std::vector<data::BackupScoreSize>& largest() const { return largest_; }

private:
    std::vector<data::BackupScoreSize> largest_;
};

namespace detail {

/// The backup file's text: refused without being opened above `PersonalBackupPage::maxFileBytes`,
/// read in chunks that stop one byte past the limit, decoded as strict UTF-8. Raises
/// FormatException ("Backup too large.", or for a file that cannot be read or is not UTF-8).
QString readBackupFile(const QString& path);

/// Writes `bytes` to `path` through a file beside it that replaces the old one only once the
/// disk holds all of it; raises `BackupFileNotWritten` "Could not write the backup file: …" when
/// it could not, the old file then left as it was.
void writeBackupFile(const QString& path, const QByteArray& bytes);

}  // namespace detail

}  // namespace reelvane::imports
