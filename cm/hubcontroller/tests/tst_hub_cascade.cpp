// The device-ready cascade, the launcher's reports and the system events, in-process: the controller
// with a link double, FakeDeviceHost answering its requests, the PIN stand-in fixture loaded from the
// Plugin folder, the test launcher server and a fake system-event source. Every event goes to the
// fixture's trace file, so one ordered list shows the whole cascade.
#include "HubController.h"
#include "HubProcessWorld.h"
#include "TestLauncherServer.h"

#include <CDataValue.h>
#include <CLogFile.h>
#include <CTimeScale.h>
#include <FakeDeviceHost.h>
#include <FakeSystemEventBackend.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/SystemRecords.h>

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtTest/QtTest>

namespace {

// Stands in for the socket link: connects when told to, and lets the test drop it.
class LinkDouble : public CDeviceLink
{
    Q_OBJECT
public:
    bool connectToServer() override
    {
        ++attempts;
        if (accept && !connected) {
            connected = true;
            emit sigIPCServerConnected();
        }
        return connected;
    }
    bool isConnected() const override { return connected; }
    void messageSend(const char *, const CDataValue *, const char *) override {}  // FakeDeviceHost answers
    void drop()
    {
        connected = false;
        emit sigIPCServerDisconnected();
    }

    bool accept = true;
    bool connected = false;
    int attempts = 0;
};

// The next value of a sequence; the last one repeats.
class Sequence
{
public:
    explicit Sequence(const QStringList &values) : m_values(values) {}
    QString next() { return m_values.value(qMin(m_next++, m_values.size() - 1)); }

private:
    QStringList m_values;
    int m_next = 0;
};

void appendTo(const QString &path, const QString &line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

// The cascade's events: requests, and the fixture's replies, resets, closes and broadcasts.
QStringList events(const QStringList &trace)
{
    static const QRegularExpression noise("^pin (pluginName|registerObject|loadSkin.*|init|combine|title)$");
    QStringList out;
    for (const QString &line : trace) {
        if (!noise.match(line).hasMatch())
            out.append(line);
    }
    return out;
}

// A world with the PIN stand-in, a controller on a link double, FakeDeviceHost and the launcher.
struct CascadeRig
{
    explicit CascadeRig(const QStringList &initCodes = {"0"}, const QStringList &imsis = {"262011234567890"})
        : world(0.01), inits(initCodes), imsiSequence(imsis)
    {
        ok = world.isValid() && world.setAllowed({"FixturePin"}) && world.addFixture("hubfix_pin")
             && launcher.listen();
        world.env().setEnv("HUB_FIXTURE_TRACE", QFile::encodeName(world.tracePath()));
        backend = FakeSystemEventBackend::install();
        controller.reset(new HubController(nullptr, [this] { return link = new LinkDouble; }));
        device.reset(new FakeDeviceHost);
        device->script("MESSAGE_DEVICE_INIT", [this](const FakeDeviceHost::Request &, CDataValue &) {
            return inits.next().toInt();
        });
        device->script("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", [this](const FakeDeviceHost::Request &, CDataValue &out) {
            BLEquipmentInfo info;
            info.strImsi = imsiSequence.next();
            GetDataValueFromStruct(info, out);
            return 0;
        });
        QObject::connect(MessageCenter::defaultCenter(), &MessageCenter::sigDeviceMessageSend, controller.get(),
                         [this](const char *name, const CDataValue *, const char *tag) {
                             appendTo(world.tracePath(), QStringLiteral("request %1%2").arg(
                                 name, tag ? QStringLiteral(" ") + tag : QString()));
                         });
    }
    ~CascadeRig()
    {
        device.reset();
        controller.reset();
    }

    QStringList trace() const { return events(world.trace()); }
    bool waitFor(const QString &line, int count = 1)
    {
        return QTest::qWaitFor([&] { return trace().count(line) >= count; }, 60000);
    }
    // Every reply delivered, then long enough for the longest interval of the host to pass.
    bool settle()
    {
        if (!QTest::qWaitFor([this] { return device->pendingReplies() == 0; }, 60000))
            return false;
        QTest::qWait(CTimeScale::interval(25000));
        return true;
    }

    HubProcessWorld world;
    bool ok = false;
    TestLauncherServer launcher;
    FakeSystemEventBackend *backend = nullptr;
    QPointer<LinkDouble> link;
    std::unique_ptr<HubController> controller;
    std::unique_ptr<FakeDeviceHost> device;
    Sequence inits;
    Sequence imsiSequence;
};

} // namespace

class TestHubCascade : public QObject
{
    Q_OBJECT

private slots:
    void scenarios_data();
    void scenarios();
    void quitWithPendingTimersTouchesNoDeletedLink();
    void imsiIsMaskedInTheLog();
};

void TestHubCascade::scenarios_data()
{
    QTest::addColumn<QStringList>("initCodes");
    QTest::addColumn<QStringList>("imsis");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");  // the whole event list

    const QString imsi = "262011234567890";
    const QStringList cascade{"request MESSAGE_DEVICE_INIT", "pin deviceInit 0",
                              "request MESSAGE_SYSTEM_GET_EQUIPMENT_INFO HubController_cpp", "pin imsi " + imsi};
    const QStringList walk{"pin deviceReset", "pin control deviceReset"};

    QTest::newRow("error replies retried until success")
        << QStringList{"2001", "3", "0"} << QStringList{imsi} << QStringList{"init", "wait:pin imsi " + imsi, "settle"}
        << (QStringList{"request MESSAGE_DEVICE_INIT", "pin deviceInit 2001", "request MESSAGE_DEVICE_INIT",
                        "pin deviceInit 3"} + cascade);
    QTest::newRow("empty IMSI polled until the first one")
        << QStringList{"0"} << QStringList{"", "", imsi, "262010000000002"}
        << QStringList{"init", "wait:pin imsi " + imsi, "settle"}
        << QStringList{"request MESSAGE_DEVICE_INIT", "pin deviceInit 0",
                       "request MESSAGE_SYSTEM_GET_EQUIPMENT_INFO HubController_cpp",
                       "request MESSAGE_SYSTEM_GET_EQUIPMENT_INFO HubController_cpp",
                       "request MESSAGE_SYSTEM_GET_EQUIPMENT_INFO HubController_cpp", "pin imsi " + imsi};
    QTest::newRow("another sender's equipment reply")
        << QStringList{"0"} << QStringList{imsi, "262010000000002"}
        << QStringList{"init", "wait:pin imsi " + imsi, "update", "settle"}
        << (cascade + QStringList{"request MESSAGE_SYSTEM_GET_EQUIPMENT_INFO UpdateModule"});
    QTest::newRow("unplug")
        << QStringList{"0"} << QStringList{imsi}
        << QStringList{"init", "wait:pin imsi " + imsi, "unplug", "wait2:pin imsi " + imsi, "settle"}
        << (cascade + QStringList{"pin unplugged"} + walk + cascade);
    // DeviceHost lost the AT port and found it again: the launcher's unplug walk, then one cascade,
    // though the plug report and the walk's own re-init both ask for it.
    QTest::newRow("port lost and back")
        << QStringList{"0"} << QStringList{imsi}
        << QStringList{"init", "wait:pin imsi " + imsi, "port-lost", "wait:pin control deviceReset", "port-back",
                       "wait2:pin imsi " + imsi, "settle"}
        << (cascade + QStringList{"pin unplugged"} + walk + cascade);
    QTest::newRow("one unplug reported by the launcher and DeviceHost")
        << QStringList{"0"} << QStringList{imsi}
        << QStringList{"init", "wait:pin imsi " + imsi, "unplug", "port-lost", "wait2:pin imsi " + imsi, "port-lost",
                       "unplug", "wait:pin unplugged", "settle"}
        << (cascade + QStringList{"pin unplugged"} + walk + cascade + QStringList{"pin unplugged"} + walk + cascade);
    QTest::newRow("port back while the init after the unplug fails")
        << QStringList{"0", "3", "0"} << QStringList{imsi}
        << QStringList{"init", "wait:pin imsi " + imsi, "port-lost", "wait:pin deviceInit 3", "port-back",
                       "wait2:pin imsi " + imsi, "settle"}
        << (cascade + QStringList{"pin unplugged"} + walk
            + QStringList{"request MESSAGE_DEVICE_INIT", "pin deviceInit 3"} + cascade);
    // DeviceHost died and its restart is reached again: it holds none of the pages' start-up state,
    // so the pages drop theirs and the whole cascade runs once more, once.
    QTest::newRow("DeviceHost lost and back")
        << QStringList{"0"} << QStringList{imsi}
        << QStringList{"init", "wait:pin imsi " + imsi, "link-lost", "wait2:pin imsi " + imsi, "settle"}
        << (cascade + walk + cascade);
    QTest::newRow("sleep and wake")
        << QStringList{"0"} << QStringList{imsi}
        << QStringList{"init", "wait:pin imsi " + imsi, "sleep", "settle", "wake", "wait2:pin imsi " + imsi, "settle"}
        << (cascade + walk + cascade);
    QTest::newRow("power events while switched out")
        << QStringList{"0"} << QStringList{imsi}
        << QStringList{"init", "wait:pin imsi " + imsi, "out", "sleep", "wake", "settle", "in",
                       "wait2:pin imsi " + imsi, "settle"}
        << (cascade + walk + cascade);
    QTest::newRow("SIM toolkit refresh")
        << QStringList{"0"} << QStringList{imsi} << QStringList{"init", "wait:pin imsi " + imsi, "usat",
                                                                "wait2:pin imsi " + imsi, "settle"}
        << (cascade + QStringList{"pin reset", "pin control reset"} + cascade);
    QTest::newRow("quit from the launcher")
        << QStringList{"0"} << QStringList{imsi} << QStringList{"init", "wait:pin imsi " + imsi, "quit", "settle"}
        << (cascade + QStringList{"pin closeApp", "pin control closeApp"});
}

void TestHubCascade::scenarios()
{
    QFETCH(QStringList, initCodes);
    QFETCH(QStringList, imsis);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    CascadeRig rig(initCodes, imsis);
    QVERIFY(rig.ok);

    for (const QString &step : steps) {
        if (step == "init") {
            rig.controller->init(-1);
            QVERIFY(rig.link && rig.link->isConnected());
            QVERIFY(rig.launcher.waitForClient());
        } else if (step.startsWith("wait:")) {
            QVERIFY2(rig.waitFor(step.mid(5)), qPrintable(rig.trace().join('\n')));
        } else if (step.startsWith("wait2:")) {
            QVERIFY2(rig.waitFor(step.mid(6), 2), qPrintable(rig.trace().join('\n')));
        } else if (step == "settle") {
            QVERIFY2(rig.settle(), "replies still pending");
        } else if (step == "unplug") {
            rig.launcher.pushUnplug();
        } else if (step == "port-lost") {
            rig.device->emitReport("MESSAGE_RPT_DEVICE_UNPLUG");
        } else if (step == "port-back") {
            rig.device->emitReport("MESSAGE_RPT_DEVICE_PLUG");
        } else if (step == "link-lost") {
            rig.link->drop();  // it accepts the next attempt, as a restarted DeviceHost does
        } else if (step == "quit") {
            rig.launcher.pushQuit();
        } else if (step == "usat") {
            MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(
                "MODULE_MESSAGE_HUBCONTROLLER_USAT_IDLE_REFREASH");
        } else if (step == "update") {
            MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", nullptr,
                                                              "UpdateModule");
        } else if (step == "sleep") {
            rig.backend->fireSleep();
        } else if (step == "wake") {
            rig.backend->fireWake();
        } else if (step == "out" || step == "in") {
            rig.backend->fireSessionActive(step == "in");
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    QCOMPARE(rig.trace(), expected);
    // Only a quit deletes the link.
    QCOMPARE(rig.link.isNull(), steps.contains("quit"));
}

void TestHubCascade::quitWithPendingTimersTouchesNoDeletedLink()
{
    CascadeRig rig({"2001"});
    QVERIFY(rig.ok);
    rig.controller->init(-1);
    QVERIFY(rig.launcher.waitForClient());
    QVERIFY(rig.waitFor("pin deviceInit 2001"));  // an init retry is pending
    rig.link->accept = false;
    rig.link->drop();                             // a reconnect is pending
    QVERIFY(QTest::qWaitFor([&] { return rig.link->attempts >= 2; }, 60000));  // so is a restart
    rig.launcher.pushQuit();
    QVERIFY(QTest::qWaitFor([&] { return rig.link.isNull(); }, 60000));
    // Every pending timer falls due now: none may reach the deleted link or post a request.
    const int requests = rig.device->requests().size();
    QTest::qWait(CTimeScale::interval(5000));
    QCOMPARE(rig.device->requests().size(), requests);
    QVERIFY(rig.trace().contains("pin closeApp"));
}

void TestHubCascade::imsiIsMaskedInTheLog()
{
    LogCapture log;
    CascadeRig rig({"0"}, {"262019876543210"});
    QVERIFY(rig.ok);
    rig.controller->init(-1);
    QVERIFY(rig.waitFor("pin imsi 262019876543210"));  // the broadcast carries the full value
    const QStringList lines = log.linesContaining("----handleGetEquipmentInfo: imsi:");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith("imsi:" + maskImsi("262019876543210")), qPrintable(lines.first()));
    QVERIFY(log.linesContaining("262019876543210").isEmpty());
}

QTEST_MAIN(TestHubCascade)
#include "tst_hub_cascade.moc"
