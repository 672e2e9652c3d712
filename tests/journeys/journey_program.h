// The program as a user meets it, for tests that go the way a user goes: the runner's start
// (the real registrar, the real host plug-in, `mainDesktop` in a 1280 × 800 main window) over a
// temporary home that holds the real preference file and database, with only the platform's
// edge scripted: every file dialog is answered from the test's script, and the host's audio
// output captures the rendered frames, pulled at real-time pace, instead of opening a device.
// Widgets are found by object name and driven with QTest clicks and keys.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "audio_output.h"
#include "support/run_queue_wait.h"

/// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (const QString& text : texts) {
        PrintTo(text, out);
        *out << ' ';
    }
    *out << '}';
}

namespace reelvane::app {
class DesktopPluginRegistrar;
}
namespace reelvane::platform {
class SingleInstance;
}
namespace reelvane::state {
class AppState;
}
namespace reelvane::home {
class ReelVaneApp;
}
namespace reelvane::host {
class Host;
}

namespace reelvane::journeys {

/// How long the journeys' user takes between two actions at the soonest.
inline constexpr int kReactionMs = 30;

/// One frame of the program's animations, about.
inline constexpr int kFrameMs = 16;

/// How long a click waits for what covers its target to go (longer than any notice stays).
inline constexpr int kCoverTimeoutMs = 6000;

/// How long a step of a journey may take before the test gives up on it: far more than any
/// step needs, so only a hang ends in a failure.
inline constexpr int kStepTimeoutMs = 60000;

/// A fresh home folder for one test: XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
/// XDG_RUNTIME_DIR and HOME point into it while the object lives, so the program's preference file,
/// database and the folders its dialogs open in are all inside. Restores the environment when it
/// goes.
class JourneyHome {
public:
    JourneyHome();
    ~JourneyHome();
    JourneyHome(const JourneyHome&) = delete;
    JourneyHome& operator=(const JourneyHome&) = delete;

    /// The home folder itself.
    QString folder() const { return folder_.path(); }
    /// `name` inside the home folder.
    QString path(const QString& name) const { return folder_.filePath(name); }
    /// The program's application-support folder (where the preference file lives).
    QString dataFolder() const;
    /// The program's preference file and user database.
    QString preferenceFile() const;
    QString databaseFile() const;

private:
    struct Saved {
        QByteArray name;
        bool had = false;
        QByteArray value;
    };
    QTemporaryDir folder_;
    std::vector<Saved> saved_;
};

class CaptureOutput;

/// The frames the host's live output rendered, captured instead of reaching a sound device.
/// The output's thread pulls the host's render callback a period at a time at real-time pace,
/// keeping the output's latency ("audio.periods" periods) queued ahead as a sound server
/// would, and appends each frame here when it would be heard; the test reads it on its thread.
class CapturedSound {
public:
    /// Stereo frames: `left[i]` and `right[i]` are frame `i` since the output first opened.
    struct Frames {
        std::vector<float> left;
        std::vector<float> right;
    };

    /// The factory the host opens its live output with.
    host::AudioOutputFactory factory();

    /// Makes the next outputs fail to open, as on a machine without a sound device.
    void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
    /// While stalled, an output's opening waits as on a sound server that takes the connection
    /// and never answers (a stopped one); released, the waiting openings go on.
    void setStalled(bool stalled);
    /// How many openings wait on the stalled server now.
    int stalledOpenings() const;
    /// The sound server goes away: every open output stops sounding and reports its failure.
    void failOpenOutputs();
    /// The sound server hangs (stopped, as by SIGSTOP): every open output stops taking sound
    /// and says nothing; the stream stays open until the host closes it. Openings go on as
    /// `setStalled` says.
    void stallOpenOutputs();

    /// How many outputs were opened, and whether one is open now.
    int opened() const { return opened_.load(); }
    bool isOpen() const { return open_.load() > 0; }
    /// The sample rate of the last output opened (44,100 Hz for the host).
    int sampleRate() const { return sampleRate_.load(); }

