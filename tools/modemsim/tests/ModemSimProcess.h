/*
 * Runs the simulator as a child process and talks to it in lines of text. start() comes first: it
 * takes the first output line as the terminal's path. Later lines are answers to input(), so
 * commands go one at a time. control() opens a new socket for each command instead. stop() ends
 * the child and is also called by the destructor.
 */
#ifndef MODEMSIMPROCESS_H
#define MODEMSIMPROCESS_H

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtNetwork/QLocalSocket>

// The modemsim program under test: started with a scenario, a link and a control socket.
class ModemSimProcess
{
public:
    ~ModemSimProcess() { stop(); }

    bool start(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(MODEMSIM_PROGRAM));
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        // canReadLine() keeps a half-received path from being taken. After 10 s whatever has
        // arrived is read; with nothing there the path is empty and start() returns false.
        while (!m_process.canReadLine() && t.elapsed() < 10000)
            m_process.waitForReadyRead(200);
        m_ptyPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return !m_ptyPath.isEmpty();
    }

    // Sends one runtime command on the control socket; returns the answer line.
    QString control(const QString &socketPath, const QString &command)
    {
        QLocalSocket s;
        s.connectToServer(socketPath);
        if (!s.waitForConnected(3000))
            return QStringLiteral("no connection");
        s.write(command.toUtf8() + '\n');
        QElapsedTimer t;
        t.start();
        while (!s.canReadLine() && t.elapsed() < 10000)
            s.waitForReadyRead(200);
        return QString::fromUtf8(s.readLine()).trimmed();
    }

    // Sends one runtime command on standard input; returns the answer line.
    QString input(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < 10000)
            m_process.waitForReadyRead(200);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    // Asks with terminate() and kills after 10 s. Returns the code of a normal exit, else -1; for
    // a child that has already ended, its exitCode() at once.
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitCode();
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString ptyPath() const { return m_ptyPath; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_ptyPath;
};

#endif // MODEMSIMPROCESS_H
