// A scripted stand-in for DeviceHost, copied beside a test's Hubcontroller under the name DeviceHost.
// Like the real one it takes the lock "devicehost" first and exits at once when another copy holds
// it. The script file named by HUB_FAKE_DEVICEHOST_SCRIPT holds "key=value" lines:
//   mode=exit           log the start and exit (a DeviceHost that never serves)
//   listen_delay_ms=N   start listening only after N ms (scaled by CM_TIME_SCALE)
//   init_codes=a,b,...  codes of the successive "MESSAGE_DEVICE_INIT" replies; the last one repeats
//   imsi=a,b,...        IMSIs of the successive equipment replies; the last one repeats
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
#include <QtCore/QTimer>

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
    CSingleInstanceLock lock(QStringLiteral("devicehost"));
    InitLog("DeviceHost");
    if (!lock.tryLock()) {
        CLogFile("fakedevicehost", "main") << "another copy runs";
        return 0;
    }
    const QHash<QString, QString> script = readScript();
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