    /// Frames captured so far (all outputs one after another).
    std::size_t frameCount() const;
    /// The frame an open output is playing now, by the clock as a sound card keeps it: what
    /// `frameCount` will have reached once the output's thread, which may run late on a busy
    /// machine, has caught up. `frameCount` when no output is open.
    std::size_t heardFrameNow() const;
    /// A copy of frames `[from, to)` (clamped to what was captured).
    Frames frames(std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) const;
    /// The largest absolute sample of either channel in `[from, to)`.
    float peak(std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) const;
    /// Drops what was captured; counting starts again at 0.
    void clear();

    CapturedSound() = default;
    /// Releases a stall and waits until the openings waiting on it have left.
    ~CapturedSound();
    CapturedSound(const CapturedSound&) = delete;
    CapturedSound& operator=(const CapturedSound&) = delete;

    /// Appends one buffer; called by the output's thread.
    void append(const float* left, const float* right, int count);
    /// An output starts playing at `start`, from the frames captured so far on, or stops.
    void startPlaying(std::chrono::steady_clock::time_point start, int rate);
    void stopPlaying();

private:
    friend class CaptureOutput;
    mutable std::mutex mutex_;
    std::vector<float> left_;
    std::vector<float> right_;
    /// The open output's start on the steady clock, and the frame it started at.
    std::optional<std::chrono::steady_clock::time_point> playingSince_;
    std::int64_t playingFrom_ = 0;
    int playingRate_ = 44100;
    std::atomic<bool> unavailable_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> open_{0};
    std::atomic<int> sampleRate_{44100};
    /// The stall and the open outputs (which a failure reaches).
    mutable std::mutex serverMutex_;
    std::condition_variable serverChanged_;
    bool stalled_ = false;
    int stalledOpenings_ = 0;
    std::vector<CaptureOutput*> outputs_;
};

/// Answers every file dialog the program opens (the host's save dialog and the pages' open and
/// save dialogs, all `QFileDialog`s) with the next scripted path, as a user typing it and
/// pressing Save or Open would; with nothing scripted the dialog is cancelled. Records what each
/// dialog offered. Installed on the application while it lives.
class ScriptedFileDialogs : public QObject {
public:
    struct Request {
        bool save = false;
        QString title;
        /// The folder the dialog opened in.
        QString folder;
        /// The file the dialog proposed (its folder and the suggested name), if any.
        QString proposed;
        QStringList nameFilters;
        QString defaultSuffix;
        /// What the script answered (empty: cancelled) and what the dialog then returned.
        QString answered;
        QString chosen;
    };

    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override;

    /// The next dialog chooses `path` (an absolute path; a save dialog adds its default
    /// suffix to a name without one, as it does for a typed name).
    void answer(const QString& path) { answers_.push_back(path); }
    /// The next dialog is cancelled.
    void cancel() { answers_.push_back(std::nullopt); }

    const std::vector<Request>& requests() const { return requests_; }
    /// Answers still waiting for a dialog.
    std::size_t pending() const { return answers_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void respond(QFileDialog* dialog, std::size_t request, std::optional<QString> answer);

    std::deque<std::optional<QString>> answers_;
    std::vector<Request> requests_;
};

/// Reads every message window (`QMessageBox`) the program shows and closes it with its default
/// button, as a user who has read it would; records what each said. Installed on the
/// application while it lives.
class MessageWindowReader : public QObject {
public:
    struct Shown {
        QString name;
        QString title;
        QString text;
        QString informativeText;
        bool modal = false;
    };

    MessageWindowReader();
    ~MessageWindowReader() override;

    const std::vector<Shown>& shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<Shown> shown_;
};

/// One run of the program over a home, started as the runner starts it and ended as the
/// runner ends it. Create it on the test's thread with the home's environment in place.
class JourneyProgram {
public:
    JourneyProgram(CapturedSound& sound, const QString& instanceName);
    /// Ends the program in the runner's order: the window closes, the application's quit is
    /// announced, the root goes (and with it the state, which writes what it still holds), the
    /// work on the pools ends, then the window goes, then the registrar with the host plug-in.
    ~JourneyProgram();
    JourneyProgram(const JourneyProgram&) = delete;
    JourneyProgram& operator=(const JourneyProgram&) = delete;

