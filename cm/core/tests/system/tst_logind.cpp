// The logind back end against python3-dbusmock's logind template on a private bus: the test runs
// itself again under dbus-run-session, so no real session or system bus is ever touched.
#include "CLogindEventBackend.h"
#include "CProcessStart.h"
#include "CSystemEventListener.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtDBus/QtDBus>
#include <QtTest/QtTest>

#include <unistd.h>

#include <vector>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
// Must agree with the id "c7" that startMock passes to AddSession.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/c7");

// Calls the control interface of the mock, through which a test changes what the service reports.
// It blocks until the answer is there; an error comes back as a message, so callers check the
// reply's type.
QDBusMessage mockCall(const QString &path, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kMock, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// Counts the sleep delays as the service sees them, independent of what the back end says about
// itself. A failed call gives -1, which cannot be mistaken for "none held".
int inhibitorCount()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("ListInhibitors")));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return -1;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    int count = 0;
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // The fields must be read in the order of the reply, four texts and then two unsigned
        // numbers, including those not used here.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        if (what == QLatin1String("sleep") && mode == QLatin1String("delay"))
            ++count;
    }
    list.endArray();
    return count;
}

// Lets the mock send the signal that logind sends before sleep (true) and after waking (false).
void emitPrepareForSleep(bool start)
{
    // The "b" declares one boolean argument. The signal's arguments are a list of their own,
    // wrapped so that it stays a single element of the outer list.
    const QDBusMessage reply = mockCall(kManagerPath, QStringLiteral("EmitSignal"),
                                        { kManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                                          QVariant::fromValue(QVariantList { start }) });
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// Changes the property on the mock's session object, which also announces the change to listeners
// on the bus.
void setSessionActive(bool active)
{
    const QDBusMessage reply = mockCall(kSessionPath, QStringLiteral("UpdateProperties"),
                                        { QStringLiteral("org.freedesktop.login1.Session"),
                                          QVariantMap { { QStringLiteral("Active"), active } } });
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

} // namespace

class TestLogind : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay first: the later tests start the mock, which then runs until cleanupTestCase.
    void withoutLogindNothingIsReported();
    void sleepAndWakeHoldAndReleaseTheInhibitor();
    void sessionChangesGiveUserSwitch_data();
    void sessionChangesGiveUserSwitch();
    void cleanupTestCase();

private:
    void startMock();
    // Null until a test first needs the service. After that the one process is shared, along with
    // any state the tests have set in it.
    QProcess *m_mock = nullptr;
};

