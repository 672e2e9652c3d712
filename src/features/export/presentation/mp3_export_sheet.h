// The MP3 export sheet: renders one set to an MP3 file with progress and cancel, then hands the
// file to the platform's share facility (on the desktop, its save dialog).
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace reelvane::set_builder {
class TradSet;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::exports {

/// The progress of one export and whether the user cancelled it. Progress never falls and
/// stops at 1; once finished, reports are ignored. UI thread only.
class Mp3ExportProgress : public QObject {
    Q_OBJECT

public:
    explicit Mp3ExportProgress(QObject* parent = nullptr) : QObject(parent) {}

    double progress() const { return progress_; }
    bool cancelling() const { return cancelling_; }
    bool finished() const { return finished_; }

    /// The larger of the current progress and `value`, at most 1; ignored once finished.
    void report(double value);
    /// Cancelling from now on (once).
    void startCancelling();
    /// Later reports are ignored.
    void finish() { finished_ = true; }

signals:
    void progressChanged(double progress);
    void cancellingChanged(bool cancelling);

private:
    double progress_ = 0.0;
    bool cancelling_ = false;
    bool finished_ = false;
};

/// The sheet's content ("mp3-export-progress-sheet"): the title ("正在导出 MP3…", "正在取消…"
/// once cancelling) between a spacer and the cancel button ("mp3-export-cancel", disabled once
/// cancelling), the set's name, the progress text (the whole percent above 0.1, else
/// "正在准备音频…") and the framed bar ("mp3-export-progress-bar", busy up to 0.1).
class Mp3ExportSheet : public QWidget {
    Q_OBJECT

public:
    Mp3ExportSheet(const QString& setName, Mp3ExportProgress& progress,
                   std::function<void()> onCancel, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* name() const { return name_; }
    QLabel* progressText() const { return progressText_; }
    QProgressBar* bar() const { return bar_; }
    QAbstractButton* cancelButton() const { return cancel_; }

    /// The progress text: the whole percent followed by "%" above 0.1, else "正在准备音频…".
    static QString progressLabel(double progress);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void elideName();

    QPointer<Mp3ExportProgress> progress_;
    QString setName_;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* progressText_ = nullptr;
    QWidget* frame_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

/// Exports `set` (with the global playback settings laid over it) to MP3 behind a sheet on
/// `context`'s window that only the program closes, then shares the file, anchored at
/// `context`'s rectangle (else the window's). Failures other than a cancel show
/// "导出 MP3 失败: " and their message for 5 s once the sheet has gone. The temporary file is
/// removed in every outcome. Fails when `context` has no route stack.
QFuture<void> showMp3Export(QWidget* context, state::AppState& state, set_builder::TradSet set);

}  // namespace reelvane::exports
