// The serial port and the AT engine against a scripted pseudo-terminal peer.
#include "CAtEngine.h"
#include "PtyPeer.h"
#include "TInterfaceAtSublayer.h"

#include "CLogFile.h"
#include "CTimeScale.h"
#include "LogCapture.h"

#include <QtTest/QtTest>

#include <atomic>

// Each test scripts the modem in a PtyPeer handler, opens a CAtEngine on its slave path and
// compares replies, commands received or log lines. An empty handler result stands for silence,
// which is how time-outs are provoked. The peer is declared before the engine, so the engine is
// destroyed first, while its modem still exists.
class TestAtEngine : public QObject
{
    Q_OBJECT
private slots:
    void finalResults_data();
    void finalResults();
    void echoAndInformationLines();
    void unsolicitedLinesDuringACommand();
    void promptTakesThePdu();
    void lateAnswerIsNeverTakenForTheNext_data();
    void lateAnswerIsNeverTakenForTheNext();
    void lostProbeIsSentAgain_data();
    void lostProbeIsSentAgain();
    void droppedProbeDelaysNoLaterCatchUp();
    void modemThatStopsAnsweringIsProbedUntilItAnswers();
    void lateAnswerNobodyWaitsForIsHandedOn();
    void overlongLineIsDiscarded();
    void abortEndsTheNetworkSearch();
    void portLossAnswersNotReady();
    void traceHidesSecrets_data();
    void traceHidesSecrets();
    void tracedSessionKeepsSecretsOutOfTheLog();
    void onlyFailuresAreLoggedWithoutTheDebugSwitch();
};

void TestAtEngine::finalResults_data()
{
    QTest::addColumn<QByteArray>("final");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << QByteArray("OK") << 0;
    QTest::newRow("error") << QByteArray("ERROR") << 1;
    // Numeric errors keep their code in the result: CME adds 100, so 10 gives 110, and CMS adds
    // 2000, so 322 gives 2322.
    QTest::newRow("cme") << QByteArray("+CME ERROR: 10") << 110;
    QTest::newRow("cms") << QByteArray("+CMS ERROR: 322") << 2322;
    QTest::newRow("no carrier") << QByteArray("NO CARRIER") << 1;
    QTest::newRow("busy") << QByteArray("BUSY") << 1;
    QTest::newRow("aborted") << QByteArray("ABORTED") << 5;
    // Text in place of the number leaves no code to add, so the result is the general error 1.
    QTest::newRow("cme text") << QByteArray("+CME ERROR: SIM busy") << 1;
}

void TestAtEngine::finalResults()
{
    QFETCH(QByteArray, final);
    QFETCH(int, result);
    PtyPeer peer([&](const QByteArray &, const QByteArray &) {
        return "\r\n" + final + "\r\n";
    });
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    const AtReply reply = engine.execute("AT+CPIN?");
    QCOMPARE(reply.result, result);
    // The final line is kept without its CR and LF, so a caller can still read the text behind a
    // general result.
    QCOMPARE(reply.finalLine, final);
}

void TestAtEngine::echoAndInformationLines()
{
    PtyPeer peer([](const QByteArray &command, const QByteArray &) -> QByteArray {
        if (command == "AT+CGMI")
            return PtyPeer::lines({"Maker Inc.", "OK"});
        return PtyPeer::lines({"OK"});
    });
    peer.setEcho(true);
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    const AtReply reply = engine.execute("AT+CGMI");
    QCOMPARE(reply.result, 0);
    // Neither the echoed command nor the final OK belongs to the information lines.
    QCOMPARE(reply.lines, QList<QByteArray>{"Maker Inc."});
    // The exact list also shows that open() sends no command of its own.
    QCOMPARE(peer.commands(), QList<QByteArray>{"AT+CGMI"});
}

