/*
 * Exports the personal data to a JSON file and merges such a file back in, one flow at a time.
 * Each flow is a chain of futures joined by `after`, which brings results back to the page and
 * sends failures to one handler that picks the message. Encoding, file access and merge planning
 * run on workers, while dialogs, notices and progress stay with the page. A flow ends by calling
 * its done or fail callback, which frees the page for the next one. Merge planning can also be
 * cancelled, and its progress is polled by a timer.
 */
#include "features/imports/presentation/personal_backup_page.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/concurrency/background.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/work_progress.h"
#include "core/data/personal_backup.h"
#include "core/data/personal_backup_merge.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/errors.h"
#include "core/foundation/write_failure.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/backup/personal_backup_state.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/dialogs/file_chooser.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "core/widgets/settings/settings_typography.h"

namespace reelvane::imports {
namespace {

using widgets::dialogBodyText;
using widgets::scrollableDialogContent;

// 64 KiB, the most that one read adds before the size limit is tested again.
constexpr qint64 kReadChunkBytes = 64 * 1024;

/// A thin rule in the theme's divider colour.
QFrame* divider(QWidget* context) {
    auto* rule = new QFrame;
    rule->setFixedHeight(1);
    // A plain frame paints no background of its own; without this the palette colour set below
    // would not show.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme::AppTheme::of(context).dividerColor()));
    rule->setPalette(palette);
    return rule;
}

/// The wrapping label of a check box: a click on it toggles the box.
class CheckBoxLabel : public QLabel {
public:
    // The text of a `QCheckBox` does not wrap, so a separate label carries it. The buddy link ties
    // the label to the box for the keyboard.
    CheckBoxLabel(const QString& text, QCheckBox* box) : QLabel(text), box_(box) {
        setWordWrap(true);
        setBuddy(box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        // A guarded pointer, because label and box are separate widgets and the box may be
        // destroyed first. A disabled box ignores clicks on its label too.
        if (box_ != nullptr && box_->isEnabled()) box_->toggle();
    }

private:
    QPointer<QCheckBox> box_;
};

// The number of records under `key`. A missing key or a value that is not an array counts as 0, so
// the export dialog can show a number for any backup.
int listSize(const data::PersonalBackup& backup, const char* key) {
    const auto& data = backup.data();
    const auto found = data.find(key);
    return found != data.end() && found->is_array() ? static_cast<int>(found->size()) : 0;
}

QWidget* icon(theme::AppIcon which, QWidget* context) {
    auto* label = new QLabel;
    const QColor colour = QColor::fromRgba(theme::AppTheme::of(context).scheme().onSurfaceVariant);
    label->setPixmap(theme::AppIcons::pixmap(which, 24, colour, context->devicePixelRatioF()));
    label->setFixedSize(24, 24);
    return label;
}

}  // namespace

namespace detail {

// Reads a whole backup as text on a worker thread, so it touches no widget and reports problems by
// throwing. The size is tested before opening, which spares reading a file that is plainly too
// large, and again while reading.
QString readBackupFile(const QString& path) {
    const QFileInfo info(path);
    // A file of exactly the limit is accepted. A missing file reports size 0, passes here and
    // fails at `open` below.
    if (info.size() > PersonalBackupPage::maxFileBytes)
        throw FormatException(data::PersonalBackup::tooLargeError);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FormatException("Backup file cannot be read.");
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::min(info.size(), PersonalBackupPage::maxFileBytes)));
    QByteArray chunk(kReadChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        // A negative count is a read error and 0 the end of the file; taking the error for the end
        // would pass a cut-off backup on to the merge.
        if (read < 0) throw FormatException("Backup file cannot be read.");
        if (read == 0) break;
        // The file may have grown since its size was read: stop one chunk past the limit.
        if (bytes.size() + read > PersonalBackupPage::maxFileBytes) {
            file.close();
            throw FormatException(data::PersonalBackup::tooLargeError);
        }
        bytes.append(chunk.constData(), read);
    }
    file.close();
    // Stateless decoding treats a sequence cut off at the end of the data as an error instead of
    // waiting for more input, so a file that stops inside a multi-byte character is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on this assignment, since `decode` returns a lazy object. `hasError`
    // therefore has to be asked afterwards.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw FormatException("Backup file is not UTF-8 text.");
    return text;
}

// Runs on a worker. The system error number travels inside the exception, because `showFailure`
// chooses its message by it on the UI thread.
void writeBackupFile(const QString& path, const QByteArray& bytes) {
    QString error;
    int errorNumber = 0;
    if (!files::writeAtomically(path, bytes, &error, &errorNumber)) {
        throw BackupFileNotWritten("Could not write the backup file: " + error.toStdString(),
                                   errorNumber);
    }
}

}  // namespace detail

