#ifndef DEVICEHOSTRUN_H
#define DEVICEHOSTRUN_H

#include "CDataValue.h"
#include "MessageRecorder.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class IPCClient;

// A child that the kernel ends when the test process dies, so that even a crashed test leaves
// no modem or DeviceHost running.
class DeviceHostRunChild : public QProcess
{
protected:
    void setupChildProcess() override;
};

// One end-to-end run for a test: the simulated modem (tools/modemsim) and DeviceHost as child
// processes in a private world of their own (ScopedCmEnvironment: runtime, data, configuration and
// resource folders), and the process's MessageCenter linked to DeviceHost through cm/core's
// IPCClient, so that a page in the test process talks to the real DeviceHost as it would in the
// product.
//
//     DeviceHostRun run;                     // shipped scenario, PIN check on
//     QVERIFY2(run.start(), qPrintable(run.errorString()));
//     QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
//     const int from = run.received().size();
//     QVERIFY(run.deliverSms("+15550100009", "Hello"));
//     QVERIFY(run.waitFor("MESSAGE_RPT_RECEIVE_SMS", from) >= 0);
//
// Both children are stopped by process id when the run ends, whatever the test's result (and are
// killed by the kernel should the test process die first); the run's folders go with it. Tests
// using it carry RESOURCE_LOCK devicehost.
class DeviceHostRun
{
public:
    struct Options
    {
        // The modem's starting state; empty: no simulated modem (the test brings its own port
        // and passes it with startHost).
        QString scenario = defaultScenario();
        // The SIM asks for its PIN ("1234" in the shipped scenario); false: ready without it.
        bool pinCheck = true;
        // Scale of every delay and time-out in both children.
        double timeScale = 0.1;
        // Device-service plug-ins DeviceHost loads, copied into the run's plug-in folder; by
        // default every plug-in the build put into its DevicePlugins folder.
        QStringList plugins = buildPlugins();
        // DeviceHost finds the modem as it finds a real one: through a link in the run's device
        // folder and the operator configuration's "DeviceID" pattern, rather than --at-port.
        bool discoverPort = false;
        // DeviceHost's debug trace (the whole AT dialogue) in its log.
        bool debugLog = false;
        // More DeviceHost options, after the run's own.
        QStringList hostArguments;
    };

    DeviceHostRun();
    explicit DeviceHostRun(const Options &options);
    ~DeviceHostRun();
    DeviceHostRun(const DeviceHostRun &) = delete;
    DeviceHostRun &operator=(const DeviceHostRun &) = delete;

    // Starts the modem and DeviceHost, waits until DeviceHost serves and links the message centre
    // to it. False with errorString() when any step fails; stop() is then already done.
    bool start();
    // Starts only the modem, for tests in which another program of the run's world (Hubcontroller,
    // the launcher) starts DeviceHost: point it at modemPath() through writeHostSettings().
    bool startModem();
    // Ends the modem (SIGTERM by process id) and starts it again on the same link and control
    // socket, from the scenario's state, as a modem that resets itself would come back.
    bool restartModem();
    // Starts DeviceHost again with the run's own arguments once the copy the test killed has ended,
    // and links the message centre to the new copy, as Hubcontroller brings back a crashed one.
    bool restartHost();
    // Stops DeviceHost, every other copy that served in the run's world (servingHostPids()), then
    // the modem (SIGTERM by process id, SIGKILL after a grace period). Safe to call twice; the
    // destructor calls it.
    void stop();
    QString errorString() const { return m_error; }

    // --- The pages' side: the process's MessageCenter ------------------------------------------
    // Posts a device request and waits for its reply (the whole reply map; null after the
    // time-out).
    CDataValue call(const char *name, const CDataValue &data = CDataValue(), const char *tag = nullptr,
                    int timeoutMs = 30000);
    // Replies and reports of the watched names, in the order they came in. Watched are the names
    // call() and waitFor() were given, DeviceHost's own reports (USSD, toolkit command, new SMS)
    // and those given to watch().
    QList<MessageRecorder::Post> received() const { return m_recorder->posts(); }
    void watch(const char *name);
    // Index in received() of the first delivery of name at or after from; -1 after the time-out.
    int waitFor(const char *name, int from, int timeoutMs = 30000);

