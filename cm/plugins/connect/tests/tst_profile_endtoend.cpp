// The profile page's PDP type against the real connection service in DeviceHost over the simulated
// modem, whose context 1 starts as IPv4v6.
#include "DeviceHostRun.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtTest/QtTest>

// Follows one change of the PDP type from the profile page to the simulated modem and back. The
// scenario and the system defaults are written first, then the device service is started, then the
// plugin in this process, so each finds its input ready. Once the modem's type shows on the
// radios, the test picks another one, applies it and polls the modem's own state until context 1
// carries it.
class TestProfileEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void applyWritesTheModemsContextType();
};

void TestProfileEndToEnd::applyWritesTheModemsContextType()
{
    // The shipped scenario with context 1 of type IPv4v6.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    CDataValue scenario;
    QVERIFY(scenario.readFile(DeviceHostRun::defaultScenario()));
    CDataValue &contexts = scenario.mapGet("Pdp").mapGet("Contexts");
    QVERIFY(contexts.arrayCount() > 0);
    QCOMPARE(contexts.arrayGet(0).mapGet("Cid").asInt(), 1);
    contexts.arrayGet(0).mapSet("Type", CDataValue("IPV4V6"));
    const QString scenarioPath = folder.filePath(QStringLiteral("scenario.xml"));
    QVERIFY(scenario.saveFileAs(scenarioPath));

    // The options are handed over when run is built, so the scenario file must be complete by
    // then.
    DeviceHostRun::Options options;
    options.pinCheck = false;
    options.scenario = scenarioPath;
    DeviceHostRun run(options);
    ScopedCmEnvironment &env = run.environment();
    CDataValue defaults;
    QVERIFY(defaults.readFile(env.dataPath() + QStringLiteral("/SystemConfig.xml")));
    // The page offers the PDP type only in ECM mode, so the default has to be in place before the
    // start.
    defaults.mapGet("General").mapSet("MacConnectionType", CDataValue("ECM"));
    QVERIFY(env.writeSystemConfigDefaults(defaults));
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    QWidget controls;
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"),
                                new CButton(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), nullptr, &controls));
    PluginTestHost host;
    QVERIFY(host.addPluginFile(QStringLiteral(CONNECT_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    // Finds a radio by the end of its name, so "IPV6_RADIO" becomes
    // PLUGINCONNECT_PROFILE_IPV_SET_IPV6_RADIO. A missing entry gives null.
    auto radio = [](const char *suffix) {
        return qobject_cast<QAbstractButton *>(
            globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_IPV_SET_") + QLatin1String(suffix)));
    };
    QVERIFY(radio("IPV6_RADIO"));

    // The call is repeated until it returns code 0, for up to 60 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, 60000);
    MessageCenter *center = MessageCenter::defaultCenter();
    const CDataValue imsi("001010123456789");
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    // The modem's answer enables the three radios and checks the one of its type.
    QTRY_VERIFY_WITH_TIMEOUT(radio("IPV4_RADIO")->isEnabled(), 60000);
    QVERIFY(radio("IPV6_RADIO")->isEnabled() && radio("IPV4_AND_IPV6_RADIO")->isEnabled());
    QVERIFY(radio("IPV4_AND_IPV6_RADIO")->isChecked());
    QCOMPARE(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString(), QStringLiteral("IPV4V6"));

    radio("IPV6_RADIO")->click();
    auto *apply = qobject_cast<QAbstractButton *>(globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_APPLY_BTN")));
    QVERIFY(apply->isEnabled());
    apply->click();
    // Apply switches off and the service names the new type at once, before the modem is known to
    // have it.
    QVERIFY(!apply->isEnabled());
    QCOMPARE(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString(), QStringLiteral("IPV6"));
    // Each call reads the modem's state anew and finds the context by its Cid, not its position.
    // With no context 1 it returns an empty string, and the polling goes on.
    auto contextType = [&run] {
        const CDataValue modemContexts = run.modemState().mapGet("Pdp").mapGet("Contexts");
        for (unsigned i = 0; i < modemContexts.arrayCount(); ++i) {
            if (modemContexts.arrayGet(i).mapGet("Cid").asInt() == 1)
                return modemContexts.arrayGet(i).mapGet("Type").asQString();
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(contextType(), QStringLiteral("IPV6"), 60000);
}

QTEST_MAIN(TestProfileEndToEnd)
#include "tst_profile_endtoend.moc"