void TestAtEngine::unsolicitedLinesDuringACommand()
{
    PtyPeer peer([](const QByteArray &command, const QByteArray &) -> QByteArray {
        // Only the +CSQ line belongs to this command. +CREG: 5 has to go to the handler here,
        // whereas the same prefix is the answer when AT+CREG? is running below.
        if (command == "AT+CSQ")
            return PtyPeer::lines({"+CMTI: \"SM\",3", "+CSQ: 20,99", "+CREG: 5", "OK"});
        if (command == "AT+CREG?")
            return PtyPeer::lines({"+CREG: 2,1", "OK"});
        return PtyPeer::lines({"OK"});
    });
    CAtEngine engine;
    std::mutex mutex;
    QList<QByteArray> unsolicited;
    // The test guards its list with a mutex, as lines can be delivered outside the test's own
    // thread.
    engine.setUnsolicitedHandler([&](const QByteArray &line) {
        std::lock_guard<std::mutex> lock(mutex);
        unsolicited.append(line);
    });
    QVERIFY(engine.open(peer.slavePath()));
    AtReply reply = engine.execute("AT+CSQ");
    QCOMPARE(reply.lines, QList<QByteArray>{"+CSQ: 20,99"});
    reply = engine.execute("AT+CREG?");
    QCOMPARE(reply.value("+CREG:"), QByteArray("2,1"));
    // This line comes while no command is running, so nothing but the handler can take it and the
    // test has to wait for it.
    peer.send("\r\n$STKPEND: 5\r\n");
    QTRY_COMPARE(unsolicited.size(), 3);
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(unsolicited, (QList<QByteArray>{"+CMTI: \"SM\",3", "+CREG: 5", "$STKPEND: 5"}));
}

void TestAtEngine::promptTakesThePdu()
{
    QByteArray received;
    PtyPeer peer([&](const QByteArray &command, const QByteArray &pdu) -> QByteArray {
        // The handler is asked twice for one send: first with the command alone, then with the
        // PDU. This check must come first, as both calls match the prefix.
        if (command.startsWith("AT+CMGS=") && pdu.isEmpty())
            return QByteArray();  // go on to the prompt
        if (command.startsWith("AT+CMGS=")) {
            received = pdu;
            return PtyPeer::lines({"+CMGS: 7", "OK"});
        }
        return PtyPeer::lines({"OK"});
    });
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    const AtReply reply = engine.execute("AT+CMGS=12", "0001000B911234");
    QCOMPARE(reply.result, 0);
    QCOMPARE(reply.value("+CMGS:"), QByteArray("7"));
    // The PDU arrives without the Ctrl-Z that ended it.
    QCOMPARE(received, QByteArray("0001000B911234"));
}

void TestAtEngine::lateAnswerIsNeverTakenForTheNext_data()
{
    // What the modem sends, in order, once the command after the slow one reaches it: as a serial
    // modem does, it first ends the slow command, late, then answers what came next.
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<int>("lateResult");
    QTest::addColumn<QList<QByteArray>>("lateLines");
    QTest::newRow("late answer") << PtyPeer::lines({"+X: stale", "OK"}) << 0 << QList<QByteArray>{"+X: stale"};
    QTest::newRow("late error") << PtyPeer::lines({"+CMS ERROR: 322"}) << 2322 << QList<QByteArray>();
    // With no late answer the slow command stays at its time-out, result 2, and has no lines.
    QTest::newRow("never answered") << QByteArray() << 2 << QList<QByteArray>();
}