PersonalBackupPage::PersonalBackupPage(state::AppState& state, widgets::FileChooser& chooser,
                                       Options options, QWidget* parent)
    : QWidget(parent), state_(state), chooser_(chooser), options_(options) {
    setObjectName(QStringLiteral("personal-backup-page"));
    widgets::settingsListTypography(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(0);

    auto* heading = new QLabel(l10n::tr(u"数据备份与恢复"));
    heading->setObjectName(QStringLiteral("personal-backup-heading"));
    theme::TextStyle headingStyle = theme::AppTheme::of(this).text().titleLarge;
    headingStyle.weight = 700;
    heading->setFont(headingStyle.font());
    column->addWidget(new widgets::SettingsHeading(heading, this));

    exportRow_ = new widgets::SettingsListTile(l10n::tr(u"导出备份"), {},
                                               icon(theme::AppIcon::save, this), nullptr,
                                               [this] { startExport(); }, this);
    exportRow_->setObjectName(QStringLiteral("personal-backup-export"));
    column->addWidget(exportRow_);
    column->addWidget(divider(this));
    mergeRow_ = new widgets::SettingsListTile(l10n::tr(u"合并备份"), {},
                                              icon(theme::AppIcon::restore, this), nullptr,
                                              [this] { startMerge(); }, this);
    mergeRow_->setObjectName(QStringLiteral("personal-backup-merge"));
    column->addWidget(mergeRow_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("personal-backup-progress"));
    // An empty range makes Qt show a moving bar without a percentage, which suits work of unknown
    // length. `refreshProgress` sets a real range once a total is known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    progress_->setVisible(false);
    cancel_ = new QPushButton(l10n::tr(u"取消"), this);
    theme::AppStyle::setButtonVariant(cancel_, theme::ButtonVariant::text);
    cancel_->setObjectName(QStringLiteral("personal-backup-cancel"));
    cancel_->setVisible(false);
    // Ends the flow at once without waiting for the worker. The callback is moved out first
    // because `stopWatching` clears `cancelled_`; called through the member afterwards, it would
    // be empty and the page would stay busy.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (!work_) return;
        work_->cancel();
        const Done cancelled = std::move(cancelled_);
        stopWatching();
        if (cancelled) cancelled();
    });
    // The worker only counts its progress, and this timer reads the counts every 50 ms, so the
    // worker never has to reach into the widgets.
    refresh_ = new QTimer(this);
    refresh_->setInterval(50);
    connect(refresh_, &QTimer::timeout, this, [this] { refreshProgress(); });
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(12);
    progressRow->addWidget(progress_, 1, Qt::AlignVCenter);
    progressRow->addWidget(cancel_, 0, Qt::AlignVCenter);
    column->addSpacing(12);
    column->addLayout(progressRow);
    column->addStretch(1);
}

PersonalBackupPage::~PersonalBackupPage() = default;

// Year first and month and day padded to two digits, so that the names of several backups sort by
// date.
QString PersonalBackupPage::suggestedFileName(const QDate& localDate) {
    return QStringLiteral("ReelVane-backup-") + localDate.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".json");
}

// The executor given in the options, or the shared thread pool when there is none.
concurrency::Executor* PersonalBackupPage::workers() const {
    return options_.executor != nullptr ? options_.executor : &concurrency::threadPoolExecutor();
}

void PersonalBackupPage::startExport() { run(&PersonalBackupPage::exportBackup); }

void PersonalBackupPage::startMerge() { run(&PersonalBackupPage::importBackup); }

