#include "journeys/journey_program.h"

#include <fluidsynth.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "app/desktop_plugin_registrar.h"
#include "app/main_desktop.h"
#include "app/share_file_drop.h"
#include "core/concurrency/background.h"
#include "core/concurrency/thread_order_marks.h"
#include "core/platform/single_instance.h"
#include "core/state/app_state.h"
#include "features/home/presentation/reelvane_app.h"
#include "host.h"

namespace reelvane::journeys {

// ---------------------------------------------------------------------------------------------
// JourneyHome

JourneyHome::JourneyHome() {
    if (!folder_.isValid()) ADD_FAILURE() << "no temporary home";
    const QString base = folder_.path();
    const std::pair<const char*, QString> variables[] = {
        {"HOME", base},
        {"XDG_DATA_HOME", base + QStringLiteral("/.local/share")},
        {"XDG_CONFIG_HOME", base + QStringLiteral("/.config")},
        {"XDG_CACHE_HOME", base + QStringLiteral("/.cache")},
        {"XDG_RUNTIME_DIR", base + QStringLiteral("/.runtime")},
    };
    for (const auto& [name, value] : variables) {
        saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        QDir().mkpath(value);
        qputenv(name, value.toUtf8());
    }
    QFile::setPermissions(base + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

JourneyHome::~JourneyHome() {
    for (const Saved& saved : saved_) {
        if (saved.had)
            qputenv(saved.name.constData(), saved.value);
        else
            qunsetenv(saved.name.constData());
    }
}

QString JourneyHome::dataFolder() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString JourneyHome::preferenceFile() const {
    return dataFolder() + QStringLiteral("/reelvane_preferences.json");
}

QString JourneyHome::databaseFile() const {
    return dataFolder() + QStringLiteral("/Databases/reelvane.sqlite3");
}

// ---------------------------------------------------------------------------------------------
// CapturedSound

/// The output a sound server would be: a thread that keeps `latency` frames queued ahead of
/// the wall clock, asking the host's callback for one period whenever the queue has room for
/// one, and hands each frame to the capture when the wall clock reaches it, as it would be
/// heard.
class CaptureOutput : public host::AudioOutput {
public:
    CaptureOutput(CapturedSound& sound, int sampleRate, int period, int latency,
                  host::AudioCallback callback, void* data)
        : sound_(sound), latencyMilliseconds_(1000.0 * latency / sampleRate) {
        ++sound_.opened_;
        ++sound_.open_;
        sound_.sampleRate_ = sampleRate;
        thread_ = std::thread([this, sampleRate, period, latency, callback, data] {
            run(sampleRate, period, latency, callback, data);
        });
        const std::lock_guard lock(sound_.serverMutex_);
        sound_.outputs_.push_back(this);
    }
    ~CaptureOutput() override {
        {
            const std::lock_guard lock(sound_.serverMutex_);
            std::erase(sound_.outputs_, this);
        }
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        --sound_.open_;
    }

    void setFailureHandler(std::function<void()> handler) override {
        std::unique_lock lock(mutex_);
        if (!failed_) {
            failureHandler_ = std::move(handler);
            return;
        }
        lock.unlock();
        if (handler) handler();
    }

    /// The server has gone: nothing more is pulled or heard, and the failure is told.
    void fail() {
        std::function<void()> handler;
        {
            const std::lock_guard lock(mutex_);
            if (failed_) return;
            failed_ = true;
            handler = std::move(failureHandler_);
        }
        if (handler) handler();
    }
    /// The server hangs: nothing more is pulled or heard, and nothing is told.
    void stall() {
        const std::lock_guard lock(mutex_);
        stalled_ = true;
    }
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    double latencyMilliseconds() const override { return latencyMilliseconds_; }

private:
    void run(int sampleRate, int period, int latency, host::AudioCallback callback, void* data) {
        std::vector<float> left(static_cast<std::size_t>(period));
        std::vector<float> right(static_cast<std::size_t>(period));
        // Rendered but not yet heard, from frame `heard` on.
        std::deque<float> queuedLeft;
        std::deque<float> queuedRight;
        std::vector<float> outLeft;
        std::vector<float> outRight;
        const auto start = std::chrono::steady_clock::now();
        sound_.startPlaying(start, sampleRate);
        std::int64_t pulled = 0;
        std::int64_t heard = 0;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (failed_ || stalled_) {
                // Heard no further: the sound card's clock no longer moves for this output.
                lock.unlock();
                sound_.stopPlaying();
                lock.lock();
                wake_.wait(lock, [this] { return stop_; });
                break;
            }
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto due = static_cast<std::int64_t>(elapsed * sampleRate);
            lock.unlock();
            while (pulled + period <= due + latency) {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                float* out[2] = {left.data(), right.data()};
                callback(data, period, 0, nullptr, 2, out);
                queuedLeft.insert(queuedLeft.end(), left.begin(), left.end());
                queuedRight.insert(queuedRight.end(), right.begin(), right.end());
                pulled += period;
            }
            if (due > heard) {
                const auto count = static_cast<std::ptrdiff_t>(std::min<std::int64_t>(
                    due - heard, static_cast<std::int64_t>(queuedLeft.size())));
                outLeft.assign(queuedLeft.begin(), queuedLeft.begin() + count);
                outRight.assign(queuedRight.begin(), queuedRight.begin() + count);
                queuedLeft.erase(queuedLeft.begin(), queuedLeft.begin() + count);
                queuedRight.erase(queuedRight.begin(), queuedRight.begin() + count);
                sound_.append(outLeft.data(), outRight.data(), static_cast<int>(count));
                heard += count;
            }
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_; });
        }
        sound_.stopPlaying();
    }