void TestAtEngine::lateAnswerIsNeverTakenForTheNext()
{
    QFETCH(QByteArray, late);
    QFETCH(int, lateResult);
    QFETCH(QList<QByteArray>, lateLines);
    QByteArray owed;  // the slow command's answer, sent ahead of whatever comes next
    PtyPeer peer([&](const QByteArray &command, const QByteArray &) -> QByteArray {
        if (command == "AT+SLOW") {
            // Kept back rather than sent, so the engine runs into its time-out with the answer
            // still owed.
            owed = late;
            return QByteArray();
        }
        // Whatever reaches the modem next draws out the owed answer first. If AT+NEXT went out
        // without a probe, it would receive "+X: stale" and the old OK as its own.
        QByteArray out = owed;
        owed.clear();
        if (command == CAtEngine::ProbeCommand)
            return out + PtyPeer::lines({"+CMEE: 1", "OK"});
        return out + PtyPeer::lines({"+X: fresh", "OK"});
    });
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    QCOMPARE(engine.execute("AT+SLOW", QByteArray(), 150).result, 2);

    // However late the old answer comes, the next command gets its own.
    const AtReply next = engine.execute("AT+NEXT");
    QCOMPARE(next.result, 0);
    QCOMPARE(next.lines, QList<QByteArray>{"+X: fresh"});
    // One probe separates the two commands. In the "late answer" row the modem replies to it with
    // +X: stale, OK, +CMEE: 1, OK: the first OK ends AT+SLOW, the second ends the probe, and only
    // then does AT+NEXT go out.
    QCOMPARE(peer.commands(), (QList<QByteArray>{"AT+SLOW", CAtEngine::ProbeCommand, "AT+NEXT"}));

    // The caller of the slow command can learn how it ended.
    AtReply answer;
    QVERIFY(engine.settle(&answer));
    QCOMPARE(answer.result, lateResult);
    QCOMPARE(answer.lines, lateLines);
}

void TestAtEngine::lostProbeIsSentAgain_data()
{
    QTest::addColumn<QByteArray>("firstAnswer");
    QTest::newRow("dropped") << QByteArray();  // as the line after a stray ESC is
    // An information line without a final result does not complete the probe, so this has to be
    // repeated just as a dropped one.
    QTest::newRow("cut short") << PtyPeer::lines({"+CMEE: 1"});
}

void TestAtEngine::lostProbeIsSentAgain()
{
    // The modem loses the first probe's answer and answers the next: the command behind them is
    // served, and nothing but probes went out before it.
    QFETCH(QByteArray, firstAnswer);
    // Shrinks the engine's waiting times, so that the repeated probe is due quickly.
    CTimeScale::setScale(0.01);
    int probes = 0;
    PtyPeer peer([&](const QByteArray &command, const QByteArray &) -> QByteArray {
        if (command == "AT+SLOW")
            return QByteArray();
        if (command == CAtEngine::ProbeCommand)
            return ++probes == 1 ? firstAnswer : PtyPeer::lines({"+CMEE: 1", "OK"});
        return PtyPeer::lines({"+X: fresh", "OK"});
    });
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    QCOMPARE(engine.execute("AT+SLOW", QByteArray(), 100).result, 2);
    const AtReply next = engine.execute("AT+NEXT", QByteArray(), 100000);
    // Set back before the reply is checked: a failing QCOMPARE leaves the test at once, and the
    // scale would stay in force for the tests after it.
    CTimeScale::setScale(1.0);
    QCOMPARE(next.result, 0);
    QCOMPARE(next.lines, QList<QByteArray>{"+X: fresh"});
    QList<QByteArray> sent = peer.commands();
    // The first and last commands are taken off, and what remains must be probes only, for example
    // two of them. More are allowed, as a slow machine may let another fall due.
    QCOMPARE(sent.takeFirst(), QByteArray("AT+SLOW"));
    QCOMPARE(sent.takeLast(), QByteArray("AT+NEXT"));
    QVERIFY(sent.size() >= 2);
    QCOMPARE(sent.count(CAtEngine::ProbeCommand), sent.size());
}