// The frame around both flows: refuses a second one while busy, clears the old failure notice and
// gives the flow its two ways to end. A flow must reach `done` or `fail` on every path, otherwise
// the rows stay disabled.
void PersonalBackupPage::run(Flow flow) {
    if (busy_) return;
    setBusy(true);
    // Tried again: the last failure's notice gives way to this try's outcome.
    if (widgets::NoticeHost* host = widgets::NoticeHost::of(this)) host->dismiss(QString::fromLatin1(failureKey));
    // Both callbacks may be called after the page is gone, so they hold a guarded pointer to it
    // and then do nothing.
    QPointer<PersonalBackupPage> self(this);
    // Each flow ends once: a later call of either does nothing.
    auto ended = std::make_shared<bool>(false);
    // Shares `ended` with `fail`. A cancelled merge ends here first; if its planning then fails,
    // the late `fail` finds the flag set and shows no notice.
    Done done = [self, ended] {
        if (*ended || !self) return;
        *ended = true;
        self->setBusy(false);
    };
    Fail fail = [self, ended](std::exception_ptr error) {
        if (*ended || !self) return;
        *ended = true;
        // The message goes out before the rows are enabled, so a new try, which dismisses the old
        // notice, cannot start ahead of it.
        self->showFailure(error);
        self->setBusy(false);
    };
    try {
        (this->*flow)(done, fail);
    } catch (...) {
        // Catches what the flow throws before its first future exists, such as an error from the
        // file chooser. Later exceptions come through `after`.
        fail(std::current_exception());
    }
}

// Switches the rows and the bar together. Going idle also stops the watching, so however a flow
// ends, the cancel button and the timer do not outlast it.
void PersonalBackupPage::setBusy(bool busy) {
    busy_ = busy;
    exportRow_->setEnabled(!busy);
    mergeRow_->setEnabled(!busy);
    progress_->setVisible(busy);
    if (!busy) stopWatching();
}

// Starts showing the progress of `work` and offers to cancel it; `cancelled` runs when the button
// is pressed. The first refresh is made directly, so the bar does not wait for the timer's first
// tick.
void PersonalBackupPage::watch(std::shared_ptr<concurrency::WorkProgress> work, Done cancelled) {
    work_ = std::move(work);
    cancelled_ = std::move(cancelled);
    cancel_->setVisible(true);
    refreshProgress();
    refresh_->start();
}

// Undoes `watch` and may be called repeatedly or without one: it runs on cancel, when the plan
// arrives, and each time the page goes idle. The bar returns to its moving form for the steps that
// follow.
void PersonalBackupPage::stopWatching() {
    work_.reset();
    cancelled_ = nullptr;
    refresh_->stop();
    cancel_->setVisible(false);
    progress_->setRange(0, 0);
}

// Without work, or before the worker has set a total, the bar keeps moving without a measure. With
// a total of 200 and 50 done it stands at a quarter.
void PersonalBackupPage::refreshProgress() {
    const int total = work_ ? work_->total() : 0;
    if (total <= 0) {
        progress_->setRange(0, 0);
        return;
    }
    progress_->setRange(0, total);
    progress_->setValue(work_->done());
}