    CapturedSound& sound_;
    double latencyMilliseconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool failed_ = false;
    bool stalled_ = false;
    std::function<void()> failureHandler_;
    std::thread thread_;
};

host::AudioOutputFactory CapturedSound::factory() {
    return [this](fluid_settings_t* settings, host::AudioCallback callback,
                  void* data) -> std::unique_ptr<host::AudioOutput> {
        {
            // Told under the lock: the waiter may destroy the capture once it has seen it.
            std::unique_lock lock(serverMutex_);
            ++stalledOpenings_;
            serverChanged_.wait(lock, [this] { return !stalled_; });
            --stalledOpenings_;
            serverChanged_.notify_all();
        }
        if (unavailable_) return nullptr;
        double rate = 44100.0;
        fluid_settings_getnum(settings, "synth.sample-rate", &rate);
        int period = 512;
        fluid_settings_getint(settings, "audio.period-size", &period);
        period = std::max(period, 64);
        int periods = 2;
        fluid_settings_getint(settings, "audio.periods", &periods);
        return std::make_unique<CaptureOutput>(*this, static_cast<int>(std::lround(rate)), period,
                                               period * std::max(periods, 2), callback, data);
    };
}

CapturedSound::~CapturedSound() {
    setStalled(false);
    std::unique_lock lock(serverMutex_);
    serverChanged_.wait(lock, [this] { return stalledOpenings_ == 0; });
}

void CapturedSound::setStalled(bool stalled) {
    const std::lock_guard lock(serverMutex_);
    stalled_ = stalled;
    serverChanged_.notify_all();
}

int CapturedSound::stalledOpenings() const {
    const std::lock_guard lock(serverMutex_);
    return stalledOpenings_;
}

void CapturedSound::failOpenOutputs() {
    const std::lock_guard lock(serverMutex_);
    for (CaptureOutput* output : outputs_) output->fail();
}

void CapturedSound::stallOpenOutputs() {
    const std::lock_guard lock(serverMutex_);
    for (CaptureOutput* output : outputs_) output->stall();
}

std::size_t CapturedSound::frameCount() const {
    const std::lock_guard lock(mutex_);
    return left_.size();
}

CapturedSound::Frames CapturedSound::frames(std::size_t from, std::size_t to) const {
    const std::lock_guard lock(mutex_);
    to = std::min(to, left_.size());
    Frames copy;
    if (from >= to) return copy;
    copy.left.assign(left_.begin() + static_cast<std::ptrdiff_t>(from),
                     left_.begin() + static_cast<std::ptrdiff_t>(to));
    copy.right.assign(right_.begin() + static_cast<std::ptrdiff_t>(from),
                      right_.begin() + static_cast<std::ptrdiff_t>(to));
    return copy;
}

