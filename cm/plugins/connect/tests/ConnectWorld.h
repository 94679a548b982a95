/*
 * Builds a complete environment in which a test can drive a connection manager without a modem.
 * Settings are written first, then the fake device service is scripted, then controls and
 * recorders are put in place, and the manager is created last, so that it finds all of them. Tests
 * steer the modem through plain fields such as the link state and the dial code, which the
 * scripted handlers read at each request. Results are read back from the control widgets, the
 * recorded state broadcasts and the recorded tray tips. Controls live in a process-wide table, so
 * the world takes its entries out again when it ends.
 */
#ifndef CONNECTWORLD_H
#define CONNECTWORLD_H

#include "connectmanager.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CMainAppGlobal.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/ConnectionRecords.h>
#include <records/NetworkRecords.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtTest/QtTest>

#include <memory>

struct ConnectWorldOptions {
    bool ecm = false;
    // False leaves only the PLUGINMAIN_MAIN table entry out; the widget is still made, because it
    // is the parent of the three controls.
    bool mainWindow = true;
    bool withoutEcmSupportKey = false;  // General/SupportEcmAutoDialup absent: the ECM lock applies
    QList<QPair<QString, bool>> general;  // system settings of the "General" group
};

// The network page's message: the reply map of its network request, with the operator's name
// (an empty name: no usable network).
inline void postNetworkChanged(const QString &operatorName)
{
    // The struct is packed under the response data with error code 0, the shape of a successful
    // reply.
    BLNetworkInfo info;
    info.strOperatorName = operatorName;
    CDataValue data;
    GetDataValueFromStruct(info, data);
    CDataValue reply(VALUE_TYPE_MAP);
    reply.mapSet("IPCMSG_ERROR_CODE", CDataValue(0));
    reply.mapSet("IPCMSG_RESPONSE_DATA", data);
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &reply);
}

// Hubcontroller's "SIM ready" and the network page's "network ready".
inline void postDeviceAndNetworkReady(const QString &operatorName = QStringLiteral("Simnet"))
{
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY");
    postNetworkChanged(operatorName);
}

// The connection service scripted on FakeDeviceHost as a modem that follows dial and disconnect.
struct ScriptedConnectionService
{
    // The handlers capture this, so the object must stay where it was built; a copy would leave
    // them working on the old one.
    ScriptedConnectionService() { scriptModem(); }

    // The connection service as a modem: a dial brings the link up after `reportsUntilUp` reports,
    // a disconnect takes it down.
    void scriptModem()
    {
        // A nonzero dialCode is returned before anything changes: link keeps its value and the
        // reply gets no data.
        device.script("MESSAGE_CONNECT_DIALUP", [this](const FakeDeviceHost::Request &, CDataValue &out) {
            if (dialCode != 0)
                return dialCode;
            link = 1;
            reportsSeen = 0;
            BLConnectState s;
            s.nState = 1;
            GetDataValueFromStruct(s, out);
            return 0;
        });
        device.script("MESSAGE_CONNECT_REPORT_EVENT", [this](const FakeDeviceHost::Request &, CDataValue &out) {
            // The count goes up before the comparison. With reportsUntilUp = 1 the first report
            // after a dial already says 2; with 1000 the first 999 reports say 1.
            if (link == 1 && ++reportsSeen >= reportsUntilUp)
                link = 2;
            // A link going down is moved to 4 before the answer is filled in, so the report after
            // a disconnect says 4 and state 3 does not show up in these reports.
            if (link == 3)
                link = 4;
            BLConnectState s;
            s.nResult = reportResult;
            s.nState = link;
            s.strText = reportText;
            GetDataValueFromStruct(s, out);
            return 0;
        });
        device.script("MESSAGE_CONNECT_GET_STATISTICS", [this](const FakeDeviceHost::Request &, CDataValue &out) {
            BLGetStatisticsCnf cnf;
            // Statistics succeed only while the link is up; in other states the result is 1,
            // though state and counters are filled in all the same.
            cnf.nResult = link == 2 ? 0 : 1;
            cnf.connectState.nState = link;
            cnf.statistics = counters;
            // The duration counts statistics requests, not clock time, and it runs on across dials
            // because nothing here resets it.
            cnf.statistics.nDuration = ++seconds;
            GetDataValueFromStruct(cnf, out);
            return 0;
        });
        device.script("MESSAGE_CONNECT_DISCONNECT", [this](const FakeDeviceHost::Request &, CDataValue &) {
            // A disconnect with no dial running and no link up is still answered 0 but leaves the
            // state alone.
            if (link == 1 || link == 2)
                link = 3;
            return 0;
        });
        device.script("MESSAGE_SET_PDP_TYPE", 0);
        device.script("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", [this](const FakeDeviceHost::Request &, CDataValue &out) {
            out = CDataValue(ecmAutoAnswer);
            return 0;
        });
    }

    // The link to DeviceHost is lost: every request is answered 2001 without data, as cm/core does.
    void loseLink()
    {
        // Only the answers change. The link state and the counters keep their values.
        for (const char *name : { "MESSAGE_CONNECT_DIALUP", "MESSAGE_CONNECT_REPORT_EVENT",
                                  "MESSAGE_CONNECT_GET_STATISTICS", "MESSAGE_CONNECT_DISCONNECT",
                                  "MESSAGE_SET_PDP_TYPE", "MESSAGE_GET_ECM_AUTO_CONNECT_STATE" })
            device.script(name, IpcReplyCode::NotDelivered);
    }

    int requests(const QByteArray &name) const { return device.requestsNamed(name).size(); }