// Rethrows the stored exception so that the catch clauses can choose a message by its type. The
// clause for `std::exception` has to stay below the specific ones, as it would otherwise take any
// of them that derive from it.
void PersonalBackupPage::showFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const data::NewerPersonalBackup&) {
        failed(l10n::tr(u"备份来自更新的格式，请升级 ReelVane 后再恢复。"));
    } catch (const data::PersonalBackupOverLimit& tooMany) {
        qWarning().noquote() << "ReelVane personal backup refused:" << tooMany.what();
        using Kind = data::PersonalBackupOverLimit::Kind;
        // The limits are written into these texts and not taken from the exception, so a changed
        // limit needs a changed text as well.
        switch (tooMany.kind()) {
            case Kind::sets: failed(l10n::tr(u"备份中的组曲超过 100000 个，无法合并。")); break;
            case Kind::lists: failed(l10n::tr(u"备份中的播单超过 10000 个，无法合并。")); break;
            case Kind::scores: failed(l10n::tr(u"备份中的曲谱超过 20000 份，无法合并。")); break;
        }
    } catch (const BackupTooLarge& tooLarge) {
        QString text = l10n::tr(u"备份过大，无法导出：备份不能超过 16 MB。");
        if (!tooLarge.largest().empty()) {
            QStringList named;
            for (const data::BackupScoreSize& score : tooLarge.largest()) {
                // Sizes are in units of 1024 * 1024 bytes with one decimal: a score of 3670016
                // bytes is listed as 3.5 MB.
                named << QStringLiteral("%1 (%2 MB)")
                             .arg(score.title)
                             .arg(static_cast<double>(score.bytes) / (1024.0 * 1024.0), 0, 'f', 1);
            }
            text += u'\n' + l10n::AppLocalizations::current().runtimeMessage(
                                 QStringLiteral("占用空间最多的导入曲谱:") + named.join(QStringLiteral(", ")));
        }
        failed(text);
    } catch (const BackupFileNotWritten& notWritten) {
        qWarning().noquote() << "ReelVane personal backup failed:" << notWritten.what();
        // An empty cause means there is no special text for this error number, and the general
        // advice about space and location is shown instead.
        const QString cause = files::writeFailureMessage(notWritten.errorNumber());
        failed(cause.isEmpty()
                   ? l10n::tr(u"无法保存备份：所选位置已满或不可写入。请腾出空间或换一个位置后重试。")
                   : l10n::AppLocalizations::current().runtimeMessage(cause));
    } catch (const state::PersonalDataNotReady& notReady) {
        qWarning().noquote() << "ReelVane personal backup failed:" << notReady.what();
        // Unsaved changes stop the export, and the message asks to save them first, because trying
        // again with the same state would not help.
        failed(l10n::tr(u"还有更改尚未保存，无法导出备份。请先重试保存，再导出备份。"));
    } catch (const std::exception& other) {
        qWarning().noquote() << "ReelVane personal backup failed:" << other.what();
        failed(l10n::tr(u"无法处理备份文件，请检查文件后重试。"));
    } catch (...) {
        qWarning("ReelVane personal backup failed: unknown error");
        failed(l10n::tr(u"无法处理备份文件，请检查文件后重试。"));
    }
}

void PersonalBackupPage::notify(const QString& text) {
    if (widgets::NoticeHost* host = widgets::NoticeHost::of(this)) host->show(widgets::AppSnackBar{.text = text, .duration = widgets::NoticeDuration::threeSeconds, .action = std::nullopt, .key = {}});
}

// The key marks the notice as this page's failure. `run` dismisses by the same key when the next
// try starts.
void PersonalBackupPage::failed(const QString& text) {
    if (widgets::NoticeHost* host = widgets::NoticeHost::of(this))
        host->show(widgets::failureNotice(text, QString::fromLatin1(failureKey)));
}

template <class T, class Next>
void PersonalBackupPage::after(QFuture<T> future, Next next, Fail fail) {
    // The link between the steps: when `future` finishes, `next` runs on the page's thread with
    // the result. An exception stored in the future or thrown by `next` itself goes to `fail`, so
    // a step can simply throw. If the page is gone, neither runs.
    QPointer<PersonalBackupPage> self(this);
    // Takes the finished future and not its value, because a continuation on the value would be
    // skipped after an exception and `fail` would never be called.
    future.then(this, [self, next = std::move(next), fail](QFuture<T> finished) mutable {
        if (!self) return;
        try {
            if constexpr (std::is_void_v<T>) {
                // A void future has no result to fetch; waiting on the finished future returns at
                // once but rethrows a stored exception.
                finished.waitForFinished();
                next();
            } else {
                next(finished.result());
            }
        } catch (...) {
            fail(std::current_exception());
        }
    });
}

// --- Export -----------------------------------------------------------------------------------

