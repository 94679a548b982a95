// The profile page's PDP type against the real connection service in DeviceHost over the simulated modem.
#include "DeviceHostRun.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <QtWidgets/QAbstractButton>
#include <QtTest/QtTest>

class TestProfileEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void applyWritesTheModemsContextType();
};

void TestProfileEndToEnd::applyWritesTheModemsContextType()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    DeviceHostRun run(options);
    ScopedCmEnvironment &env = run.environment();
    CDataValue defaults;
    QVERIFY(defaults.readFile(env.dataPath() + QStringLiteral("/SystemConfig.xml")));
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
    auto radio = [](const char *suffix) {
        return qobject_cast<QAbstractButton *>(
            globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_IPV_SET_") + QLatin1String(suffix)));
    };
    QVERIFY(radio("IPV6_RADIO"));

    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, 60000);
    MessageCenter *center = MessageCenter::defaultCenter();
    const CDataValue imsi("001010123456789");
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    // The modem's answer enables the three radios and checks the one of its type.
    QTRY_VERIFY_WITH_TIMEOUT(radio("IPV4_RADIO")->isEnabled(), 60000);
    QVERIFY(radio("IPV6_RADIO")->isEnabled() && radio("IPV4_AND_IPV6_RADIO")->isEnabled());
    const QString modemType = center->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString();
    const char *checked = modemType == QLatin1String("IPV6")     ? "IPV6_RADIO"
                          : modemType == QLatin1String("IPV4V6") ? "IPV4_AND_IPV6_RADIO"
                                                                 : "IPV4_RADIO";
    QVERIFY2(radio(checked)->isChecked(), qPrintable(modemType));

    const char *other = modemType == QLatin1String("IPV6") ? "IPV4_AND_IPV6_RADIO" : "IPV6_RADIO";
    const QString otherType = modemType == QLatin1String("IPV6") ? QStringLiteral("IPV4V6") : QStringLiteral("IPV6");
    radio(other)->click();
    auto *apply = qobject_cast<QAbstractButton *>(globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_APPLY_BTN")));
    QVERIFY(apply->isEnabled());
    apply->click();
    QCOMPARE(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString(), otherType);
    auto contextType = [&run] {
        const CDataValue contexts = run.modemState().mapGet("Pdp").mapGet("Contexts");
        for (unsigned i = 0; i < contexts.arrayCount(); ++i) {
            if (contexts.arrayGet(i).mapGet("Cid").asInt() == 1)
                return contexts.arrayGet(i).mapGet("Type").asQString();
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(contextType(), otherType, 60000);
}

QTEST_MAIN(TestProfileEndToEnd)
#include "tst_profile_endtoend.moc"
