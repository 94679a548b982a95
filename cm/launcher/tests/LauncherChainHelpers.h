#ifndef LAUNCHERCHAINHELPERS_H
#define LAUNCHERCHAINHELPERS_H

// What the tests of the whole process chain share: the logs they read, the waits and the reaping
// of the detached programs this process adopts as subreaper.

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtTest/QTest>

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

#endif // LAUNCHERCHAINHELPERS_H