void PersonalBackupPage::exportBackup(Done done, Fail fail) {
    concurrency::Executor* executor = workers();
    // The steps are: collect the data, confirm, encode on a worker, ask for a path, write on a
    // worker. Each lambda copies `done` and `fail`, since this method has long returned when the
    // later ones run.
    after(state_.backup().exportPersonalBackup(), [=, this](const data::PersonalBackup& backup) {
        const QFuture<QVariant> confirmed = showExportDialog(
            this, listSize(backup, "sets"), listSize(backup, "lists"), listSize(backup, "user_scores"));
        after(confirmed, [=, this](const QVariant& answer) {
            // Cancelling is not a failure: the flow ends quietly, without a notice.
            if (!answer.isValid() || !answer.toBool()) return done();
            // Captures nothing and gets the backup as an argument, because it runs on a worker and
            // must not touch the page.
            const auto encode = [](const data::PersonalBackup& value) {
                const std::string text = value.encode();
                // The encoded size is held to the limit that `readBackupFile` applies, so no file
                // is written that the merge would refuse for its size.
                if (text.size() > static_cast<std::size_t>(maxFileBytes)) {
                    // What makes it large: the imported scores, by far the largest records.
                    constexpr std::size_t kNamed = 5;
                    std::vector<data::BackupScoreSize> largest =
                        data::largestBackupScores(value.list("user_scores"));
                    // At most five scores are named in the message; a shorter list stays as it is.
                    if (largest.size() > kNamed) largest.resize(kNamed);
                    throw BackupTooLarge(std::move(largest));
                }
                return QByteArray::fromStdString(text);
            };
            after(concurrency::runInBackground(*executor, encode, backup),
                  [=, this](const QByteArray& bytes) {
                      const concurrency::SystemClock systemClock;
                      const concurrency::Clock& clock =
                          options_.clock != nullptr ? *options_.clock : systemClock;
                      // The name carries the user's local day, not the UTC one: at 23:30 UTC,
                      // eight hours ahead, it is already the next day.
                      const QString name =
                          suggestedFileName(clock.currentDateTimeUtc().toLocalTime().date());
                      after(chooser_.saveFile(this, l10n::tr(u"导出备份"), name,
                                              QString::fromLatin1(nameFilter)),
                            [=, this](const std::optional<QString>& path) {
                                // No path means that the chooser was cancelled.
                                if (!path) return done();
                                after(concurrency::runInBackground(
                                          *executor, detail::writeBackupFile, *path, bytes),
                                      [=, this] {
                                          // Said only here, after the write has finished without
                                          // an exception.
                                          notify(l10n::tr(u"备份已保存"));
                                          done();
                                      },
                                      fail);
                            },
                            fail);
                  },
                  fail);
        }, fail);
    }, fail);
}

// Shows what the backup will contain. The answer is true for export and has no value after cancel,
// which the caller treats as a no.
QFuture<QVariant> PersonalBackupPage::showExportDialog(QWidget* context, int sets, int lists, int scores) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the backup page");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const std::pair<const char16_t*, int> rows[] = {
        {u"组曲", sets}, {u"播单", lists}, {u"自建曲谱", scores}};
    // Runs parallel to `rows`, and the loop counts to 3: a new row needs an entry in both arrays
    // and a new bound.
    const char* names[] = {"backup-export-sets", "backup-export-lists", "backup-export-scores"};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) column->addWidget(divider(context));
        column->addWidget(dialogBodyText(l10n::tr(rows[i].first) + QStringLiteral(": ") +
                                         QString::number(rows[i].second),
                                     QString::fromLatin1(names[i]), context));
    }
    column->addWidget(dialogBodyText(l10n::tr(u"个人设置也会随备份导出。"),
                                 QStringLiteral("backup-export-settings"), context));
    auto* route = new widgets::DialogRoute(l10n::tr(u"导出备份"), scrollableDialogContent(content));
    route->setObjectName(QStringLiteral("backup-export-dialog"));
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("backup-export-cancel"));
    route
        ->addAction(l10n::tr(u"导出备份"), theme::ButtonVariant::filled,
                    [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("backup-export-confirm"));
    return stack->push(route);
}

// --- Merge ------------------------------------------------------------------------------------