float CapturedSound::peak(std::size_t from, std::size_t to) const {
    const std::lock_guard lock(mutex_);
    to = std::min(to, left_.size());
    float loudest = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        loudest = std::max({loudest, std::abs(left_[i]), std::abs(right_[i])});
    return loudest;
}

std::size_t CapturedSound::heardFrameNow() const {
    const std::lock_guard lock(mutex_);
    if (!playingSince_) return left_.size();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - *playingSince_).count();
    const auto frame = playingFrom_ + static_cast<std::int64_t>(elapsed * playingRate_);
    return static_cast<std::size_t>(std::max<std::int64_t>(frame, 0));
}

void CapturedSound::startPlaying(std::chrono::steady_clock::time_point start, int rate) {
    const std::lock_guard lock(mutex_);
    playingSince_ = start;
    playingFrom_ = static_cast<std::int64_t>(left_.size());
    playingRate_ = rate;
}

void CapturedSound::stopPlaying() {
    const std::lock_guard lock(mutex_);
    playingSince_.reset();
}

void CapturedSound::clear() {
    const std::lock_guard lock(mutex_);
    playingFrom_ -= static_cast<std::int64_t>(left_.size());
    left_.clear();
    right_.clear();
}

void CapturedSound::append(const float* left, const float* right, int count) {
    const std::lock_guard lock(mutex_);
    left_.insert(left_.end(), left, left + count);
    right_.insert(right_.end(), right, right + count);
}

// ---------------------------------------------------------------------------------------------
// ScriptedFileDialogs

ScriptedFileDialogs::ScriptedFileDialogs() { qApp->installEventFilter(this); }

ScriptedFileDialogs::~ScriptedFileDialogs() { qApp->removeEventFilter(this); }

bool ScriptedFileDialogs::eventFilter(QObject* watched, QEvent* event) {
    // Installed after the test entry's own filter, so it sees the event first: an event a
    // worker posted is taken over here as well (a mark for the thread sanitizer).
    concurrency::markFinishedTasksSeen();
    if (event->type() != QEvent::Show) return false;
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog == nullptr || dialog->property("journey-answered").toBool()) return false;
    dialog->setProperty("journey-answered", true);
    Request request;
    request.save = dialog->acceptMode() == QFileDialog::AcceptSave;
    request.title = dialog->windowTitle();
    request.folder = dialog->directory().absolutePath();
    request.proposed = dialog->selectedFiles().value(0);
    request.nameFilters = dialog->nameFilters();
    request.defaultSuffix = dialog->defaultSuffix();
    std::optional<QString> answer;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    request.answered = answer.value_or(QString());
    requests_.push_back(request);
    // Answered once the dialog runs its own event loop, as a user's typing would be.
    const std::size_t index = requests_.size() - 1;
    QTimer::singleShot(0, dialog,
                       [this, dialog, index, answer] { respond(dialog, index, answer); });
    return false;
}

void ScriptedFileDialogs::respond(QFileDialog* dialog, std::size_t request,
                                  std::optional<QString> answer) {
    if (!answer) {
        dialog->reject();
        return;
    }
    dialog->selectFile(*answer);
    // The dialog leaves its name field as it is while that has the focus (it takes the text
    // for the user's typing): the answer is typed there, as the user would.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name != nullptr && name->hasFocus())
        name->setText(*answer);
    // Through the dialog's public slot: the file dialog's own accept runs, as for its button.
    static_cast<QDialog*>(dialog)->accept();
    if (request < requests_.size()) requests_[request].chosen = dialog->selectedFiles().value(0);
}

// ---------------------------------------------------------------------------------------------
// MessageWindowReader

MessageWindowReader::MessageWindowReader() { qApp->installEventFilter(this); }

MessageWindowReader::~MessageWindowReader() { qApp->removeEventFilter(this); }

bool MessageWindowReader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr || box->property("journey-read").toBool()) return false;
    box->setProperty("journey-read", true);
    shown_.push_back({box->objectName(), box->windowTitle(), box->text(), box->informativeText(),
                      box->isModal()});
    // Closed once it runs its own event loop, as the user's click would.
    QPointer<QMessageBox> shown(box);
    QTimer::singleShot(0, box, [shown] {
        if (shown == nullptr) return;
        if (QAbstractButton* button = shown->defaultButton())
            button->click();
        else
            shown->done(0);
    });
    return false;
}