void TestAtEngine::droppedProbeDelaysNoLaterCatchUp()
{
    // A probe the modem dropped never answers: once a command is answered in step, the next
    // time-out's first probe is taken for the catch-up and not for that one's spare answer.
    CTimeScale::setScale(0.1);
    int probes = 0;
    PtyPeer peer([&](const QByteArray &command, const QByteArray &) -> QByteArray {
        if (command == "AT+SLOW")
            return QByteArray();
        if (command == CAtEngine::ProbeCommand)
            return ++probes == 1 ? QByteArray() : PtyPeer::lines({"+CMEE: 1", "OK"});
        return PtyPeer::lines({"+X: fresh", "OK"});
    });
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    QCOMPARE(engine.execute("AT+SLOW", QByteArray(), 1000).result, 2);
    QCOMPARE(engine.execute("AT+NEXT", QByteArray(), 100000).result, 0);
    // The first probe was dropped and the second answered, which let AT+NEXT out.
    QCOMPARE(probes, 2);

    QCOMPARE(engine.execute("AT+SLOW", QByteArray(), 1000).result, 2);
    const AtReply next = engine.execute("AT+NEXT", QByteArray(), 100000);
    CTimeScale::setScale(1.0);
    QCOMPARE(next.result, 0);
    QCOMPARE(next.lines, QList<QByteArray>{"+X: fresh"});
    // The second time-out costs one probe more. If the dropped one were still counted as owed,
    // this probe's answer would be put down to it and a fourth would be needed.
    QCOMPARE(probes, 3);
}

void TestAtEngine::modemThatStopsAnsweringIsProbedUntilItAnswers()
{
    // Silent to everything until awake; then it answers the probes it held back too, ahead of the
    // next command's answer.
    CTimeScale::setScale(0.01);
    // Atomic because the test changes it while the peer's handler reads it.
    std::atomic<bool> awake{false};
    int owed = 0;
    PtyPeer peer([&](const QByteArray &command, const QByteArray &) -> QByteArray {
        const bool probe = command == CAtEngine::ProbeCommand;
        if (!awake) {
            // Only probes are owed an answer later; AT+SLOW is never answered.
            owed += probe ? 1 : 0;
            return QByteArray();
        }
        if (probe)
            return PtyPeer::lines({"+CMEE: 1", "OK"});
        QByteArray out;
        // These answers come after AT+NEXT has gone out. The engine must pass over each +CMEE: 1
        // with its OK, or the first of those OKs would end AT+NEXT without its line.
        for (; owed > 0; --owed)
            out += PtyPeer::lines({"+CMEE: 1", "OK"});
        return out + PtyPeer::lines({"+X: fresh", "OK"});
    });
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    QCOMPARE(engine.execute("AT+SLOW", QByteArray(), 100).result, 2);

    // Within the catch-up bound a command waits, past it it fails at once: neither waits its own
    // time-out, and neither goes out.
    QElapsedTimer timer;
    timer.start();
    AtReply unsent = engine.execute("AT+NEXT", QByteArray(), 1000000);
    // The flag tells a caller that the modem never saw the command, which a plain time-out with
    // result 2 leaves open.
    QVERIFY(unsent.unsent);
    QCOMPARE(unsent.result, 2);
    unsent = engine.execute("AT+NEXT", QByteArray(), 1000000);
    QVERIFY(unsent.unsent);
    // At scale 0.01 a time-out of 1000000 ms is 10 s, so both calls together must take less time
    // than one of them would by waiting it out.
    QVERIFY(timer.elapsed() < 10000);
    // The probing goes on by itself.
    QTRY_VERIFY(peer.commands().count(CAtEngine::ProbeCommand) >= 4);
    QVERIFY(!peer.commands().contains("AT+NEXT"));

    awake = true;
    AtReply next;
    // QTRY_VERIFY evaluates its expression again until it holds, so AT+NEXT is repeated while the
    // engine is still catching up, and next keeps the last reply.
    QTRY_VERIFY((next = engine.execute("AT+NEXT", QByteArray(), 1000000)).result == 0);
    CTimeScale::setScale(1.0);
    // The held-back probes' answers are nobody's.
    QCOMPARE(next.lines, QList<QByteArray>{"+X: fresh"});
    // A second round shows that no held-back answer is left over to shift the replies by one.
    QCOMPARE(engine.execute("AT+NEXT").lines, QList<QByteArray>{"+X: fresh"});
}