void PersonalBackupPage::importBackup(Done done, Fail fail) {
    concurrency::Executor* executor = workers();
    // The steps are: choose a file, read it and plan the merge on workers, show the plan, stage
    // it, then ask for a restart. Nothing is staged before the merge dialog is confirmed.
    after(chooser_.openFile(this, l10n::tr(u"合并备份"), QString::fromLatin1(nameFilter)),
          [=, this](const std::optional<QString>& path) {
        if (!path) return done();
        after(concurrency::runInBackground(*executor, detail::readBackupFile, *path),
              [=, this](const QString& text) {
            // Reading and planning run on a worker; a cancel ends the flow at once and leaves
            // the plan, when it comes, unread.
            auto work = std::make_shared<concurrency::WorkProgress>();
            // `done` is also the cancel callback, so pressing cancel frees the page at once, even
            // while the worker is still busy with the plan.
            watch(work, done);
            // Shared by the steps below rather than copied into each: a merge plan carries
            // the whole backup, every score and set in it. It is taken from the future on the
            // worker that made it, and whichever step lets it go last, a worker frees it:
            // neither copying nor freeing a backup of thousands of scores holds the UI thread.
            using SharedPlan = std::shared_ptr<const data::PersonalBackupPlan>;
            const QFuture<SharedPlan> previewed =
                state_.backup().previewPersonalBackup(text, work).then(
                    QtFuture::Launch::Sync, [](const data::PersonalBackupPlan& planned) {
                        // The deleter may run after the page is gone, so it captures nothing but
                        // the plan and uses the shared pool instead of the page's own executor.
                        return SharedPlan(new data::PersonalBackupPlan(planned),
                                          [](const data::PersonalBackupPlan* plan) {
                                              concurrency::threadPoolExecutor().execute(
                                                  [plan] { delete plan; });
                                          });
                    });
            after(previewed, [=, this](const SharedPlan& plan) {
                // The cancel has already ended this flow, and another may be running by now. Going
                // on to `stopWatching` would take away the progress and the cancel button of that
                // one.
                if (work->isCancelled()) return;
                // Planning is over and the dialog has a cancel of its own, so the one beside the
                // bar goes away.
                stopWatching();
                after(showMergeDialog(this, plan->preview), [=, this](const QVariant& answer) {
                    // The answer has three meanings: no value is cancel, false is merge without
                    // the settings, true is merge with them. Testing only `toBool()` would confuse
                    // cancel with a merge that leaves the settings alone.
                    if (!answer.isValid()) return done();
                    const bool applySettings = answer.toBool();
                    // With nothing new and the settings not wanted there is nothing to stage, so
                    // the user is told that and not asked to restart.
                    if (!plan->preview.hasChanges && !applySettings) {
                        notify(l10n::tr(u"没有新的资料可导入。"));
                        return done();
                    }
                    after(state_.backup().stagePersonalBackup(plan->preview, applySettings),
                          [=, this] {
                              // The answer of this dialog is ignored, but the page stays busy
                              // until it is closed.
                              after(showReadyDialog(this), [=](const QVariant&) { done(); }, fail);
                          },
                          fail);
                }, fail);
            }, fail);
        }, fail);
    }, fail);
}