// ---------------------------------------------------------------------------------------------
// JourneyProgram

JourneyProgram::JourneyProgram(CapturedSound& sound, const QString& instanceName) {
    // In the runner's order: the single-instance server, the registrar (which outlives the
    // window), the window, the host plug-in, then the application's entry.
    instance_ = std::make_unique<platform::SingleInstance>(instanceName);
    instance_->listen();
    registrar_ = std::make_unique<app::DesktopPluginRegistrar>();
    registrar_->setIdleInhibitor([held = idleInhibited_](bool inhibited) { *held = inhibited; });
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle(QStringLiteral("ReelVane"));
    window_->setMinimumSize(1000, 640);
    window_->resize(1280, 800);
    registrar_->setDialogParent(window_.get());
    auto host = std::make_unique<host::Host>(*registrar_, sound.factory());
    host_ = host.get();
    registrar_->addPlugin(std::move(host));

    // Before the entry awaits its steps, as the runner does.
    const auto openFiles = [this](const QStringList& paths) { this->openFiles(paths); };
    QObject::connect(instance_.get(), &platform::SingleInstance::filesOpened, window_.get(),
                     openFiles);
    new app::ShareFileDrop(window_.get(), openFiles);

    // The runner's own start: a failure is told on standard error and in its window.
    root_ = app::startDesktop(window_.get(), registrar_->messenger(), true);
    if (root_.isNull()) return;
    app::setSystemDark(root_, false);

    window_->setCentralWidget(root_);
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) ADD_FAILURE() << "window not exposed";
}

JourneyProgram::~JourneyProgram() {
    // The user closes the window; the application ends its event loop and announces its quit.
    window_->close();
    QCoreApplication::processEvents();
    if (auto* root = qobject_cast<home::ReelVaneApp*>(root_.data())) root->aboutToQuit();
    // The root's release and the state's queued writes run here, before the registrar goes.
    delete window_->takeCentralWidget();
    // As the runner does, the work still on the pools ends while the registrar is there: a
    // task that finishes late (the sound's preparation, say) may still send on a channel, and
    // the registrar's messenger and task runner must take it. The calls such work hands to this
    // thread run now too, while what they reach still exists; left queued, they would run in the
    // next start's event loop, on a receiver long gone.
    for (int round = 0; round < 3; ++round) {
        concurrency::ThreadPoolExecutor::waitForDone(kStepTimeoutMs);
        QThreadPool::globalInstance()->waitForDone(kStepTimeoutMs);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    window_.reset();
    registrar_.reset();
    instance_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

home::ReelVaneApp& JourneyProgram::app() const {
    return *qobject_cast<home::ReelVaneApp*>(root_.data());
}

state::AppState& JourneyProgram::state() const { return app().state(); }

bool JourneyProgram::loaded() const { return app::startupLoadComplete(root_); }

int JourneyProgram::screen() const { return static_cast<int>(app().screen()); }

void JourneyProgram::setOutputOpenLimit(std::chrono::milliseconds limit) {
    host_->setOutputOpenLimit(limit);
}

void JourneyProgram::openFiles(const QStringList& paths) {
    screenAtLastOpen_ = root_ != nullptr ? screen() : -1;
    if (window_->isVisible()) {
        if (window_->isMinimized()) window_->showNormal();
        window_->raise();
        window_->activateWindow();
    }
    registrar_->openFiles(paths);
}

// ---------------------------------------------------------------------------------------------
// Finding widgets

namespace {

void describe(QWidget* widget, int depth, QString& out) {
    if (!widget->isVisible()) return;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* field = qobject_cast<QLineEdit*>(widget))
        text = field->text();
    out += QString(depth * 2, u' ') + QString::fromLatin1(widget->metaObject()->className()) +
           u' ' + widget->objectName();
    if (!text.isEmpty()) out += QStringLiteral(" \"") + text.left(60) + u'"';
    out += u'\n';
    for (QObject* child : widget->children()) {
        if (auto* childWidget = qobject_cast<QWidget*>(child);
            childWidget && !childWidget->isWindow())
            describe(childWidget, depth + 1, out);
    }
}

}  // namespace

std::vector<QWidget*> findLabels(const QString& text) {
    std::vector<QWidget*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QLabel* label : top->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text) found.push_back(label);
        }
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->text() == text) found.push_back(button);
        }
    }
    return found;
}

