// Test helper: collects the Qt log lines written while it is alive.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace reelvane::testing {

/// Installs itself as the Qt message handler and restores the previous one when destroyed.
/// One at a time.
class QtLogCapture {
public:
    QtLogCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler(&QtLogCapture::handle);
    }
    ~QtLogCapture() { qInstallMessageHandler(previous_); }
    QtLogCapture(const QtLogCapture&) = delete;
    QtLogCapture& operator=(const QtLogCapture&) = delete;

    const QStringList& captured() const { return lines(); }
    /// Whether a line contains `text`.
    bool contains(const QString& text) const {
        for (const QString& line : lines()) {
            if (line.contains(text)) return true;
        }
        return false;
    }

private:
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace reelvane::testing