// Lists what the merge would add, skip and leave out. The future has no value after cancel; after
// confirmation it says whether the settings of the backup are to be applied.
QFuture<QVariant> PersonalBackupPage::showMergeDialog(QWidget* context, const data::PersonalBackupPreview& preview) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the backup page");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(dialogBodyText(l10n::tr(u"备份将与现有资料合并。内容完全相同的项目会跳过。"),
                                 QStringLiteral("backup-merge-intro"), context));
    const QString separator = QStringLiteral(" · ");
    // These three rows appear even when both counts are zero, unlike the ones below, which appear
    // only for a positive count.
    const std::tuple<const char16_t*, data::BackupMergeCounts, const char*> counted[] = {
        {u"组曲", preview.setCounts, "backup-merge-sets"},
        {u"播单", preview.listCounts, "backup-merge-lists"},
        {u"自建曲谱", preview.scoreCounts, "backup-merge-scores"}};
    for (const auto& [label, counts, name] : counted) {
        column->addWidget(divider(context));
        column->addWidget(dialogBodyText(l10n::tr(label) + separator + l10n::tr(u"新增") + u' ' +
                                         QString::number(counts.added) + separator +
                                         l10n::tr(u"跳过") + u' ' +
                                         QString::number(counts.skipped),
                                     QString::fromLatin1(name), context));
    }
    const std::tuple<const char16_t*, int, const char*> optional[] = {
        {u"我的曲子", preview.newFavorites, "backup-merge-favorites"},
        {u"乐器配置方案", preview.newProfiles, "backup-merge-profiles"},
        {u"缺失曲谱引用", preview.missingCatalogReferences, "backup-merge-missing"}};
    for (const auto& [label, count, name] : optional) {
        if (count <= 0) continue;
        column->addWidget(divider(context));
        column->addWidget(dialogBodyText(l10n::tr(label) + QStringLiteral(": ") + QString::number(count),
                                     QString::fromLatin1(name), context));
    }
    // Records the merge cannot take are left out, each named with its cause; the rest merges.
    constexpr std::size_t kShownLeftOut = 20;
    const l10n::AppLocalizations& texts = l10n::AppLocalizations::current();
    for (std::size_t i = 0; i < preview.leftOut.size(); ++i) {
        const data::BackupLeftOutRecord& record = preview.leftOut[i];
        column->addWidget(divider(context));
        // After 20 records one line sums up the rest. With 23 left out, indexes 0 to 19 are
        // listed, and at 20 a line for the remaining 23 - 20 = 3 ends the loop. With exactly 20 no
        // such line appears.
        if (i == kShownLeftOut) {
            column->addWidget(dialogBodyText(
                texts.runtimeMessage(data::BackupLeftOutRecord::moreNotice(
                    static_cast<int>(preview.leftOut.size() - kShownLeftOut))),
                QStringLiteral("backup-merge-left-out"), context));
            break;
        }
        column->addWidget(dialogBodyText(texts.runtimeMessage(record.notice()) + u'\n' +
                                             texts.runtimeMessage(record.cause()),
                                         QStringLiteral("backup-merge-left-out"), context));
    }
    // Stays null when the backup holds no settings, and the confirm button then answers false.
    QCheckBox* applySettings = nullptr;
    if (preview.hasSettings) {
        // The box at the start of the row, its label wrapping beside it in narrow windows.
        const QString text = l10n::tr(u"同时应用备份中的个人设置");
        applySettings = new QCheckBox;
        applySettings->setObjectName(QStringLiteral("backup-merge-settings"));
        // The box has no text of its own, so a screen reader needs the name set here.
        applySettings->setAccessibleName(text);
        auto* label = new CheckBoxLabel(text, applySettings);
        label->setObjectName(QStringLiteral("backup-merge-settings-label"));
        label->setFont(theme::AppTheme::of(context).text().bodyMedium.font());
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(applySettings, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        column->addLayout(row);
    }
    auto* route = new widgets::DialogRoute(l10n::tr(u"合并备份"), scrollableDialogContent(content));
    route->setObjectName(QStringLiteral("backup-merge-dialog"));
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("backup-merge-cancel"));
    // Guarded, as the button's handler reads the box only when it is pressed. A missing or
    // unticked box gives false, which still confirms the merge.
    QPointer<QCheckBox> option(applySettings);
    route
        ->addAction(l10n::tr(u"确认合并"), theme::ButtonVariant::filled,
                    [route, option] { route->finish(!option.isNull() && option->isChecked()); })
        ->setObjectName(QStringLiteral("backup-merge-confirm"));
    return stack->push(route);
}

// Tells the user that the staged merge is completed by closing and reopening the app. Like the
// other dialogs it throws without an enclosing route stack; called within a step of `after`, that
// ends in `fail`.
QFuture<QVariant> PersonalBackupPage::showReadyDialog(QWidget* context) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the backup page");
    auto* route = new widgets::DialogRoute(
        l10n::tr(u"备份已就绪"),
        dialogBodyText(l10n::tr(u"请关闭并重新打开 ReelVane 完成恢复。"),
                   QStringLiteral("backup-ready-message"), context));
    route->setObjectName(QStringLiteral("backup-ready-dialog"));
    route->addAction(l10n::tr(u"确定"), theme::ButtonVariant::filled, [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("backup-ready-ok"));
    return stack->push(route);
}

}  // namespace reelvane::imports
