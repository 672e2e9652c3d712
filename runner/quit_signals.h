// SIGTERM (logout, shutdown), SIGINT and SIGHUP (a terminal) end the program as a normal quit,
// so the root's release runs and the queued writes drain.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace reelvane::runner {

/// Installs handlers for the three signals that write to a pipe; the event loop reads it and
/// quits the application. One instance a process, for the event loop's life.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    /// False when the pipe or a handler could not be set up (the signals then end the
    /// program as before).
    bool installed() const { return installed_; }
    /// Whether one of the signals has been read. A signal read before the event loop runs
    /// (while the start still awaits its steps) cannot quit a loop; the program checks this
    /// before it enters the loop.
    bool received() const { return received_; }

private:
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
    bool received_ = false;
};

}  // namespace reelvane::runner