    QMainWindow& window() { return *window_; }
    /// Whether the application's start failed (the runner then ends the program with exit 1).
    bool startFailed() const { return root_.isNull(); }
    /// The runner's registrar, which holds the host plug-in and the host services.
    app::DesktopPluginRegistrar& registrar() { return *registrar_; }
    QWidget* root() const { return root_; }
    home::ReelVaneApp& app() const;
    /// The program's state, for checks only: journeys act through the widgets.
    state::AppState& state() const;

    /// Whether the start-up load has ended without an error.
    bool loaded() const;
    /// Whether the start-up page, the tutorial or the home shell is shown (0, 1, 2).
    int screen() const;

    /// Hands share files to the running program as a second start or a drop does.
    void openFiles(const QStringList& paths);
    /// The screen (as `screen()`) shown when share files were last handed over; -1 before any.
    int screenAtLastOpen() const { return screenAtLastOpen_; }
    /// Whether the program holds the session's idle inhibit now (through the power channel).
    bool idleInhibited() const { return *idleInhibited_; }
    /// How long the host waits for its output to open before it gives up (4 s unless set): a
    /// journey that holds an opening while it looks at the screens waits longer than a step.
    void setOutputOpenLimit(std::chrono::milliseconds limit);

private:
    std::unique_ptr<app::DesktopPluginRegistrar> registrar_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<platform::SingleInstance> instance_;
    /// The host plug-in, which the registrar owns.
    host::Host* host_ = nullptr;
    std::shared_ptr<bool> idleInhibited_ = std::make_shared<bool>(false);
    QPointer<QWidget> root_;
    int screenAtLastOpen_ = -1;
};

/// Finds the visible widget called `name` of type `T` in the program's windows (the main window
/// with its sheets and dialogs, and popup menus), or null. With several, the last made.
template <class T = QWidget>
T* findWidget(const QString& name) {
    T* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name && qobject_cast<T*>(top) != nullptr)
            found = qobject_cast<T*>(top);
        for (T* child : top->findChildren<T*>(name)) {
            if (child->isVisible()) found = child;
        }
    }
    return found;
}

/// All visible widgets of type `T` whose object name starts with `prefix`.
template <class T = QWidget>
std::vector<T*> findWidgets(const QString& prefix) {
    std::vector<T*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (T* child : top->findChildren<T*>()) {
            if (child->isVisible() && child->objectName().startsWith(prefix))
                found.push_back(child);
        }
    }
    return found;
}

/// The visible labels (of any kind) whose text is `text`.
std::vector<QWidget*> findLabels(const QString& text);

/// The visible widgets under the program's windows, one a line with their class, object name
/// and text: for finding out what a page shows while a journey is written.
QString describeVisibleWidgets();

/// The longest the UI thread went without running its timers while it lived: a timer due every
/// 10 ms notes each gap between its runs. The time the thread spent ready but waiting for a core
/// is left out of each gap: on a loaded machine the scheduler holds any thread for a while, and
/// that is not the program's doing. A gap in which the thread waits on a file, a lock or a
/// worker counts in full.
class UiStallWatch {
public:
    UiStallWatch() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, gap()); });
        clock_.start();
        waitedBefore_ = testing::runQueueWaitNs();
        timer_.start();
    }
    /// The longest gap, in milliseconds, including the one still open.
    qint64 longestMs() const { return std::max(longest_, held()) / 1000000; }

private:
    /// The open gap's length less the time the machine kept the thread waiting, in ns.
    qint64 held() const {
        return clock_.nsecsElapsed() - last_ - (testing::runQueueWaitNs() - waitedBefore_);
    }
    /// Closes the open gap and answers its length.
    qint64 gap() {
        const qint64 length = held();
        last_ = clock_.nsecsElapsed();
        waitedBefore_ = testing::runQueueWaitNs();
        return length;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 waitedBefore_ = 0;
    qint64 longest_ = 0;
};