void TestAtEngine::lateAnswerNobodyWaitsForIsHandedOn()
{
    std::atomic<bool> answerProbe{false};
    PtyPeer peer([&](const QByteArray &command, const QByteArray &) -> QByteArray {
        if (command == CAtEngine::ProbeCommand && answerProbe)
            return PtyPeer::lines({"+CMGS: 4", "OK", "+CMEE: 1", "OK"});  // late, then the probe's
        return QByteArray();
    });
    CAtEngine engine;
    std::mutex mutex;
    QList<QByteArray> handed;
    engine.setLateAnswerHandler([&](const QByteArray &command, const AtReply &answer) {
        std::lock_guard<std::mutex> lock(mutex);
        // Put together as command, result and reference, so that one comparison checks all three.
        handed.append(command + ' ' + QByteArray::number(answer.result) + ' ' + answer.value("+CMGS:"));
    });
    QVERIFY(engine.open(peer.slavePath()));

    // A caller that settles takes the late answer itself.
    QCOMPARE(engine.execute("AT+SLOW=20", QByteArray(), 100).result, 2);
    // Switched on only after the time-out, so from here a probe brings the send's answer and its
    // own in one go.
    answerProbe = true;
    AtReply answer;
    CTimeScale::setScale(0.01);  // the first probe went out unanswered; the next is due soon
    QVERIFY(engine.settle(&answer, 100000));
    CTimeScale::setScale(1.0);
    QCOMPARE(answer.result, 0);
    QCOMPARE(answer.value("+CMGS:"), QByteArray("4"));

    // One that gave up is told when it comes.
    answerProbe = false;
    // Nobody calls settle() for this command, and its probes stay unanswered; the answer sent next
    // has to find its way to the handler by itself.
    QCOMPARE(engine.execute("AT+SLOW=21", QByteArray(), 100).result, 2);
    peer.send(PtyPeer::lines({"+CMGS: 5", "OK"}));
    // A size of one also shows that the answer settle() took for AT+SLOW=20 was not handed on a
    // second time.
    QTRY_COMPARE(handed.size(), 1);
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(handed.first(), QByteArray("AT+SLOW=21 0 5"));
}

void TestAtEngine::overlongLineIsDiscarded()
{
    PtyPeer peer([](const QByteArray &command, const QByteArray &) -> QByteArray {
        // 100 KiB without a line end, followed by a proper answer: the reader must drop the long
        // line and pick up again at the next one.
        if (command == "AT+BIG")
            return "\r\n" + QByteArray(100 * 1024, 'A') + "\r\n+BIG: 1\r\nOK\r\n";
        return PtyPeer::lines({"OK"});
    });
    LogCapture log;
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    const AtReply reply = engine.execute("AT+BIG");
    QCOMPARE(reply.result, 0);
    QCOMPARE(reply.lines, QList<QByteArray>{"+BIG: 1"});
    QVERIFY(log.contains(QStringLiteral("longer than")));
    // Bytes that are no text never stop the reader.
    peer.send(QByteArray("\r\n\xff\xfe\x00\x80\r\n", 8));
    // The bytes sent above contain a NUL, hence their explicit length of 8. The next command must
    // still find its OK behind them.
    QCOMPARE(engine.execute("AT").result, 0);
}