    FakeDeviceHost device;
    int dialCode = 0;
    // 0 before the first dial, 1 dialling, 2 up, 3 going down, 4 down. Tests may also set it
    // directly, for example to 4 for a link the modem dropped.
    int link = 0;
    int reportsSeen = 0;
    int reportsUntilUp = 1;
    // Sent in each report together with reportText, whatever the link state is, so a report can
    // carry an error while nState says 2.
    int reportResult = 0;
    QString reportText;
    int ecmAutoAnswer = 0;
    qint64 seconds = 0;
    BLConnectionStatistics counters;
};

// The environment, with the system settings the options ask for, made before anything that
// subscribes to the message centre (rewriting the settings resets it).
struct ConnectEnvironment
{
    explicit ConnectEnvironment(const ConnectWorldOptions &options)
    {
        if (!options.withoutEcmSupportKey)
            return;
        CDataValue defaults;
        // env is already built here, since member initialisers run before the constructor body.
        // When the defaults cannot be read, nothing is rewritten and the key stays as it was.
        if (defaults.readFile(env.dataPath() + QStringLiteral("/SystemConfig.xml"))) {
            defaults.mapGet("General").mapRemove("SupportEcmAutoDialup");
            env.writeSystemConfigDefaults(defaults);
        }
    }

    // Sits in the first base, so it is built before the device, the recorders and the manager and
    // destroyed after them.
    ScopedCmEnvironment env{0.01};
};

// One private world for a connection-manager test: the environment, the scripted connection
// service, the main window's connect controls in the process-wide table, and recorders for the
// state broadcast and the called services.
struct ConnectWorld : ConnectEnvironment, ScriptedConnectionService
{
    using Options = ConnectWorldOptions;

    ConnectWorld()
        : ConnectWorld(Options())
    {
    }

    explicit ConnectWorld(const Options &options)
        : ConnectEnvironment(options)
    {
        // These settings have to be in place before the manager is constructed further down, so
        // that it starts in the mode the test asked for.
        CMainAppGlobal::systemMapSet(QStringLiteral("General"), QStringLiteral("MacConnectionType"),
                                     CDataValue(options.ecm ? "ECM" : "PPP"));
        for (const auto &setting : options.general)
            CMainAppGlobal::systemMapSet(QStringLiteral("General"), setting.first, CDataValue(setting.second));
        main.reset(new QWidget);
        if (options.mainWindow)
            table()->insert(QStringLiteral("PLUGINMAIN_MAIN"), main.get());
        // Owned by main as its parent; the table and the raw members only point to it.
        button = new CButton(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), nullptr, main.get());
        icon = new CLabel(QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL"), nullptr, main.get());
        status = new CLabel(QStringLiteral("PLUGINMAIN_MAIN_CONNECT_STATUSLABEL"), nullptr, main.get());
        table()->insert(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), button);
        table()->insert(QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL"), icon);
        table()->insert(QStringLiteral("PLUGINMAIN_MAIN_CONNECT_STATUSLABEL"), status);

        // Recording starts before the manager exists, so what initConnectUI() sends is caught too.
        // Tests that count tray tips must expect that first one or clear it.
        states.watch("MODULE_MESSAGE_CONNECT_STATE");
        services.provide("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP");
        services.provide("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE", CDataValue("IPV4V6"));
        services.provide("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE");
        manager.reset(new CConnectManager);
        manager->initConnectUI();
    }

    ~ConnectWorld()
    {
        // The manager goes first, while the controls still exist and are still in the table. The
        // entries are removed next, and only then does the member main delete the widgets, so the
        // table is not left with dangling pointers.
        manager.reset();
        for (const char *id : { "PLUGINMAIN_MAIN", "PLUGINMAIN_MAIN_CONNECTBUTTON",
                                "PLUGINMAIN_MAIN_NODEVICE_ICONLABEL", "PLUGINMAIN_MAIN_CONNECT_STATUSLABEL" })
            table()->remove(QString::fromLatin1(id));
    }

    static QHash<QString, QWidget *> *table() { return globalControlList(); }

    void deviceAndNetworkReady(const QString &operatorName = QStringLiteral("Simnet"))
    {
        postDeviceAndNetworkReady(operatorName);
    }

    void networkChanged(const QString &operatorName) { postNetworkChanged(operatorName); }

    void press()
    {
        // The same message serves for connect, cancel and disconnect; the manager's state at that
        // moment decides which one it is.
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    }

    int state() const { return manager->getConnectState(); }

    QList<int> broadcastStates() const
    {
        // Repeated states are kept, so a test can compare the full sequence and notice a broadcast
        // sent twice.
        QList<int> out;
        for (const auto &post : states.postsNamed("MODULE_MESSAGE_CONNECT_STATE"))
            out << post.data.mapGet("state").asInt();
        return out;
    }

    QStringList trayTips() const
    {
        QStringList out;
        for (const auto &call : services.callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP"))
            out << call.data.asQString();
        return out;
    }

    int refreshTimers() const
    {
        // Counts timers started on the manager object itself. A QTimer registers under its own
        // object, so one held by the manager would not be counted.
        return QAbstractEventDispatcher::instance()->registeredTimers(manager.get()).size();
    }


    MessageRecorder states;
    ServiceRecorder services;
    std::unique_ptr<QWidget> main;
    CButton *button = nullptr;
    CLabel *icon = nullptr;
    CLabel *status = nullptr;
    std::unique_ptr<CConnectManager> manager;

};

#endif // CONNECTWORLD_H