QString describeVisibleWidgets() {
    QString out;
    for (QWidget* top : QApplication::topLevelWidgets()) describe(top, 0, out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// JourneyTest

void JourneyTest::SetUp() {
    instanceName_ =
        QStringLiteral("reelvane-journey-") + QUuid::createUuid().toString(QUuid::Id128);
}

void JourneyTest::TearDown() { stop(); }

bool JourneyTest::start(const std::function<void()>& whileStarting) {
    stop();
    program_ = std::make_unique<JourneyProgram>(sound, instanceName_);
    if (whileStarting) whileStarting();
    bool skipped = false;
    sawTutorial_ = false;
    const bool home = waitFor([&] {
        if (program_->screen() == static_cast<int>(home::ReelVaneApp::Screen::tutorial) &&
            !skipped) {
            if (auto* skip = findWidget<QAbstractButton>(QStringLiteral("tutorial-skip"));
                skip != nullptr && skip->isEnabled()) {
                skipped = true;
                sawTutorial_ = true;
                click(skip);
            }
        }
        return program_->screen() == static_cast<int>(home::ReelVaneApp::Screen::home) &&
               program_->loaded() && findWidget(QStringLiteral("home-shell")) != nullptr;
    });
    if (!home) ADD_FAILURE() << "the home shell did not show (screen " << program_->screen() << ")";
    return home;
}

bool JourneyTest::startFails() {
    stop();
    program_ = std::make_unique<JourneyProgram>(sound, instanceName_);
    return program_->startFailed();
}

bool JourneyTest::restart() { return start(); }

void JourneyTest::stop() { program_.reset(); }

bool JourneyTest::waitFor(const std::function<bool()>& done, int timeoutMs) {
    const bool held = QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        timeoutMs);
    // What the tasks finished so far did is seen here (a mark for the thread sanitizer).
    if (held) concurrency::markFinishedTasksSeen();
    return held;
}

bool JourneyTest::openTab(int index) {
    static const char* const pages[] = {"library-page", "collections-page", "practice-page",
                                        "player-page"};
    QWidget* tab = nullptr;
    waitFor([&] {
        tab = findWidget(QStringLiteral("side-page-tab-%1").arg(index));
        if (tab == nullptr) tab = findWidget(QStringLiteral("top-page-tab-%1").arg(index));
        return tab != nullptr;
    });
    if (tab == nullptr) {
        ADD_FAILURE() << "no tab " << index;
        return false;
    }
    click(tab);
    const QString page = QString::fromLatin1(pages[std::clamp(index, 0, 3)]);
    if (waitFor([&] { return findWidget(page) != nullptr; })) return true;
    ADD_FAILURE() << "tab " << index << " did not show " << page.toStdString();
    return false;
}

bool JourneyTest::waitGone(const QString& name, int timeoutMs) {
    if (waitFor([&] { return findWidget(name) == nullptr; }, timeoutMs)) return true;
    ADD_FAILURE() << name.toStdString() << " is still shown";
    return false;
}

bool JourneyTest::click(const QString& name) {
    // A page that is built again while its control comes to rest shows a new control of the
    // same name: that one is clicked, as a person would.
    QDeadlineTimer deadline(kStepTimeoutMs);
    for (;;) {
        QWidget* found = nullptr;
        waitFor(
            [&] {
                found = findWidget(name);
                return found != nullptr && found->isEnabled();
            },
            std::max<qint64>(deadline.remainingTime(), 0));
        if (found == nullptr || !found->isEnabled()) {
            ADD_FAILURE() << "no enabled widget " << name.toStdString() << " to click";
            return false;
        }
        QPointer<QWidget> target(found);
        const QPoint where = found->rect().center();
        waitAtRest(found, where);
        if (target) {
            clickAt(target, where);
            return true;
        }
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "the widget " << name.toStdString() << " went before it came to rest";
            return false;
        }
    }
}

