// Test helper: this test program started again as a child process that runs one test, for
// tests that kill it at a random moment.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include "support/wait_scale.h"

namespace reelvane::testing {

/// Starts this program as `child`, running only the tests of `filter` with the environment
/// variable `variable` set to `value`, and waits until the child printed `marker`. Fails the
/// calling test when it does not start or stays silent for two minutes: a limit that only a hang
/// meets, even on a busy machine, where a child may take many seconds to start.
inline void startChildUntil(QProcess& child, const char* filter, const char* variable,
                            const QString& value, const QByteArray& marker) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(filter)});
    ASSERT_TRUE(child.waitForStarted(scaledWait(120000)));
    QByteArray output;
    while (!output.contains(marker)) {
        ASSERT_TRUE(child.waitForReadyRead(scaledWait(120000))) << output.toStdString();
        output += child.readAllStandardOutput();
    }
}

}  // namespace reelvane::testing
