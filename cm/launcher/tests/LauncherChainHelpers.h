#ifndef LAUNCHERCHAINHELPERS_H
#define LAUNCHERCHAINHELPERS_H

// What the tests of the whole process chain share: the logs they read, the waits and the reaping
// of the detached programs this process adopts as subreaper.

#include "HubProcessWorld.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtTest/QTest>

#include <csignal>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>

// A log file's lines; none when it cannot be read.
inline QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The process id of a log line ("<time> [pid:tid] ..."); 0 when it has none.
inline pid_t pidOfLine(const QString &line)
{
    static const QRegularExpression pid(QStringLiteral("\\[(\\d+):\\d+\\]"));
    return pid_t(pid.match(line).captured(1).toInt());
}

// The processes that logged the text, in the order of their first such line.
inline QList<pid_t> pidsWith(const QStringList &log, const QString &text)
{
    QList<pid_t> pids;
    for (const QString &line : log) {
        const pid_t pid = pidOfLine(line);
        if (line.contains(text) && pid > 0 && !pids.contains(pid))
            pids.append(pid);
    }
    return pids;
}

// Whether done() came true within the time, the event loop running meanwhile.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return done();
}

// The exit code of a descendant this process reaps as subreaper; -1 when it did not end normally
// in time.
inline int reap(pid_t pid, int timeoutMs)
{
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        QTest::qWait(20);
    }
    return -1;
}

// Kills the process and reaps it; false when there was none to kill.
inline bool killAndReap(pid_t pid, int timeoutMs)
{
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
        return false;
    reap(pid, timeoutMs);
    return true;
}

// Ends the launchers and every Hubcontroller a failed test left running; the run ends DeviceHost
// and the modem.
struct ChainCleanup
{
    HubProcessWorld &world;
    QList<QProcess *> launchers;
    int timeoutMs;
    ~ChainCleanup()
    {
        for (QProcess *launcher : launchers) {
            if (launcher->state() != QProcess::NotRunning) {
                launcher->kill();
                launcher->waitForFinished(timeoutMs);
            }
        }
        for (pid_t hub : pidsWith(world.hubLog(), QString())) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(hub)).symLinkTarget().endsWith("/Hubcontroller"))
                killAndReap(hub, timeoutMs);
        }
    }
};

#endif // LAUNCHERCHAINHELPERS_H