/// The test fixture of a journey: a home, the file dialog script, the captured sound, and the
/// program, which a journey starts, restarts and ends.
class JourneyTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the program over the home (ending a running one first) and answers whether its
    /// start failed as the runner's does (no root, the reason told), without waiting further.
    bool startFails();
    /// Starts the program over the home (ending a running one first) and waits until the home
    /// shell shows with the library loaded, skipping the first-run tutorial with its button
    /// the way a new user does. False (with a failure) when the start did not get there.
    /// `whileStarting`, when set, runs once the program exists and its start-up page shows.
    bool start(const std::function<void()>& whileStarting = {});
    /// Ends the running program as the runner does and starts it again over the same home.
    bool restart();
    /// Ends the running program, if any.
    void stop();
    JourneyProgram& program() { return *program_; }
    /// The single-instance name the program listens on, for a second start's request.
    const QString& instanceName() const { return instanceName_; }
    bool running() const { return program_ != nullptr; }
    /// Whether the last start showed the first-run tutorial (which it then skipped).
    bool sawTutorial() const { return sawTutorial_; }
    /// A second start of the program with `path` on its command line: it asks the running one
    /// over the single-instance socket, from its own thread, while this one runs its loop.
    bool secondStart(const QString& path);
    /// The titles of the user's imported tunes, sorted.
    QStringList importedTitles() const;

    /// Runs the event loop until `done` holds, at most `timeoutMs`; closed sheets' deferred
    /// deletions run meanwhile. False at the limit.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs);
    /// Waits until a visible widget named `name` of type `T` exists and answers it (null, with
    /// a failure, at the limit).
    template <class T = QWidget>
    T* waitForWidget(const QString& name, int timeoutMs = kStepTimeoutMs) {
        T* found = nullptr;
        waitFor([&] { return (found = findWidget<T>(name)) != nullptr; }, timeoutMs);
        if (found == nullptr) ADD_FAILURE() << "no visible widget " << name.toStdString();
        return found;
    }
    /// Clicks the home shell's tab `index` (0 library, 1 collections, 2 practice, 3 player) in the
    /// navigation the layout shows (rail or tab bar) and waits for its page.
    bool openTab(int index);
    /// Waits until no visible widget is called `name`; false (with a failure) at the limit.
    static bool waitGone(const QString& name, int timeoutMs = kStepTimeoutMs);
    /// Waits for the visible, enabled widget `name` (a button, a menu row …) and clicks it with
    /// the left mouse button. False (with a failure) when there is none.
    bool click(const QString& name);
    /// Clicks `widget` at `where` (its centre by default) with the left mouse button, once the
    /// point has come to rest inside the window: a person aims at what they see, so a sheet that
    /// still slides in or a list that still scrolls is not clicked through.
    static void click(QWidget* widget, QPoint where = {});
    /// Waits until `where` in `widget` stays at one place inside its window for a frame, then
    /// (up to `kCoverTimeoutMs`) until no other widget lies over it there.
    static void waitAtRest(QWidget* widget, QPoint where);
    /// Clicks `where` in `widget` at once, through its window.
    static void clickAt(QWidget* widget, QPoint where);
    /// Clicks `at` (in the viewport's coordinates) inside `view`'s viewport.
    static void clickIn(QAbstractItemView* view, QPoint at);
    /// Lets the program run for a person's reaction time (every click, key and typing ends
    /// with it).
    static void settle();
    /// The first row of `view` whose data under the display role or any user role equals
    /// `text`, or -1.
    static int rowWhere(QAbstractItemView* view, const QString& text);
    /// Scrolls row `row` of `view` into sight and clicks it at `where` inside the row's
    /// rectangle (its centre by default).
    static void clickRow(QAbstractItemView* view, int row, QPoint where = {});
    /// Types `text` into the widget that has the focus, or into `widget`.
    static void type(const QString& text, QWidget* widget = nullptr);
    /// Presses `key` on the focused widget, or on `widget`.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      QWidget* widget = nullptr);

    JourneyHome home;
    ScriptedFileDialogs dialogs;
    MessageWindowReader messageWindows;
    CapturedSound sound;

private:
    std::unique_ptr<JourneyProgram> program_;
    QString instanceName_;
    bool sawTutorial_ = false;
};

}  // namespace reelvane::journeys
