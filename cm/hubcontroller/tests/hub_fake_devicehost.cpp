// A scripted stand-in for DeviceHost, copied beside a test's Hubcontroller under the name DeviceHost.
// Like the real one it takes the lock "devicehost" first and exits at once when another copy holds
// it. The script file named by HUB_FAKE_DEVICEHOST_SCRIPT holds "key=value" lines:
//   mode=exit           log the start and exit (a DeviceHost that never serves)
//   listen_delay_ms=N   start listening only after N ms (scaled by CM_TIME_SCALE)
//   init_codes=a,b,...  codes of the successive "MESSAGE_DEVICE_INIT" replies; the last one repeats
//   imsi=a,b,...        IMSIs of the successive equipment replies; the last one repeats
//   exec=PATH           a late start of a real DeviceHost: once Hubcontroller's log shows it restarted
//                       DeviceHost after_restarts=N times (default 3), become the program at PATH with
//                       the same arguments (it takes the lock itself)
// Every other request is answered 2002.
#include <CDataValue.h>
#include <CLogFile.h>
#include <CProcessStart.h>
#include <CSingleInstanceLock.h>
#include <CTimeScale.h>
#include <IPCServer.h>
#include <IpcReplyCodes.h>
#include <RecordConverter.h>
#include <records/SystemRecords.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <unistd.h>

namespace {

QHash<QString, QString> readScript()
{
    QHash<QString, QString> script;
    QFile file(QString::fromLocal8Bit(qgetenv("HUB_FAKE_DEVICEHOST_SCRIPT")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return script;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            script.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return script;
}

// The next value of a comma-separated sequence; the last one repeats.
class Sequence
{
public:
    explicit Sequence(const QString &text) : m_values(text.split(QLatin1Char(','))) {}
    QString next()
    {
        const QString value = m_values.value(qMin(m_next, m_values.size() - 1));
        ++m_next;
        return value.trimmed();
    }

private:
    QStringList m_values;
    int m_next = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CTimeScale::setScaleFromEnvironment();
    const QHash<QString, QString> script = readScript();
    const QString real = script.value(QStringLiteral("exec"));
    if (!real.isEmpty()) {
        // Counted in the host's log rather than timed: a slow start of the pages must not hide the delay.
        const int restarts = script.value(QStringLiteral("after_restarts"), QStringLiteral("3")).toInt();
        const QString hubLog = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/zul-zadizo/Log/Hubcontroller.log");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            QFile log(hubLog);
            if (log.open(QIODevice::ReadOnly)
                && log.readAll().count("Restart DeviceHost if DeviceHost is crashed or not started!") >= restarts)
                break;
            QThread::msleep(20);
        }
        const QByteArray path = QFile::encodeName(real);
        argv[0] = const_cast<char *>(path.constData());
        ::execv(path.constData(), argv);
        return 127;
    }
    CSingleInstanceLock lock(QStringLiteral("devicehost"));
    InitLog("DeviceHost");
    if (!lock.tryLock()) {
        CLogFile("fakedevicehost", "main") << "another copy runs";
        return 0;
    }
    CLogFile("fakedevicehost", "main") << "fake DeviceHost start";
    if (script.value(QStringLiteral("mode")) == QLatin1String("exit"))
        return 0;

    Sequence initCodes(script.value(QStringLiteral("init_codes"), QStringLiteral("0")));
    Sequence imsis(script.value(QStringLiteral("imsi"), QStringLiteral("262011234567890")));
    IPCServer server;
    QObject::connect(&server, &IPCServer::sigMessageReceived, [&](const QString &text, int socketId) {
        CDataValue request;
        if (!request.parseToDataValue(text))
            return;
        const QString type = request.mapGet(IpcKey::Type).asQString();
        CLogFile("fakedevicehost", "request") << type;
        if (type == QLatin1String("MESSAGE_DEVICE_INIT")) {
            server.reply(request, initCodes.next().toInt(), nullptr, socketId);
        } else if (type == QLatin1String("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO")) {
            BLEquipmentInfo info;
            info.strImsi = imsis.next();
            CDataValue response;
            GetDataValueFromStruct(info, response);
            server.reply(request, IpcReplyCode::Success, &response, socketId);
        } else {
            server.reply(request, IpcReplyCode::NoHandler, nullptr, socketId);
        }
    });
    const int delay = CTimeScale::interval(script.value(QStringLiteral("listen_delay_ms"), QStringLiteral("0")).toInt());
    QTimer::singleShot(delay, [&] {
        const bool listening = server.startListen(getActiveUserName() + QStringLiteral("_devicehost"));
        CLogFile("fakedevicehost", "main") << (listening ? "listening" : "cannot listen");
        if (!listening)
            app.quit();
    });
    return app.exec();
}
