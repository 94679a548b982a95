/*
 * Runs the eject command as a child process and blocks the calling thread until it ends or is
 * killed; the outcome goes to the log alone.
 */
#include "CProcessEjector.h"

#include "CLogFile.h"
#include "CTimeScale.h"

#include <QtCore/QProcess>
#include <QtCore/QThread>

#define LOG CLogFile("devmgr/cdevmgr_linux", __FUNCTION__)

CProcessEjector::CProcessEjector(const QString &command, int timeoutMs)
    : m_command(command)
    , m_timeoutMs(timeoutMs)
{
}

void CProcessEjector::eject(const QString &name)
{
    const int timeout = CTimeScale::interval(m_timeoutMs);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(m_command);
    // By the usual convention "--" ends the options, so a name that begins with a dash stays an
    // operand.
    process.setArguments({ QStringLiteral("--"), name });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(timeout)) {
        LOG << "eject of " << name << " not started: " << process.errorString();
        return;
    }
    if (!process.waitForFinished(timeout)) {
        process.kill();
        // Waits for the killed child to be gone before its QProcess is destroyed. Each wait gets
        // the full time-out: 10000 ms can become 30000.
        process.waitForFinished(timeout);
        LOG << "eject of " << name << " timed out and was ended";
        return;
    }
    const QString output = QString::fromLocal8Bit(process.readAll().left(512)).trimmed();
    if (process.exitStatus() != QProcess::NormalExit)
        LOG << "eject of " << name << " crashed";
    else
        LOG << "eject of " << name << " exit " << process.exitCode() << (output.isEmpty() ? QString() : ": " + output);
}

void CProcessEjector::pause(int ms)
{
    QThread::msleep(CTimeScale::interval(ms));
}