void TestAtEngine::abortEndsTheNetworkSearch()
{
    // AT+COPS=? gets no answer until the abort's CR arrives; the stray CR then answers ABORTED.
    PtyPeer search([&](const QByteArray &command, const QByteArray &) -> QByteArray {
        // Silence keeps execute() waiting, so only the abort can end the search early.
        if (command == "AT+COPS=?")
            return QByteArray();
        return PtyPeer::lines({"OK"});
    });
    CAtEngine engine;
    QVERIFY(engine.open(search.slavePath()));
    // execute() blocks the test's own thread, so the abort has to come from another one.
    std::thread aborter([&] {
        // Gives execute() time to send the search; an abort with no command running is ignored.
        QThread::msleep(100);
        engine.abortCurrentCommand();
        // The modem answers only once the CR has arrived, which shows that the abort reached the
        // line.
        QTRY_VERIFY_WITH_TIMEOUT(search.strayCarriageReturns() > 0, 2000);
        search.send(PtyPeer::lines({"ERROR"}));
    });
    QElapsedTimer timer;
    timer.start();
    const AtReply reply = engine.execute("AT+COPS=?");
    // Joined before any check, because a failing check returns, and destroying a thread that is
    // still joinable ends the program.
    aborter.join();
    // The peer says ERROR, which is result 1 elsewhere; after an abort the same answer counts as
    // aborted, 5.
    QCOMPARE(reply.result, 5);
    QVERIFY(timer.elapsed() < 60000);
    // A command that cannot be aborted ignores the call.
    engine.abortCurrentCommand();
    QCOMPARE(engine.execute("AT").result, 0);
}

void TestAtEngine::portLossAnswersNotReady()
{
    PtyPeer peer([](const QByteArray &, const QByteArray &) { return PtyPeer::lines({"OK"}); });
    CAtEngine engine;
    std::atomic<int> lost{0};
    engine.setPortLostHandler([&] { ++lost; });
    QVERIFY(engine.open(peer.slavePath()));
    QCOMPARE(engine.execute("AT").result, 0);
    peer.unplug();
    // The hang-up is noticed without a command running, and the handler is told of it.
    QTRY_COMPARE(lost.load(), 1);
    QVERIFY(!engine.isOpen());
    QCOMPARE(engine.execute("AT").result, 38);
    engine.close();
    // Closing after the loss is allowed and leaves the same result, 38.
    QCOMPARE(engine.execute("AT").result, 38);
}

void TestAtEngine::traceHidesSecrets_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("shown");
    // An empty command column means the line is judged by itself; otherwise the line is an answer
    // or a PDU belonging to that command.
    QTest::newRow("pin") << QByteArray("AT+CPIN=\"1234\"") << QByteArray() << QByteArray("AT+CPIN=***");
    QTest::newRow("pin change") << QByteArray("AT+CPWD=\"SC\",\"1234\",\"5678\"") << QByteArray()
                                << QByteArray("AT+CPWD=***");
    QTest::newRow("lock") << QByteArray("AT+CLCK=\"SC\",1,\"1234\"") << QByteArray() << QByteArray("AT+CLCK=***");
    QTest::newRow("auth") << QByteArray("AT+CGAUTH=1,1,\"0061\",\"0062\"") << QByteArray()
                          << QByteArray("AT+CGAUTH=***");
    QTest::newRow("ussd") << QByteArray("AT+CUSD=1,\"002A0031\",15") << QByteArray() << QByteArray("AT+CUSD=***");
    QTest::newRow("ussd answer") << QByteArray("+CUSD: 0,\"0031\",72") << QByteArray() << QByteArray("+CUSD:***");
    QTest::newRow("toolkit") << QByteArray("AT+STGR=3,1,\"0031\"") << QByteArray() << QByteArray("AT+STGR=***");
    // A bare PDU has no prefix to go by, so only the command tells that it must be hidden, and
    // nothing of it is shown.
    QTest::newRow("pdu") << QByteArray("0011000B915121551532F40000AA0AE8329BFD4697D9EC37")
                         << QByteArray("AT+CMGS=23") << QByteArray("***");
    // The expected text comes from maskImsi(), so this row follows that function's format instead
    // of fixing its own.
    QTest::newRow("imsi") << QByteArray("262011234567812") << QByteArray("AT+CIMI")
                          << maskImsi(QStringLiteral("262011234567812")).toLatin1();
    // The prefix stays readable and everything behind it is hidden, the status words included.
    QTest::newRow("iccid") << QByteArray("+CRSM: 144,0,\"98941032547698103214\"")
                           << QByteArray("AT+CRSM=176,12258,0,0,10") << QByteArray("+CRSM: ***");
    // Lines without a secret must come through unchanged, or the trace would be of no use.
    QTest::newRow("plain") << QByteArray("+CSQ: 20,99") << QByteArray("AT+CSQ") << QByteArray("+CSQ: 20,99");
}

