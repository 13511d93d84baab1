// SPDX-License-Identifier: MIT
// Runs the zorvani-replay binary on a script, as a user would from a shell.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace zorvani::replay::testing {

struct ProcessResult {
    int exitCode = -1;
    bool finished = false;  // false: it crashed or hung
    std::string out;
    std::string err;
};

// The result of a started process once it has ended, or been killed after `timeoutMs`.
inline ProcessResult finished(QProcess& process, int timeoutMs = 60000) {
    ProcessResult result;
    result.finished =
        process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

// Currency texts in the checks are those of US English, unless `ownLocale` keeps the locale of the
// environment, which a game started from it shows.
inline ProcessResult runReplay(const std::string& script, bool ownLocale = false,
                               const QStringList& arguments = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!ownLocale) {
        environment.insert("LC_ALL", "en_US.UTF-8");
    }
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZORVANI_REPLAY), arguments);
    if (!process.waitForStarted(10000)) {
        return {};
    }
    process.write(script.data(), static_cast<qint64>(script.size()));
    process.closeWriteChannel();
    return finished(process);
}

}  // namespace zorvani::replay::testing