// Can be called by every test that needs the service; calls after the first return at once.
void TestLogind::startMock()
{
    if (m_mock)
        return;
    m_mock = new QProcess(this);
    // Its call trace is noise here; its errors still reach stderr.
    m_mock->setStandardOutputFile(QProcess::nullDevice());
    m_mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mock->start(QStringLiteral(SYSTEM_PYTHON3),
                  { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                    QStringLiteral("--template"), QStringLiteral("logind") });
    QVERIFY(m_mock->waitForStarted(10000));
    // A started process is not yet on the bus, so the calls below have to wait until its name is
    // registered.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService), 20000);

    QDBusMessage reply = mockCall(kManagerPath, QStringLiteral("AddSession"),
                                  { QStringLiteral("c7"), QStringLiteral("seat0"), uint(::getuid()),
                                    getActiveUserName(), true });
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    // The template has no GetSessionByPID: it answers with the session made above.
    reply = mockCall(kManagerPath, QStringLiteral("AddMethod"),
                     { kManager, QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
                       QStringLiteral("ret = '%1'").arg(kSessionPath) });
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

void TestLogind::cleanupTestCase()
{
    if (m_mock) {
        m_mock->terminate();
        m_mock->waitForFinished(5000);
    }
}

void TestLogind::withoutLogindNothingIsReported()
{
    ScopedCmEnvironment env;
    LogCapture capture;
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // The listener takes ownership below. This pointer is kept just to look at the back end, and
    // is good until the listener gets another one.
    auto *backend = new CLogindEventBackend(QDBusConnection::sessionBus());
    CSystemEventListener *listener = CSystemEventListener::instance();
    listener->setBackend(std::unique_ptr<CSystemEventBackend>(backend));
    QSignalSpy logon(listener, &CSystemEventListener::userLogon);
    // Asks for the logon report, yet none may come, because the start itself does not succeed
    // without the service.
    listener->start(true);
    QVERIFY(!listener->isStarted());
    QVERIFY(!backend->holdsSleepInhibitor());
    QCOMPARE(logon.count(), 0);
    QCOMPARE(capture.linesContaining(QStringLiteral("system events are not available")).size(), 1);
}

void TestLogind::sleepAndWakeHoldAndReleaseTheInhibitor()
{
    startMock();
    ScopedCmEnvironment env;
    auto *backend = new CLogindEventBackend(QDBusConnection::sessionBus());
    CSystemEventListener *listener = CSystemEventListener::instance();
    listener->setBackend(std::unique_ptr<CSystemEventBackend>(backend));
    QList<bool> power;
    QList<bool> heldInReceiver;
    // Notes the state while the receiver is still running, since the delay has to last until
    // receivers have done their work.
    connect(listener, &CSystemEventListener::powerEvent, this, [&](bool on) {
        power << on;
        heldInReceiver << backend->holdsSleepInhibitor();
    });

    listener->start(false);
    QVERIFY(listener->isStarted());
    QCOMPARE(backend->sessionPath(), kSessionPath);
    // Asked repeatedly, because the count comes from the other process and may lag behind the back
    // end.
    QTRY_COMPARE(inhibitorCount(), 1);

    emitPrepareForSleep(true);
    QTRY_COMPARE(power, QList<bool> { false });
    QCOMPARE(heldInReceiver, QList<bool> { true });
    // Released once the receivers returned: the login manager sees the delay end.
    QVERIFY(!backend->holdsSleepInhibitor());
    QTRY_COMPARE(inhibitorCount(), 0);

    emitPrepareForSleep(false);
    QTRY_COMPARE(power, (QList<bool> { false, true }));
    // On waking, the inhibitor for the next sleep is already held when the receivers are called.
    QCOMPARE(heldInReceiver, (QList<bool> { true, true }));
    QTRY_COMPARE(inhibitorCount(), 1);

    listener->stop();
    QTRY_COMPARE(inhibitorCount(), 0);
    emitPrepareForSleep(true);
    // An event that must not come cannot be polled for, so the test allows 200 ms for it and then
    // checks that the count is still 2.
    QTest::qWait(200);
    QCOMPARE(power.size(), 2);
}

// With reportLogon there is a userLogon(1) at the start and another after the session becomes
// active again. Without it, the switches alone are reported.
void TestLogind::sessionChangesGiveUserSwitch_data()
{
    QTest::addColumn<bool>("reportLogon");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("launcher") << true
                              << QStringList { "userLogon(1)", "userSwitch(0)", "userSwitch(1)", "userLogon(1)" };
    QTest::newRow("host") << false << QStringList { "userSwitch(0)", "userSwitch(1)" };
}

void TestLogind::sessionChangesGiveUserSwitch()
{
    QFETCH(bool, reportLogon);
    QFETCH(QStringList, expected);

    startMock();
    ScopedCmEnvironment env;
    // The mock keeps its properties from one row to the next, so the active state is set before
    // the listener starts.
    setSessionActive(true);
    CSystemEventListener *listener = CSystemEventListener::instance();
    listener->setBackend(std::unique_ptr<CSystemEventBackend>(new CLogindEventBackend(QDBusConnection::sessionBus())));
    QStringList events;
    connect(listener, &CSystemEventListener::userLogon, this,
            [&](bool v) { events << QStringLiteral("userLogon(%1)").arg(v); });
    connect(listener, &CSystemEventListener::userSwitch, this,
            [&](bool v) { events << QStringLiteral("userSwitch(%1)").arg(v); });
    listener->start(reportLogon);
    QVERIFY(listener->isStarted());

    setSessionActive(false);
    // Waits for the first switch before changing anything else, so that each change is seen
    // separately and in order.
    QTRY_VERIFY(events.contains(QStringLiteral("userSwitch(0)")));
    // A change of another property is no user switch.
    const QDBusMessage reply = mockCall(kSessionPath, QStringLiteral("UpdateProperties"),
                                        { QStringLiteral("org.freedesktop.login1.Session"),
                                          QVariantMap { { QStringLiteral("IdleHint"), true } } });
    QVERIFY(reply.type() == QDBusMessage::ReplyMessage);
    setSessionActive(true);
    QTRY_VERIFY(events.contains(QStringLiteral("userSwitch(1)")));
    // In the first row a userLogon(1) still follows the switch. The wait gives it, and any surplus
    // event, time to arrive before the exact comparison.
    QTest::qWait(100);
    QCOMPARE(events, expected);
}

int main(int argc, char **argv)
{
    // Run again inside a private bus of our own.
    if (qgetenv("CM_TEST_PRIVATE_BUS") != "1") {
        // The variable is kept across the exec and stops the second run from starting a third.
        qputenv("CM_TEST_PRIVATE_BUS", "1");
        // The "--" ends the options of dbus-run-session, so that what follows is taken as the
        // command and its arguments.
        std::vector<char *> args { const_cast<char *>("dbus-run-session"), const_cast<char *>("--") };
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        // execvp finds the end of the list by this null pointer.
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
        // Reached when execvp has failed, for example because the program is not installed; on
        // success it does not return.
        std::perror("dbus-run-session");
        return 1;
    }
    // Created after the exec, in the process whose session bus is the private one.
    QCoreApplication app(argc, argv);
    TestLogind test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logind.moc"