void JourneyTest::settle() {
    // A person's next action comes tens of milliseconds later at the soonest; what the program
    // does between two actions happens meanwhile.
    QTest::qWait(kReactionMs);
}

void JourneyTest::waitAtRest(QWidget* widget, QPoint where) {
    // Seen twice a frame apart at the same place inside its window: nothing moves it any more.
    // Then, for as long as a notice lasts, until nothing else lies over it there: a person waits
    // for what covers the control to go rather than click the cover.
    QPointer<QWidget> target(widget);
    std::optional<QPoint> seen;
    const bool still = waitFor([&] {
        if (!target) return true;
        QWidget* window = target->window();
        const QPoint at = target->mapTo(window, where);
        const bool same = seen == at && window->rect().contains(at);
        seen = at;
        if (!same) QTest::qWait(kFrameMs);
        return same;
    });
    if (!still) ADD_FAILURE() << "widget " << widget->objectName().toStdString() << " never came to rest";
    waitFor(
        [&] {
            if (!target) return true;
            QWidget* window = target->window();
            QWidget* hit = window->childAt(target->mapTo(window, where));
            return hit == target || (hit != nullptr && target->isAncestorOf(hit));
        },
        kCoverTimeoutMs);
}

void JourneyTest::click(QWidget* widget, QPoint where) {
    if (where.isNull()) where = widget->rect().center();
    QPointer<QWidget> target(widget);
    waitAtRest(widget, where);
    if (!target) {
        ADD_FAILURE() << "the widget to click went while it moved";
        return;
    }
    clickAt(widget, where);
}

void JourneyTest::clickAt(QWidget* widget, QPoint where) {
    // Through the window, as the pointer's click comes: to the widget under it (a field's
    // viewport, a button's own child), with the press's grab and focus as the platform gives.
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, where));
    settle();
}

int JourneyTest::rowWhere(QAbstractItemView* view, const QString& text) {
    QAbstractItemModel* model = view->model();
    if (model == nullptr) return -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->data(index, Qt::DisplayRole).toString() == text) return row;
        for (int role = Qt::UserRole; role <= Qt::UserRole + 16; ++role) {
            const QVariant value = model->data(index, role);
            if (value.canConvert<QString>() && value.toString() == text) return row;
        }
    }
    return -1;
}

void JourneyTest::clickRow(QAbstractItemView* view, int row, QPoint where) {
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QCoreApplication::processEvents();
    const QRect rect = view->visualRect(index);
    const QPoint at = where.isNull() ? rect.center() : rect.topLeft() + where;
    waitAtRest(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

void JourneyTest::clickIn(QAbstractItemView* view, QPoint at) {
    waitAtRest(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

void JourneyTest::type(const QString& text, QWidget* widget) {
    if (widget == nullptr) widget = QApplication::focusWidget();
    if (widget == nullptr) {
        ADD_FAILURE() << "nothing has the focus to type into";
        return;
    }
    // Plain keys for ASCII; anything else arrives as a key event that carries only its text,
    // as an input method hands over what it composed (the test library maps ASCII only).
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (length == 1 && character.at(0).unicode() < 0x80) {
            QTest::keyClick(widget, character.at(0).toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
        i += length;
    }
    settle();
}

void JourneyTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers, QWidget* widget) {
    if (widget == nullptr) widget = QApplication::focusWidget();
    if (widget == nullptr) widget = QApplication::activeWindow();
    if (widget == nullptr) {
        ADD_FAILURE() << "nothing has the focus to press a key on";
        return;
    }
    QTest::keyClick(widget, key, modifiers);
    settle();
}

bool JourneyTest::secondStart(const QString& path) {
    const QString name = instanceName();
    QFuture<bool> sent = concurrency::runInBackground(
        concurrency::threadPoolExecutor(),
        [name, path] { return platform::SingleInstance::sendToRunning(name, {path}, 10000); });
    if (!waitFor([&] { return sent.isFinished(); })) return false;
    return sent.result();
}

QStringList JourneyTest::importedTitles() const {
    QStringList titles;
    for (const library::Tune& tune : program_->state().library().importedTunes())
        titles << tune.title();
    titles.sort();
    return titles;
}

}  // namespace reelvane::journeys
