#ifndef HUBPROCESSWORLD_H
#define HUBPROCESSWORLD_H

#include <ScopedCmEnvironment.h>

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <memory>

// A private world for running Hubcontroller: the test's own temporary folders (those of its
// ScopedCmEnvironment, which the child inherits), a program folder with a copy of Hubcontroller, a
// Plugin folder to fill with fixtures, an allow list, a trace file and the child's log.
class HubProcessWorld
{
public:
    explicit HubProcessWorld(double timeScale = 0.02);
    // In an environment the caller owns (an end-to-end run's), running the build's own Hubcontroller,
    // which starts the build's DeviceHost; with ownProgram, a copy of it in the world's program folder,
    // beside which installDeviceHost puts the scripted DeviceHost.
    HubProcessWorld(ScopedCmEnvironment &env, double timeScale, bool ownProgram = false);
    ~HubProcessWorld();

    bool isValid() const { return m_valid; }
    ScopedCmEnvironment &env() { return m_env; }
    QString programDir() const;
    QString pluginDir() const;
    QString tracePath() const;

    // Copies the fixture lib<fixture>.so into the Plugin folder, under fileName when given.
    bool addFixture(const QString &fixture, const QString &fileName = QString());
    // The operator configuration's allowed page plug-ins.
    bool setAllowed(const QStringList &names);
    bool removeActivePlugin();
    // The scripted DeviceHost beside Hubcontroller, with its script.
    bool installDeviceHost(const QString &script);
    // The shipped default skin in the world's skin folder.
    bool installShippedSkin();
    // Every page plug-in of the build in the world's Plugin folder.
    bool installShippedPages();
    void setEnv(const QString &name, const QString &value) { m_extraEnv.insert(name, value); }

    QProcessEnvironment processEnvironment() const;
    // Starts Hubcontroller from the program folder; the caller waits for it.
    std::unique_ptr<QProcess> start() const;
    // Runs it to its end; the exit code, or -1 when it did not end normally within the time-out.
    int run(int timeoutMs = 60000) const;

    QStringList trace() const;
    // Waits (spinning the event loop) until the trace holds the line.
    bool waitForTrace(const QString &line, int timeoutMs = 60000) const;
    QStringList hubLog() const;
    QStringList deviceHostLog() const;
    // Ends every scripted DeviceHost that logged its start; returns how many were still running.
    int killDeviceHosts() const;

private:
    std::unique_ptr<ScopedCmEnvironment> m_ownEnv;
    ScopedCmEnvironment &m_env;
    bool m_ownProgram;
    bool m_valid = false;
    double m_timeScale;
    QProcessEnvironment m_extraEnv;
};

#endif // HUBPROCESSWORLD_H