void TestAtEngine::traceHidesSecrets()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, shown);
    QCOMPARE(CAtEngine::maskForTrace(line, command), shown);
}

void TestAtEngine::tracedSessionKeepsSecretsOutOfTheLog()
{
    // With echo on, the modem sends every secret back; none of it may reach the log.
    PtyPeer peer([](const QByteArray &command, const QByteArray &) -> QByteArray {
        if (command == "AT+CIMI")
            return PtyPeer::lines({"262019876543210", "OK"});
        return PtyPeer::lines({"OK"});
    });
    peer.setEcho(true);
    // Must be set before InitLog() below, so that the log starts with the switch on.
    qputenv("CM_LOG_DEBUG", "1");  // the whole dialogue
    LogCapture log;
    InitLog("tst_atengine");
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    engine.execute("AT+CPIN=\"4711\"");
    // Two secrets in one command: hiding only the first argument would let the second through.
    engine.execute("AT+CPIN=\"87654321\",\"9999\"");
    engine.execute("AT+CIMI");
    const QString all = log.lines().join(QLatin1Char('\n'));
    // Proves that the dialogue was logged at all; in an empty log the checks for absent secrets
    // below would pass without meaning anything.
    QVERIFY(all.contains(QStringLiteral("AT+CPIN=***")));
    // The last entry is never sent by the host; it comes in the modem's answer to AT+CIMI, so both
    // directions are covered.
    for (const char *secret : {"4711", "87654321", "9999", "262019876543210"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    // Cleared before the log is set up again, so that later tests do not run with the whole
    // dialogue.
    qunsetenv("CM_LOG_DEBUG");
    InitLog("tst_atengine");
}

void TestAtEngine::onlyFailuresAreLoggedWithoutTheDebugSwitch()
{
    PtyPeer peer([](const QByteArray &command, const QByteArray &) -> QByteArray {
        if (command == "AT+CPMS?")
            return PtyPeer::lines({"+CMS ERROR: 311"});
        if (command.startsWith("AT+CPIN="))
            return PtyPeer::lines({"+CME ERROR: 16"});
        return PtyPeer::lines({"+CSQ: 20,99", "OK"});
    });
    // The environment the test is started from may have the switch set.
    qunsetenv("CM_LOG_DEBUG");
    LogCapture log;
    InitLog("tst_atengine");
    CAtEngine engine;
    QVERIFY(engine.open(peer.slavePath()));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(engine.execute("AT+CSQ").result, 0);
    engine.execute("AT+CPMS?");
    engine.execute("AT+CPIN=\"4711\"");
    const QStringList lines = log.lines();
    // Three good AT+CSQ and two failures give two lines, so success leaves no trace.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).endsWith("] AT AT+CPMS? failed: +CMS ERROR: 311"), qPrintable(lines.at(0)));
    // Secrets are masked in failure lines as well. Only the end is compared; what precedes the
    // bracket is left open.
    QVERIFY2(lines.at(1).endsWith("] AT AT+CPIN=*** failed: +CME ERROR: 16"), qPrintable(lines.at(1)));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow, as the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAtEngine)
#include "tst_atengine.moc"
