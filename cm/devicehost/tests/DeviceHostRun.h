/*
 * Runs the DeviceHost binary as a child process inside a temporary folder tree, which holds its
 * sockets, settings, resources and log. The constructor builds the tree and an environment that
 * points into it, the write helpers save XML files there, start launches the child and logText
 * reads back what it logged. Files the child needs at startup have to be written before start is
 * called.
 */
#ifndef DEVICEHOSTRUN_H
#define DEVICEHOSTRUN_H

#include "CDataValue.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

// One DeviceHost process with its own runtime, data and configuration folders.
class HostRun
{
public:
    HostRun()
    {
        for (const char *sub : {"run", "data", "config", "plugins", "res/Data", "dev/serial/by-id", "net"})
            QDir().mkpath(dir.filePath(QLatin1String(sub)));
        QFile::copy(QStringLiteral(TEST_PLUGIN), dir.filePath(QStringLiteral("plugins/libtestplugin.so")));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("CM_RESOURCE_PATH"), dir.filePath(QStringLiteral("res")));
        env.insert(QStringLiteral("CM_LOG"), QStringLiteral("1"));
        // The client in this process must find the same socket folder.
        qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("run")).toLocal8Bit());
    }
    // The children are stopped while the folders still exist: 8 seconds to end after terminate,
    // then kill and 2 seconds more.
    ~HostRun()
    {
        for (QProcess *p : {&process, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(8000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    void start(QProcess &p, const QStringList &extra, bool pluginDirOption = true)
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList plugins{QStringLiteral("--plugin-dir"), dir.filePath(QStringLiteral("plugins"))};
        p.start(QStringLiteral(DEVICEHOST_BIN), (pluginDirOption ? plugins : QStringList()) + extra);
        // Returning from here means the process was launched, not that it serves its socket yet;
        // callers have to wait for that themselves.
        p.waitForStarted();
    }

    // The user's settings group "DeviceHost".
    bool writeSettings(const CDataValue &group)
    {
        CDataValue root(VALUE_TYPE_MAP);
        root.mapSet("DeviceHost", group);
        // The constructor makes only config itself, and the file needs its subfolder first.
        QDir().mkpath(dir.filePath(QStringLiteral("config/zul-zadizo")));
        return root.saveFileAs(dir.filePath(QStringLiteral("config/zul-zadizo/SystemConfig.xml")));
    }
    void start(const QStringList &extra) { start(process, extra); }

    // The operator configuration with one "DeviceID" entry for the AT port.
    bool writeDataPortPattern(const QString &pattern)
    {
        // The saved tree is SYSTEM MODULE / DeviceID / mac, a list with one entry of id 1, type 2
        // and dev_id holding just the pattern.
        CDataValue root(VALUE_TYPE_MAP), system(VALUE_TYPE_MAP), deviceId(VALUE_TYPE_MAP);
        CDataValue list(VALUE_TYPE_ARRAY), entry(VALUE_TYPE_MAP), ids(VALUE_TYPE_ARRAY);
        ids.arrayAppend(CDataValue(pattern));
        entry.mapSet("id", CDataValue(1));
        entry.mapSet("type", CDataValue(2));
        entry.mapSet("dev_id", ids);
        list.arrayAppend(entry);
        deviceId.mapSet("mac", list);
        system.mapSet("DeviceID", deviceId);
        root.mapSet("SYSTEM MODULE", system);
        return root.saveFileAs(dir.filePath(QStringLiteral("res/Data/OperatorConfig.xml")));
    }

    QString logText() const
    {
        // If the log does not exist yet, the open fails and the result is an empty string, so
        // tests can poll this.
        QFile file(dir.filePath(QStringLiteral("data/zul-zadizo/Log/DeviceHost.log")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // Declared first and so destroyed last, after both process objects.
    QTemporaryDir dir;
    QProcessEnvironment env;
    QProcess process;
    QProcess second;
};

#endif // DEVICEHOSTRUN_H