    static int code(const CDataValue &reply);
    static CDataValue answer(const CDataValue &reply);

    // --- The modem's side: modemsim's runtime commands ------------------------------------------
    // Any runtime command (modemsim --help lists them); the answer line, "OK..." or "ERROR...".
    QString modem(const QString &command);
    bool deliverSms(const QString &from, const QString &text);
    bool sendUssd(int status, const QString &text, int dcs = 15);
    bool sendProactiveCommand(int number, const QString &text);
    // A fault rule: "<regex> [refuse] error|cme <n>|cms <n>|silence|delay <ms>|garbage <lines> <length>
    // [times <n>]"; the command is carried out unless the rule refuses it.
    bool addFault(const QString &rule);
    bool clearFaults();
    // The modem's whole state as its dump writes it (a null value when the dump fails).
    CDataValue modemState();
    // From the dump's "Log": the USSD requests the modem received (decoded), its session cancels
    // ("AT+CUSD=2"), and whether a session waits for the next request.
    QStringList ussdRequests();
    int ussdCancels();
    bool ussdSessionOpen();
    // The modem's terminal; it changes with "unplug" and "plug".
    QString modemPath() const { return m_modemPath; }
    // With Options::discoverPort, the link that names the modem's terminal and follows it through
    // "unplug", "plug" and restartModem(); empty otherwise.
    QString modemLink() const;

    // --- The processes and their world ----------------------------------------------------------
    // Starts DeviceHost with exactly these arguments in the run's environment (start() uses it with
    // the run's own); waits until it serves. For tests of DeviceHost's options; the plug-ins are
    // in pluginFolder() from construction on.
    bool startHost(const QStringList &arguments);
    QProcess &hostProcess() { return m_host; }
    QProcessEnvironment hostEnvironment() const { return m_hostEnv; }
    qint64 hostPid() const { return m_hostPid; }
    qint64 modemPid() const { return m_modemPid; }
    // DeviceHost's log (CM_LOG=1), shared by every copy started in the run's world.
    QString hostLog() const;
    // Process ids of the DeviceHost copies that logged they serve, whoever started them.
    QList<qint64> servingHostPids() const;
    // Its writers reset every process-wide object, the message centre's links included: use them
    // before start().
    ScopedCmEnvironment &environment() { return m_env; }
    QString rootPath() const { return m_env.rootPath(); }
    QString pluginFolder() const;
    // The folders --dev-root and --net-root name; the link to a discovered modem lies in the
    // device folder's serial/by-id folder.
    QString deviceFolder() const;
    QString netFolder() const;
    // The user's settings group "DeviceHost" (SystemConfig.xml in the run's configuration folder).
    bool writeHostSettings(const CDataValue &group);
    // The operator configuration with one "DeviceID" pattern that names the AT port.
    bool writeAtPortPattern(const QString &pattern);

    static QString defaultScenario();
    // One scripted network answer to a USSD request string; the delay is the modem's own time
    // (scaled like every delay of the run).
    struct UssdScript
    {
        QString request;
        QString text;
        int delayMs = 0;
        int status = 0;
        int dcs = 15;
    };
    // Writes the shipped scenario with these answers added to path, for Options::scenario.
    static bool writeScenario(const QString &path, const QList<UssdScript> &ussd);
    static QStringList buildPlugins();
    static QString hostProgram();
    static QString modemProgram();

private:
    bool fail(const QString &error);
    void stopServingHosts();
    bool linkPages();
    QStringList standardHostArguments() const;

    Options m_options;
    ScopedCmEnvironment m_env;
    QProcessEnvironment m_hostEnv;
    DeviceHostRunChild m_modem;
    DeviceHostRunChild m_host;
    qint64 m_modemPid = 0;
    qint64 m_hostPid = 0;
    QString m_modemPath;
    QString m_error;
    QString m_setupError;
    std::unique_ptr<IPCClient> m_client;
    std::unique_ptr<MessageRecorder> m_recorder;
    QSet<QByteArray> m_watched;
    int m_dumps = 0;
};

#endif // DEVICEHOSTRUN_H
