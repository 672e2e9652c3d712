// The program's application object: the event loop's boundary for failures.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace reelvane::app {

/// A QApplication whose event delivery never lets an exception out: a slot, a queued
/// callback, a timer or an event handler that throws is caught here, logged as one line
/// ("ReelVane event handling failed: " and the error) and answered with a notice in the
/// window, and the program carries on (an exception through Qt's own frames would end it).
class ReelVaneApplication : public QApplication {
    Q_OBJECT

public:
    ReelVaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    /// Runs one delivery inside the boundary: its answer, or false after a failure, which is
    /// reported.
    static bool deliverGuarded(const std::function<bool()>& deliver);

    /// Logs a failure caught at the boundary and, once the event loop is back, shows the notice
    /// in the first window that has a notice host.
    static void reportFailure(std::exception_ptr failure);
};

}  // namespace reelvane::app
