/*
 * Drives CSystemEventListener with a fake back end and checks which signals come out, in which
 * order, and how long sleep is held back. The listener is one shared instance, so a test makes a
 * ScopedCmEnvironment, installs the fake and only then fetches and starts the listener. Events
 * enter through the fake, pass the listener and end in a log or a lambda connected to its signals.
 * When the environment goes out of scope, receivers and back end are dropped, so nothing reaches
 * the next test.
 */
#include "CSystemEventListener.h"
#include "FakeSystemEventBackend.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtTest/QtTest>

namespace {

// Every signal of the listener in order, as "name(value)".
class EventLog : public QObject
{
public:
    // Has to be made before start(), which may already emit userLogon. A bool is written as a
    // number, so true gives "userLogon(1)".
    explicit EventLog(CSystemEventListener *listener)
    {
        connect(listener, &CSystemEventListener::userLogon, this,
                [this](bool v) { events << QStringLiteral("userLogon(%1)").arg(v); });
        connect(listener, &CSystemEventListener::powerEvent, this,
                [this](bool v) { events << QStringLiteral("powerEvent(%1)").arg(v); });
        connect(listener, &CSystemEventListener::userSwitch, this,
                [this](bool v) { events << QStringLiteral("userSwitch(%1)").arg(v); });
    }
    QStringList events;
};

} // namespace

class TestSystemEvents : public QObject
{
    Q_OBJECT

private slots:
    void eventsMapToSignals_data();
    void eventsMapToSignals();
    void sleepWaitsForTheReceivers();
    void unreachableSourceLogsOnceAndEmitsNothing();
    void resetDropsReceiversAndBackEnd();
};

void TestSystemEvents::eventsMapToSignals_data()
{
    QTest::addColumn<bool>("reportLogon");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");

    // The two steps after "stop" must add nothing to the log.
    const QStringList script { "sleep", "wake", "inactive", "active", "stop", "sleep", "active" };
    // With logon reporting on, userLogon(1) comes at the start and once more after the session has
    // become active again; the "host" row differs only in lacking both.
    QTest::newRow("launcher") << true << script
                              << QStringList { "userLogon(1)", "powerEvent(0)", "powerEvent(1)", "userSwitch(0)",
                                               "userSwitch(1)", "userLogon(1)" };
    QTest::newRow("host") << false << script
                          << QStringList { "powerEvent(0)", "powerEvent(1)", "userSwitch(0)", "userSwitch(1)" };
    // One "inactive" gives one signal: a restart that connected the back end a second time would
    // log it twice.
    QTest::newRow("restart after stop") << false << QStringList { "stop", "start", "inactive" }
                                        << QStringList { "userSwitch(0)" };
}

void TestSystemEvents::eventsMapToSignals()
{
    QFETCH(bool, reportLogon);
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);

    ScopedCmEnvironment env;
    FakeSystemEventBackend *fake = FakeSystemEventBackend::install();
    CSystemEventListener *listener = CSystemEventListener::instance();
    EventLog log(listener);
    listener->start(reportLogon);
    QVERIFY(listener->isStarted());
    for (const QString &step : script) {
        if (step == QLatin1String("sleep"))
            fake->fireSleep();
        else if (step == QLatin1String("wake"))
            fake->fireWake();
        else if (step == QLatin1String("active"))
            fake->fireSessionActive(true);
        else if (step == QLatin1String("inactive"))
            fake->fireSessionActive(false);
        else if (step == QLatin1String("stop"))
            listener->stop();
        else if (step == QLatin1String("start"))
            listener->start(reportLogon);
    }
    QCOMPARE(log.events, expected);
}

// Sleep is held from the start, let go once the receivers of powerEvent(false) have returned, and
// held again on waking.
void TestSystemEvents::sleepWaitsForTheReceivers()
{
    ScopedCmEnvironment env;
    FakeSystemEventBackend *fake = FakeSystemEventBackend::install();
    CSystemEventListener *listener = CSystemEventListener::instance();
    QList<bool> heldDuringReceiver;
    // Notes at the moment of delivery whether sleep is still held, which cannot be seen once
    // fireSleep() has returned.
    connect(listener, &CSystemEventListener::powerEvent, this,
            [&](bool) { heldDuringReceiver << fake->holdsSleep(); });

    listener->start(false);
    QVERIFY(fake->holdsSleep());
    fake->fireSleep();
    QCOMPARE(heldDuringReceiver, QList<bool> { true });
    QVERIFY(!fake->holdsSleep());
    QCOMPARE(fake->allowSleepCalls(), 1);

    fake->fireWake();
    // The second entry is true as well, so on waking the hold is taken again before the receivers
    // run.
    QCOMPARE(heldDuringReceiver, (QList<bool> { true, true }));
    QVERIFY(fake->holdsSleep());
    QCOMPARE(fake->allowSleepCalls(), 1);

    listener->stop();
    QVERIFY(!fake->isStarted());
    // Stopping gives up the hold; otherwise a stopped listener would go on delaying sleep.
    QVERIFY(!fake->holdsSleep());
}

void TestSystemEvents::unreachableSourceLogsOnceAndEmitsNothing()
{
    ScopedCmEnvironment env;
    LogCapture capture;
    FakeSystemEventBackend *fake = FakeSystemEventBackend::install();
    fake->setReachable(false);
    CSystemEventListener *listener = CSystemEventListener::instance();
    EventLog log(listener);
    listener->start(true);
    // The second attempt fails like the first but must not log another line.
    listener->start(true);
    QVERIFY(!listener->isStarted());
    // Reachable from here on, so the silence below comes from the failed start alone.
    fake->setReachable(true);
    // Events of a source that did not start are not passed on.
    emit fake->prepareForSleep(true);
    emit fake->sessionActiveChanged(true);
    QVERIFY(log.events.isEmpty());
    QCOMPARE(capture.linesContaining(QStringLiteral("system events are not available")).size(), 1);
}

// The test object outlives the inner block, so its connection would not end by itself; only the
// reset between the two environments can cut it.
void TestSystemEvents::resetDropsReceiversAndBackEnd()
{
    int received = 0;
    {
        ScopedCmEnvironment env;
        FakeSystemEventBackend::install();
        connect(CSystemEventListener::instance(), &CSystemEventListener::userLogon, this, [&] { ++received; });
        CSystemEventListener::instance()->start(true);
        QCOMPARE(received, 1);
    }
    ScopedCmEnvironment env;
    QVERIFY(!CSystemEventListener::instance()->isStarted());
    QVERIFY(!CSystemEventListener::instance()->backend());
    FakeSystemEventBackend::install();
    CSystemEventListener::instance()->start(true);
    // The new start reports a logon again, so a receiver left over from the first block would
    // raise the count to 2.
    QCOMPARE(received, 1);
}

QTEST_GUILESS_MAIN(TestSystemEvents)
#include "tst_systemevents.moc"
