// The SMS service inside the real DeviceHost over the simulated modem, driven as the SMS page
// drives it: the PC store files and the modem's own state agree at every step.
#include "DeviceHostRun.h"

#include "CDataValue.h"
#include "MessageCenter.h"
#include "records/SmsRecords.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <algorithm>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

namespace {

// A folder on a small disk of its own: a tmpfs mounted in this thread's private mount namespace,
// which the programs it starts inherit, and which goes with the process.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder) : m_path(QFile::encodeName(folder))
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
            m_error = QString::fromLocal8Bit(strerror(errno));
        else
            m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    QString error() const { return m_error; }
    // Takes every byte left; false when the disk did not fill up.
    bool fill()
    {
        QFile filler(QFile::decodeName(m_path) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(4096, 'x');
        for (int i = 0; i < 1024; ++i) {
            if (filler.write(chunk) <= 0)
                return true;
        }
        return false;
    }
    void clear() { QFile::remove(QFile::decodeName(m_path) + QStringLiteral("/filler")); }

private:
    QByteArray m_path;
    QString m_error;
    bool m_mounted = false;
};

QList<int> simIndexes(const CDataValue &modem)
{
    QList<int> out;
    const CDataValue &messages = modem.mapGet("Sms").mapGet("Messages");
    for (unsigned int i = 0; i < messages.arrayCount(); ++i)
        out << messages.arrayGet(i).mapGet("Index").asInt();
    std::sort(out.begin(), out.end());
    return out;
}

int submittedCount(const CDataValue &modem)
{
    return int(modem.mapGet("Log").mapGet("SubmittedPdus").arrayCount());
}

template<class R>
CDataValue value(const R &record)
{
    CDataValue v;
    GetDataValueFromStruct(record, v);
    return v;
}

template<class R>
R answerOf(const CDataValue &reply)
{
    R r;
    GetStructFromDataValue(DeviceHostRun::answer(reply), r);
    return r;
}

} // namespace

class TestSmsEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void pageSession();
    void killedMidBatchLosesNothing_data();
    void killedMidBatchLosesNothing();
    void killedWhileSendingKeepsText();
    void lateAnswerLosesAndDoublesNothing_data();
    void lateAnswerLosesAndDoublesNothing();
    void failedMoveOfAMessageInPartsStoresNoPart();
    void sendNeverAnsweredStallsNothing();
    void batchEndsWhenTheModemStopsAnswering_data();
    void batchEndsWhenTheModemStopsAnswering();
    void lateSendAnswerCorrectsTheRecord();
    void sendWithTheModemUnpluggedSaysWhyAndKeepsIt();
    void moveToTheSimOnAFullDiskLeavesTheSim_data();
    void moveToTheSimOnAFullDiskLeavesTheSim();
    void recoverToTheSimOnAFullDiskLeavesTheSim();
    void moveToThePcWhoseSimDeleteFails_data();
    void moveToThePcWhoseSimDeleteFails();
    void moveEndsAfterTwoLostDeletes();
    void failedMoveToTheSimLeavesTheSimsOwnCopy();
    void sentMessageOnTheSimWithTheModemGoneStaysThere_data();
    void sentMessageOnTheSimWithTheModemGoneStaysThere();
    void archiveAsTheModemFallsSilentDoublesNothing();
    void messageInPartsLeavesTheSimWhole_data();
    void messageInPartsLeavesTheSimWhole();
    void partKeptAfterALostDeleteIsDeletedAsListed_data();
    void partKeptAfterALostDeleteIsDeletedAsListed();

private:
    CDataValue table(const char *name)
    {
        CDataValue t;
        t.readFile(m_userData + QLatin1Char('/') + QLatin1String(name));
        return t;
    }
    // The SIM messages of the device list, as modem indexes.
    QList<int> listedSim(DeviceHostRun &run)
    {
        const CDataValue reply = run.call("MESSAGE_SMS_GET_LIST");
        const BLSmsGetListCnf list = answerOf<BLSmsGetListCnf>(reply);
        QList<int> out;
        for (const BLSmsListItem &item : list.lstItems)
            if (item.nStorage == 1)
                out << item.nIndex - 1000000;
        std::sort(out.begin(), out.end());
        return out;
    }
    QList<int> inboxRefs()
    {
        const CDataValue t = table("Sms_Inbox_Table.xml");
        QList<int> out;
        for (unsigned int i = 0; i < t.arrayCount(); ++i)
            out << t.arrayGet(i).mapGet("nRef").asInt();
        return out;
    }

    // A new message as the compose dialog sends it, one segment, to numbers.
    static BLSmsMessageItem newMessage(const QString &imsi, const QStringList &numbers, const QString &text)
    {
        BLSmsMessageItem send;
        send.strIMSI = imsi;
        send.nOldRef = -1;
        send.nOldStorage = 2;
        send.nRecipients = numbers.size();
        send.nSegments = 1;
        send.lstNumbers = numbers;
        send.strContent = text;
        return send;
    }

    // DeviceHost started, the SIM unlocked and the SMS service set up, as the page's start-up
    // chain leaves them.
    void startSmsSession(DeviceHostRun &run)
    {
        QVERIFY2(run.start(), qPrintable(run.errorString()));
        m_userData = run.environment().userDataPath();
        QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0);
        QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
        QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_INIT", CDataValue(1))), 0);
    }

    // Delivers one message for each text, from numbers series0000, series0001, ..., and waits
    // until each is announced.
    static void deliverAll(DeviceHostRun &run, const QString &series, const QStringList &texts)
    {
        for (int i = 0; i < texts.size(); ++i) {
            const int from = run.received().size();
            QVERIFY(run.deliverSms(series + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), texts.at(i)));
            QVERIFY(run.waitFor("MESSAGE_RPT_RECEIVE_SMS", from) >= 0);
        }
    }

    // The texts the device list and the PC inbox list hold, by storage (1 SIM, 4 PC), sorted.
    QStringList contents(DeviceHostRun &run, int storage)
    {
        const char *request = storage == 1 ? "MESSAGE_SMS_GET_LIST" : "MESSAGE_SMS_GET_PC_INBOX_LIST";
        const BLSmsGetListCnf list = answerOf<BLSmsGetListCnf>(run.call(request));
        QStringList out;
        for (const BLSmsListItem &item : list.lstItems)
            if (item.nStorage == storage)
                out << item.strContent;
        out.sort();
        return out;
    }

    QString m_userData;
};

void TestSmsEndToEnd::pageSession()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    m_userData = run.environment().userDataPath();
    QVERIFY(run.hostLog().contains(QStringLiteral("DeviceHost: loaded libSmsService.so")));

    // 1. The SIM refuses SMS commands until its PIN is given.
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);

    // 2. The scenario's SIM messages, under modem index + 1000000 (a message in parts is listed
    // under its first part).
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_INIT", CDataValue(1))), 0);
    const QList<int> initialSim = simIndexes(run.modemState());
    const QList<int> listed = listedSim(run);
    QVERIFY(listed.size() >= 3);
    QCOMPARE(listed.mid(0, 3), (QList<int>{1, 2, 3}));
    for (int index : listed)
        QVERIFY(initialSim.contains(index));

    // 3. A send to two: progress first, then the reply; two sent box entries and two PDUs.
    const int submittedBefore = submittedCount(run.modemState());
    run.watch("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR");
    const int from = run.received().size();
    const BLSmsMessageItem send = newMessage(QStringLiteral("-"), {QStringLiteral("+15550100010"), QStringLiteral("+15550100011")},
                                             QStringLiteral("See you at eight"));
    const CDataValue sendReply = run.call("MESSAGE_FROMUI_SMS_SEND", value(send));
    QCOMPARE(DeviceHostRun::code(sendReply), 0);
    const SMS_SEND_RESULT_TO_UI sent = answerOf<SMS_SEND_RESULT_TO_UI>(sendReply);
    QCOMPARE(sent.lstSent.size(), 2);
    QVERIFY(sent.lstFailed.isEmpty());
    const int progress = run.waitFor("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", from);
    const int reply = run.waitFor("MESSAGE_FROMUI_SMS_SEND", from);
    QVERIFY(progress >= 0 && reply > progress);
    const CDataValue box = table("Sms_Table.xml");
    QCOMPARE(box.arrayCount(), 2u);
    for (unsigned int i = 0; i < 2; ++i) {
        QCOMPARE(box.arrayGet(i).mapGet("BoxType").asInt(), 1);
        QCOMPARE(box.arrayGet(i).mapGet("Number").asQString(), send.lstNumbers.at(int(i)));
    }
    QCOMPARE(submittedCount(run.modemState()), submittedBefore + 2);

    // 4. With the PC as preferred storage a delivered text goes to the PC inbox file.
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_SET_PREFERRED_STORAGE", CDataValue(4))), 0);
    const int beforeDelivery = run.received().size();
    QVERIFY(run.deliverSms(QStringLiteral("+15550100009"), QStringLiteral("Stored on the PC")));
    const int at = run.waitFor("MESSAGE_RPT_RECEIVE_SMS", beforeDelivery);
    QVERIFY(at >= 0);
    BLNewSmsReport report;
    QVERIFY(GetStructFromDataValue(DeviceHostRun::answer(run.received().at(at).data), report));
    QCOMPARE(report.nStorage, 4);
    QCOMPARE(report.strContent, QStringLiteral("Stored on the PC"));
    CDataValue inbox = table("Sms_Inbox_Table.xml");
    QCOMPARE(inbox.arrayCount(), 1u);
    const int received = inbox.arrayGet(0).mapGet("nRef").asInt();
    QCOMPARE(report.nIndex, received);
    QVERIFY(!inbox.arrayGet(0).mapGet("strPDU").asQString().isEmpty());
    QCOMPARE(simIndexes(run.modemState()), initialSim);

    // 5. A SIM message to the PC and back.
    BLSmsMoveItems toPc;
    toPc.lstItems = {{1000001, false, 4}};
    CDataValue moveReply = run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(toPc));
    QCOMPARE(DeviceHostRun::code(moveReply), 0);
    BLSmsMoveResult moved = answerOf<BLSmsMoveResult>(moveReply);
    QCOMPARE(moved.lstMoved.size(), 1);
    const int onPc = moved.lstMoved.first().nNewRef;
    QCOMPARE(inboxRefs(), (QList<int>{received, onPc}));
    QList<int> expectedSim = initialSim;
    expectedSim.removeAll(1);
    QCOMPARE(simIndexes(run.modemState()), expectedSim);
    BLSmsMoveItems toSim;
    toSim.lstItems = {{onPc, false, 1}};
    moveReply = run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(toSim));
    QCOMPARE(DeviceHostRun::code(moveReply), 0);
    moved = answerOf<BLSmsMoveResult>(moveReply);
    QCOMPARE(moved.lstMoved.size(), 1);
    const int backIndex = moved.lstMoved.first().nNewRef - 1000000;
    QCOMPARE(inboxRefs(), QList<int>{received});
    expectedSim << backIndex;
    std::sort(expectedSim.begin(), expectedSim.end());
    QCOMPARE(simIndexes(run.modemState()), expectedSim);

    // 6. Archive a received SIM message, then recover it to the SIM (box code 6).
    BLArchiveReq archive;
    BLDeleteItemInfo item;
    item.nRef = 1000002;
    item.nLocation = 0;
    item.nBoxType = 0;
    archive.lstItems = {item};
    const CDataValue archiveReply = run.call("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES", value(archive));
    QCOMPARE(DeviceHostRun::code(archiveReply), 0);
    BLDeleteSmsCnf archived = answerOf<BLDeleteSmsCnf>(archiveReply);
    QCOMPARE(archived.lstSucceeded.size(), 1);
    const int archivedRef = archived.lstSucceeded.first().nNewRef;
    expectedSim.removeAll(2);
    QCOMPARE(simIndexes(run.modemState()), expectedSim);
    QCOMPARE(inboxRefs(), (QList<int>{received, archivedRef}));

    BLDeleteSmsReq recover;
    BLDeleteItemInfo back;
    back.nRef = archivedRef;
    back.nLocation = 3;
    back.nBoxType = 6;
    back.blArchived = true;
    recover.blFromArchiveBox = true;
    recover.lstItems = {back};
    const CDataValue recoverReply = run.call("MESSAGE_FROMUI_SMS_RECVER_MESSAGES", value(recover));
    QCOMPARE(DeviceHostRun::code(recoverReply), 0);
    const BLDeleteSmsCnf recovered = answerOf<BLDeleteSmsCnf>(recoverReply);
    QCOMPARE(recovered.lstSucceeded.size(), 1);
    QCOMPARE(recovered.lstSucceeded.first().nLocation, 3);
    const int recoveredIndex = recovered.lstSucceeded.first().nNewRef - 1000000;
    QVERIFY(!expectedSim.contains(recoveredIndex));
    expectedSim << recoveredIndex;
    std::sort(expectedSim.begin(), expectedSim.end());
    QCOMPARE(simIndexes(run.modemState()), expectedSim);
    QCOMPARE(inboxRefs(), QList<int>{received});

    // 7. The PC message deleted for good.
    BLDeleteSmsReq remove;
    BLDeleteItemInfo pc;
    pc.nRef = received;
    pc.nLocation = 3;
    remove.blFromDeletedBox = true;
    remove.lstItems = {pc};
    const CDataValue deleteReply = run.call("MESSAGE_FROMUI_SMS_DELETE_PC", value(remove));
    QCOMPARE(DeviceHostRun::code(deleteReply), 0);
    QCOMPARE(answerOf<BLDeleteSmsCnf>(deleteReply).lstSucceeded.size(), 1);
    QVERIFY(inboxRefs().isEmpty());

    // The service's view, its files and the modem agree.
    const CDataValue modem = run.modemState();
    QCOMPARE(simIndexes(modem), expectedSim);
    const QList<int> listedAtEnd = listedSim(run);
    QCOMPARE(listedAtEnd.size(), listed.size());
    for (int index : listedAtEnd)
        QVERIFY(expectedSim.contains(index));
    QCOMPARE(table("Sms_Table.xml").arrayCount(), 2u);
    QCOMPARE(submittedCount(modem), submittedBefore + 2);
}

void TestSmsEndToEnd::killedMidBatchLosesNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("delete") << QByteArray("MESSAGE_FROMUI_SMS_DELETE_PC");
    QTest::newRow("move to the PC") << QByteArray("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES");
}

// DeviceHost killed while a batch takes the received SIM messages to the PC, each SIM delete slowed
// down: every message is still on the SIM or in the PC inbox file, and a deleted one in the
// Deleted box.
void TestSmsEndToEnd::killedMidBatchLosesNothing()
{
    QFETCH(QByteArray, request);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    QStringList texts;
    for (int i = 0; i < 8; ++i)
        texts << QStringLiteral("message %1").arg(i);
    deliverAll(run, QStringLiteral("+1555010"), texts);
    if (QTest::currentTestFailed())
        return;

    const BLSmsGetListCnf list = answerOf<BLSmsGetListCnf>(run.call("MESSAGE_SMS_GET_LIST"));
    BLDeleteSmsReq remove;
    BLSmsMoveItems move;
    for (const BLSmsListItem &item : list.lstItems) {
        if (item.nStorage != 1 || item.nStatus > 1)
            continue;  // received SIM messages only
        BLDeleteItemInfo info;
        info.nRef = item.nIndex;
        info.nLocation = 1;
        info.nBoxType = 0;
        remove.lstItems.append(info);
        move.lstItems.append({item.nIndex, false, 4});
    }
    QVERIFY(remove.lstItems.size() >= 10);
    const QList<int> simBefore = simIndexes(run.modemState());
    QCOMPARE(table("Sms_Inbox_Table.xml").arrayCount(), 0u);

    QVERIFY(run.addFault(QStringLiteral("\\+CMGD delay 3000")));
    run.watch(request.constData());
    const int from = run.received().size();
    const CDataValue data = request.startsWith("MESSAGE_FROMUI_SMS_DELETE") ? value(remove) : value(move);
    MessageCenter::defaultCenter()->postDeviceMessage(request.constData(), &data);
    // Killed once a few messages have left the SIM, long before the batch ends.
    QElapsedTimer waited;
    waited.start();
    while (simIndexes(run.modemState()).size() > simBefore.size() - 3 && waited.elapsed() < 60000)
        QTest::qWait(50);
    QCOMPARE(::kill(pid_t(run.hostPid()), SIGKILL), 0);
    QTest::qWait(200);
    // No answer but the link's own "not delivered" for a DeviceHost that is gone.
    const int answered = run.waitFor(request.constData(), from, 0);
    QVERIFY(answered < 0 || DeviceHostRun::code(run.received().at(answered).data) == 2001);

    const QList<int> simAfter = simIndexes(run.modemState());
    const CDataValue inbox = table("Sms_Inbox_Table.xml");
    QVERIFY(simAfter.size() < simBefore.size());
    QVERIFY(simAfter.size() > simBefore.size() - int(remove.lstItems.size()));
    QCOMPARE(simAfter.size() + int(inbox.arrayCount()), simBefore.size());
    if (request.startsWith("MESSAGE_FROMUI_SMS_DELETE")) {
        // At most the message in hand when DeviceHost died lacks its mark.
        int deleted = 0;
        for (unsigned int i = 0; i < inbox.arrayCount(); ++i)
            deleted += inbox.arrayGet(i).mapGet("blRecycle").asBool() ? 1 : 0;
        QVERIFY2(deleted >= int(inbox.arrayCount()) - 1, qPrintable(QString::number(deleted)));
    }
}

// DeviceHost killed while the modem holds back its answer to a send: the text is in the box file
// as unsent, and the restarted DeviceHost lists it where the SMS page shows unsent messages.
void TestSmsEndToEnd::killedWhileSendingKeepsText()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    options.debugLog = true;  // the AT trace tells when the send is on the line
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QString imsi = run.modemState().mapGet("Identity").mapGet("Imsi").asQString();
    QVERIFY(!imsi.isEmpty());

    // No prompt comes: DeviceHost waits in the send until it is killed.
    QVERIFY(run.addFault(QStringLiteral("^\\+CMGS silence times 1")));
    const BLSmsMessageItem send = newMessage(imsi, {QStringLiteral("+15550100012")}, QStringLiteral("Running late, start without me"));
    run.watch("MESSAGE_FROMUI_SMS_SEND");
    const int from = run.received().size();
    const CDataValue data = value(send);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &data);
    QElapsedTimer waited;
    waited.start();
    while (!run.hostLog().contains(QStringLiteral("AT > AT+CMGS=")) && waited.elapsed() < 30000)
        QTest::qWait(20);
    QCOMPARE(::kill(pid_t(run.hostPid()), SIGKILL), 0);
    // The link's own "not delivered" is all the page gets.
    const int answered = run.waitFor("MESSAGE_FROMUI_SMS_SEND", from, 5000);
    QVERIFY(answered >= 0);
    QCOMPARE(DeviceHostRun::code(run.received().at(answered).data), 2001);
    QCOMPARE(submittedCount(run.modemState()), 0);

    const CDataValue box = table("Sms_Table.xml");
    QCOMPARE(box.arrayCount(), 1u);
    const CDataValue &kept = box.arrayGet(0);
    QCOMPARE(kept.mapGet("BoxType").asInt(), 2);
    QCOMPARE(kept.mapGet("Number").asQString(), send.lstNumbers.first());
    QCOMPARE(kept.mapGet("Content").asQString(), send.strContent);

    // The SMS page's list after the start-up chain: every PC box of the SIM.
    QVERIFY2(run.restartHost(), qPrintable(run.errorString()));
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_INIT", CDataValue(1))), 0);
    const CDataValue reply = run.call("MESSAGE_FROMUI_SMS_GET_PC_LIST", value(BLSmsGetPcListInfo{imsi, 9}));
    QCOMPARE(DeviceHostRun::code(reply), 0);
    const CDataValue listed = DeviceHostRun::answer(reply);
    QCOMPARE(listed.arrayCount(), 1u);
    QCOMPARE(listed.arrayGet(0).mapGet("nRef").asInt(), kept.mapGet("nRef").asInt());
    QCOMPARE(listed.arrayGet(0).mapGet("BoxType").asInt(), 2);
    QCOMPARE(listed.arrayGet(0).mapGet("Content").asQString(), send.strContent);
}

void TestSmsEndToEnd::lateAnswerLosesAndDoublesNothing_data()
{
    // A move of four messages while the modem answers one change later than its time-out.
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("fault");
    QTest::newRow("+CMGW, to the SIM") << 1 << QStringLiteral("\\+CMGW delay 65000 times 1");
    QTest::newRow("+CMGD, to the PC") << 4 << QStringLiteral("\\+CMGD delay 8000 times 1");
}

void TestSmsEndToEnd::lateAnswerLosesAndDoublesNothing()
{
    QFETCH(int, target);
    QFETCH(QString, fault);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const int source = target == 1 ? 4 : 1;
    const QStringList simBefore = contents(run, 1);
    // Four messages where the move starts from.
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_SET_PREFERRED_STORAGE", CDataValue(source))), 0);
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << QStringLiteral("late answer %1").arg(i);
    deliverAll(run, QStringLiteral("+1555012"), texts);
    if (QTest::currentTestFailed())
        return;
    BLSmsMoveItems move;
    const char *listRequest = source == 1 ? "MESSAGE_SMS_GET_LIST" : "MESSAGE_SMS_GET_PC_INBOX_LIST";
    for (const BLSmsListItem &item : answerOf<BLSmsGetListCnf>(run.call(listRequest)).lstItems)
        if (item.nStorage == source && texts.contains(item.strContent))
            move.lstItems.append({item.nIndex, false, target});
    QCOMPARE(move.lstItems.size(), 4);

    QVERIFY(run.addFault(fault));
    const CDataValue reply = run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move));
    QCOMPARE(DeviceHostRun::code(reply), 0);
    const BLSmsMoveResult moved = answerOf<BLSmsMoveResult>(reply);

    // SIM + PC = every message, each once; and what the reply says is what happened.
    QStringList onSim = contents(run, 1);
    for (const QString &text : simBefore)
        onSim.removeOne(text);
    const QStringList onPc = contents(run, 4);
    QStringList all = onSim + onPc;
    all.sort();
    QCOMPARE(all, texts);
    QCOMPARE(target == 1 ? onSim.size() : onPc.size(), int(moved.lstMoved.size()));
    QCOMPARE(int(moved.lstMoved.size()), 4);
}

// The shipped message in two parts (SIM indexes 5 and 6) whose second part cannot be read: the move
// fails with both parts on the SIM and no part in the PC inbox file, then or after a restart; a
// later good move brings the whole message once.
void TestSmsEndToEnd::failedMoveOfAMessageInPartsStoresNoPart()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QList<int> simBefore = simIndexes(run.modemState());
    QVERIFY(simBefore.contains(5) && simBefore.contains(6));
    const QList<int> listed = listedSim(run);
    QString text;
    for (const BLSmsListItem &item : answerOf<BLSmsGetListCnf>(run.call("MESSAGE_SMS_GET_LIST")).lstItems)
        if (item.nIndex == 1000005)
            text = item.strContent;
    QVERIFY(text.size() > 153);

    QVERIFY(run.addFault(QStringLiteral("\\+CMGR=6 cms 500 times 1")));
    BLSmsMoveItems move;
    move.lstItems = {{1000005, false, 4}};
    BLSmsMoveResult moved = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move)));
    QVERIFY(moved.lstMoved.isEmpty());
    QCOMPARE(moved.lstFailed, QList<int>{1000005});
    QCOMPARE(simIndexes(run.modemState()), simBefore);
    QVERIFY(inboxRefs().isEmpty());
    QVERIFY(contents(run, 4).isEmpty());
    QCOMPARE(::kill(pid_t(run.hostPid()), SIGTERM), 0);
    QVERIFY2(run.restartHost(), qPrintable(run.errorString()));
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_INIT", CDataValue(1))), 0);
    QVERIFY(contents(run, 4).isEmpty());
    QCOMPARE(listedSim(run), listed);  // as the page lists before it moves

    moved = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move)));
    QCOMPARE(moved.lstMoved.size(), 1);
    QCOMPARE(inboxRefs().size(), 2);
    QCOMPARE(contents(run, 4), QStringList{text});
    QVERIFY(!simIndexes(run.modemState()).contains(5));
    QVERIFY(!simIndexes(run.modemState()).contains(6));
}

// The modem swallows a send, and with it the first probe after DeviceHost's ESC: the requests
// after it are served with the modem's data, not refused for an answer that never comes.
void TestSmsEndToEnd::sendNeverAnsweredStallsNothing()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QList<int> onSim = listedSim(run);
    QVERIFY(!onSim.isEmpty());
    QVERIFY(run.addFault(QStringLiteral("^\\+CMGS silence times 1")));
    const BLSmsMessageItem send = newMessage(run.modemState().mapGet("Identity").mapGet("Imsi").asQString(),
                                             {QStringLiteral("+15550100013")}, QStringLiteral("Anyone there?"));
    const CDataValue sendReply = run.call("MESSAGE_FROMUI_SMS_SEND", value(send));
    QCOMPARE(DeviceHostRun::code(sendReply), 0);
    const SMS_SEND_RESULT_TO_UI sent = answerOf<SMS_SEND_RESULT_TO_UI>(sendReply);
    QCOMPARE(sent.lstFailed.size(), 1);
    QCOMPARE(submittedCount(run.modemState()), 0);

    // Each request within a few probe intervals, with what the modem holds.
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(listedSim(run), onSim);
        const CDataValue network = run.call("MESSAGE_NETWORK_GET_INFO", CDataValue(), nullptr, 10000);
        QCOMPARE(DeviceHostRun::code(network), 0);
    }
    // And a send goes out again.
    const SMS_SEND_RESULT_TO_UI again = answerOf<SMS_SEND_RESULT_TO_UI>(run.call("MESSAGE_FROMUI_SMS_SEND", value(send)));
    QCOMPARE(again.lstSent.size(), 1);
    QCOMPARE(submittedCount(run.modemState()), 1);
}

void TestSmsEndToEnd::batchEndsWhenTheModemStopsAnswering_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("moved");
    // Neither the writes nor the probes are answered: the first item waits its time-out and the
    // catch-up, the rest end at once.
    QTest::newRow("modem silent") << QStringLiteral("\\+CMGW|\\+CMEE silence") << 0;
    // One write is lost, and with it the first probe after the ESC: the rest go on.
    QTest::newRow("one write lost") << QStringLiteral("\\+CMGW silence times 1") << 5;
    // The modem answers the probes but never a write: two writes wait their time-out, the rest
    // end at once.
    QTest::newRow("writes never answered") << QStringLiteral("\\+CMGW silence") << 0;
}

// A move to the SIM whose modem stops answering ends within one write's time-out and one
// catch-up wait, not one per item, with the reason; every message is kept once; and the modem is
// served again once it answers.
void TestSmsEndToEnd::batchEndsWhenTheModemStopsAnswering()
{
    QFETCH(QString, fault);
    QFETCH(int, moved);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QStringList simBefore = contents(run, 1);
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_SET_PREFERRED_STORAGE", CDataValue(4))), 0);
    QStringList texts;
    for (int i = 0; i < 6; ++i)
        texts << QStringLiteral("silent modem %1").arg(i);
    deliverAll(run, QStringLiteral("+1555013"), texts);
    if (QTest::currentTestFailed())
        return;
    BLSmsMoveItems move;
    for (const BLSmsListItem &item : answerOf<BLSmsGetListCnf>(run.call("MESSAGE_SMS_GET_PC_INBOX_LIST")).lstItems)
        if (texts.contains(item.strContent))
            move.lstItems.append({item.nIndex, false, 1});
    QCOMPARE(move.lstItems.size(), 6);

    QVERIFY(run.addFault(fault));
    // 6 s each at the run's time scale.
    const CDataValue reply = run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move), nullptr, 24000);
    QVERIFY(!reply.isNull());
    const BLSmsMoveResult result = answerOf<BLSmsMoveResult>(reply);
    QCOMPARE(result.lstMoved.size(), moved);
    QCOMPARE(result.lstFailed.size(), 6 - moved);
    QCOMPARE(result.strDeviceError, QStringLiteral("the modem did not answer in time"));

    QVERIFY(run.clearFaults());
    QStringList onSim;
    // Served again after the next probe.
    QTRY_VERIFY_WITH_TIMEOUT((onSim = contents(run, 1)).size() >= simBefore.size(), 10000);
    for (const QString &text : simBefore)
        onSim.removeOne(text);
    QStringList all = onSim + contents(run, 4);
    all.sort();
    QCOMPARE(all, texts);
    QCOMPARE(onSim.size(), moved);
}

// The modem takes the message but answers after the send's time-out and the catch-up wait: the
// send is told failed for want of an answer, then the late answer makes its record sent and
// tells the page.
void TestSmsEndToEnd::lateSendAnswerCorrectsTheRecord()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    run.watch("MESSAGE_RPT_SMS_SENT_LATE");
    // 10 s at the run's time scale: past the 6 s time-out and the catch-up wait after it.
    QVERIFY(run.addFault(QStringLiteral("^\\+CMGS delay 100000 times 1")));
    const BLSmsMessageItem send = newMessage(run.modemState().mapGet("Identity").mapGet("Imsi").asQString(),
                                             {QStringLiteral("+15550100014")}, QStringLiteral("Slow but sure"));
    const int from = run.received().size();
    const SMS_SEND_RESULT_TO_UI result = answerOf<SMS_SEND_RESULT_TO_UI>(run.call("MESSAGE_FROMUI_SMS_SEND", value(send)));
    QCOMPARE(result.lstFailed.size(), 1);
    QCOMPARE(result.strDeviceError, QStringLiteral("the modem did not answer in time"));
    QCOMPARE(table("Sms_Table.xml").arrayGet(0).mapGet("BoxType").asInt(), 2);

    const int at = run.waitFor("MESSAGE_RPT_SMS_SENT_LATE", from);
    QVERIFY(at >= 0);
    SMS_SEND_RESULT_TO_UI late;
    GetStructFromDataValue(DeviceHostRun::answer(run.received().at(at).data), late);
    QCOMPARE(late.lstSent.size(), 1);
    QCOMPARE(late.lstSent.first().nRef, result.lstFailed.first().nRef);
    const CDataValue box = table("Sms_Table.xml");
    QCOMPARE(box.arrayCount(), 1u);
    QCOMPARE(box.arrayGet(0).mapGet("BoxType").asInt(), 1);
    QCOMPARE(submittedCount(run.modemState()), 1);
    QVERIFY(!listedSim(run).isEmpty());
}

// With the modem unplugged a send fails with its reason, and the failed message and a draft
// saved meanwhile are listed under no SIM, as the page asks for them then.
void TestSmsEndToEnd::sendWithTheModemUnpluggedSaysWhyAndKeepsIt()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.modem(QStringLiteral("unplug")), QStringLiteral("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_PIN_CHECK_STATE")), 3, 10000);

    const BLSmsMessageItem send = newMessage(QString(), {QStringLiteral("+15550100015")}, QStringLiteral("Sent with no modem"));
    const SMS_SEND_RESULT_TO_UI result = answerOf<SMS_SEND_RESULT_TO_UI>(run.call("MESSAGE_FROMUI_SMS_SEND", value(send)));
    QCOMPARE(result.lstFailed.size(), 1);
    QCOMPARE(result.strDeviceError, QStringLiteral("the modem is gone"));
    SmsMesageSaveItem draft;
    draft.nOldRef = -1;
    draft.lstNumbers = QStringList{QStringLiteral("+15550100016")};
    draft.strContent = QStringLiteral("Draft with no modem");
    QVERIFY(!run.call("MESSAGE_FROMUI_SMS_SAVE", value(draft)).isNull());

    const CDataValue listed = DeviceHostRun::answer(run.call("MESSAGE_FROMUI_SMS_GET_PC_LIST", value(BLSmsGetPcListInfo{QString(), 9})));
    QStringList kept;
    for (unsigned int i = 0; i < listed.arrayCount(); ++i)
        kept << QStringLiteral("%1 %2").arg(listed.arrayGet(i).mapGet("BoxType").asInt()).arg(listed.arrayGet(i).mapGet("Content").asQString());
    kept.sort();
    QCOMPARE(kept, (QStringList{"2 Sent with no modem", "3 Draft with no modem"}));
}

void TestSmsEndToEnd::moveToTheSimOnAFullDiskLeavesTheSim_data()
{
    QTest::addColumn<bool>("outbox");
    QTest::newRow("received messages") << false;
    QTest::newRow("drafts") << true;
}

// Two PC messages moved to the SIM while the user data disk is full: told so, both failed, both
// still on the PC, and the SIM as it was, a retry too; with room again they move.
void TestSmsEndToEnd::moveToTheSimOnAFullDiskLeavesTheSim()
{
    QFETCH(bool, outbox);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    SmallDisk disk(run.environment().userDataPath());
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk here: %1").arg(disk.error())));
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QStringList texts{QStringLiteral("full disk 0"), QStringLiteral("full disk 1")};
    const char *request = outbox ? "MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES" : "MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES";
    CDataValue data;
    QList<int> refs;
    if (outbox) {
        BLSmsOutMoveItemList move;
        for (const QString &text : texts) {
            SmsMesageSaveItem draft;
            draft.nOldRef = -1;
            draft.lstNumbers = QStringList{QStringLiteral("+15550100017")};
            draft.strContent = text;
            const smsMessageSaveReturnItem saved = answerOf<smsMessageSaveReturnItem>(run.call("MESSAGE_FROMUI_SMS_SAVE", value(draft)));
            QCOMPARE(saved.lstItems.size(), 1);
            BLSmsOutMoveItem item;
            item.strNumber = draft.lstNumbers.first();
            item.strDateTime = saved.strTime;
            item.strContent = text;
            item.nTarget = 1;
            item.nRef = saved.lstItems.first().nRef;
            move.lstItems.append(item);
            refs << item.nRef;
        }
        data = value(move);
    } else {
        QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SMS_SET_PREFERRED_STORAGE", CDataValue(4))), 0);
        deliverAll(run, QStringLiteral("+1555014"), texts);
        if (QTest::currentTestFailed())
            return;
        BLSmsMoveItems move;
        for (const BLSmsListItem &item : answerOf<BLSmsGetListCnf>(run.call("MESSAGE_SMS_GET_PC_INBOX_LIST")).lstItems) {
            move.lstItems.append({item.nIndex, false, 1});
            refs << item.nIndex;
        }
        data = value(move);
    }
    QCOMPARE(refs.size(), 2);
    const char *file = outbox ? "Sms_Table.xml" : "Sms_Inbox_Table.xml";
    const QList<int> simBefore = simIndexes(run.modemState());
    QVERIFY(disk.fill());

    for (int attempt = 0; attempt < 2; ++attempt) {
        const BLSmsMoveResult result = answerOf<BLSmsMoveResult>(run.call(request, data));
        QCOMPARE(result.strError, QStringLiteral("the disk is full"));
        QVERIFY(result.lstMoved.isEmpty());
        QCOMPARE(result.lstFailed, refs);
        QCOMPARE(simIndexes(run.modemState()), simBefore);
        QCOMPARE(table(file).arrayCount(), 2u);
    }

    disk.clear();
    const BLSmsMoveResult result = answerOf<BLSmsMoveResult>(run.call(request, data));
    QCOMPARE(result.lstMoved.size(), 2);
    QCOMPARE(simIndexes(run.modemState()).size(), simBefore.size() + 2);
    QCOMPARE(table(file).arrayCount(), 0u);
}

// An archived SIM message recovered to the SIM while the disk is full: told so, still archived on
// the PC and not on the SIM; with room again it goes back.
void TestSmsEndToEnd::recoverToTheSimOnAFullDiskLeavesTheSim()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    SmallDisk disk(run.environment().userDataPath());
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk here: %1").arg(disk.error())));
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    BLArchiveReq archive;
    BLDeleteItemInfo item;
    item.nRef = 1000002;
    item.nLocation = 0;
    item.nBoxType = 0;
    archive.lstItems = {item};
    const BLDeleteSmsCnf archived = answerOf<BLDeleteSmsCnf>(run.call("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES", value(archive)));
    QCOMPARE(archived.lstSucceeded.size(), 1);
    const QList<int> simBefore = simIndexes(run.modemState());
    QVERIFY(!simBefore.contains(2));

    BLDeleteSmsReq recover;
    BLDeleteItemInfo back;
    back.nRef = archived.lstSucceeded.first().nNewRef;
    back.nLocation = 3;
    back.nBoxType = 6;
    back.blArchived = true;
    recover.blFromArchiveBox = true;
    recover.lstItems = {back};
    QVERIFY(disk.fill());
    const BLDeleteSmsCnf refused = answerOf<BLDeleteSmsCnf>(run.call("MESSAGE_FROMUI_SMS_RECVER_MESSAGES", value(recover)));
    QCOMPARE(refused.strError, QStringLiteral("the disk is full"));
    QVERIFY(refused.lstSucceeded.isEmpty());
    QCOMPARE(refused.lstFailed.size(), 1);
    QCOMPARE(simIndexes(run.modemState()), simBefore);
    QCOMPARE(inboxRefs(), QList<int>{back.nRef});

    disk.clear();
    const BLDeleteSmsCnf recovered = answerOf<BLDeleteSmsCnf>(run.call("MESSAGE_FROMUI_SMS_RECVER_MESSAGES", value(recover)));
    QCOMPARE(recovered.lstSucceeded.size(), 1);
    QCOMPARE(simIndexes(run.modemState()).size(), simBefore.size() + 1);
    QVERIFY(inboxRefs().isEmpty());
}

void TestSmsEndToEnd::moveToThePcWhoseSimDeleteFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("moved");
    QTest::newRow("delete refused") << QStringLiteral("\\+CMGD refuse cms 500 times 1") << false;
    QTest::newRow("delete done, answered with an error") << QStringLiteral("\\+CMGD error times 1") << true;
}

// A SIM message moved to the PC whose SIM delete fails: what the SIM holds afterwards decides. Still
// there, the move failed with the modem's reason and the PC copy is gone again; gone, it moved.
void TestSmsEndToEnd::moveToThePcWhoseSimDeleteFails()
{
    QFETCH(QString, fault);
    QFETCH(bool, moved);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QList<int> simBefore = simIndexes(run.modemState());
    QVERIFY(simBefore.contains(1));
    QVERIFY(run.addFault(fault));
    BLSmsMoveItems move;
    move.lstItems = {{1000001, false, 4}};
    const CDataValue reply = run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move));
    const BLSmsMoveResult result = answerOf<BLSmsMoveResult>(reply);
    QList<int> simAfter = simBefore;
    if (moved) {
        simAfter.removeAll(1);
        QCOMPARE(result.lstMoved.size(), 1);
        QCOMPARE(inboxRefs(), QList<int>{result.lstMoved.first().nNewRef});
    } else {
        QVERIFY(result.lstMoved.isEmpty());
        QCOMPARE(result.lstFailed, QList<int>{1000001});
        QCOMPARE(result.strDeviceError, QStringLiteral("the modem refused for an unknown reason (message error 500)"));
        QVERIFY(inboxRefs().isEmpty());
        QVERIFY(contents(run, 4).isEmpty());
    }
    QCOMPARE(simIndexes(run.modemState()), simAfter);
    QCOMPARE(listedSim(run).contains(1), !moved);  // as the page lists it
}

// A move of seven SIM messages to the PC whose deletes the modem never answers: two lost answers in a
// row end the batch, the read-back deciding the two sent, and the rest stay on the SIM, told why.
void TestSmsEndToEnd::moveEndsAfterTwoLostDeletes()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    QStringList texts;
    for (int i = 0; i < 7; ++i)
        texts << QStringLiteral("lost delete %1").arg(i);
    const QStringList simBefore = contents(run, 1);
    deliverAll(run, QStringLiteral("+1555015"), texts);
    if (QTest::currentTestFailed())
        return;
    BLSmsMoveItems move;
    for (const BLSmsListItem &item : answerOf<BLSmsGetListCnf>(run.call("MESSAGE_SMS_GET_LIST")).lstItems)
        if (item.nStorage == 1 && texts.contains(item.strContent))
            move.lstItems.append({item.nIndex, false, 4});
    QCOMPARE(move.lstItems.size(), 7);

    QVERIFY(run.addFault(QStringLiteral("\\+CMGD silence")));
    const BLSmsMoveResult result = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move)));
    QCOMPARE(result.lstMoved.size(), 2);
    QCOMPARE(result.lstFailed.size(), 5);
    QCOMPARE(result.strDeviceError, QStringLiteral("the modem did not answer in time"));

    QVERIFY(run.clearFaults());
    QStringList onSim;
    QTRY_VERIFY_WITH_TIMEOUT((onSim = contents(run, 1)).size() >= simBefore.size(), 10000);
    for (const QString &text : simBefore)
        onSim.removeOne(text);
    const QStringList onPc = contents(run, 4);
    QCOMPARE(onPc.size(), 2);
    QCOMPARE(onSim.size(), 5);
    QStringList all = onSim + onPc;
    all.sort();
    QCOMPARE(all, texts);
}

// A message in parts copied to the PC, whose copy then goes back to the SIM while the disk is full:
// told so, and the SIM keeps what it held, its own copy of the message too.
void TestSmsEndToEnd::failedMoveToTheSimLeavesTheSimsOwnCopy()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    SmallDisk disk(run.environment().userDataPath());
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk here: %1").arg(disk.error())));
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(listedSim(run).contains(5));  // as the page lists before it copies
    BLSmsMoveItems copy;
    copy.lstItems = {{1000005, true, 4}};
    const BLSmsMoveResult copied = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(copy)));
    QCOMPARE(copied.lstMoved.size(), 1);
    const QList<int> simBefore = simIndexes(run.modemState());
    QVERIFY(simBefore.contains(5) && simBefore.contains(6));

    QVERIFY(disk.fill());
    BLSmsMoveItems move;
    move.lstItems = {{copied.lstMoved.first().nNewRef, false, 1}};
    const BLSmsMoveResult result = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move)));
    QCOMPARE(result.strError, QStringLiteral("the disk is full"));
    QCOMPARE(result.lstFailed, QList<int>{copied.lstMoved.first().nNewRef});
    QCOMPARE(simIndexes(run.modemState()), simBefore);
    QCOMPARE(inboxRefs().size(), 2);
}

void TestSmsEndToEnd::sentMessageOnTheSimWithTheModemGoneStaysThere_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("move to the PC") << QByteArray("MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES");
    QTest::newRow("archive") << QByteArray("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES");
    QTest::newRow("delete") << QByteArray("MESSAGE_FROMUI_SMS_DELETE_PC");
}

// A sent message on the SIM moved, archived or deleted (to the PC's deleted box) while the modem is
// gone: failed with that reason, tried twice, and no copy of it on the PC, where it never went.
void TestSmsEndToEnd::sentMessageOnTheSimWithTheModemGoneStaysThere()
{
    QFETCH(QByteArray, request);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(listedSim(run).contains(3));
    QCOMPARE(run.modem(QStringLiteral("unplug")), QStringLiteral("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_PIN_CHECK_STATE")), 3, 10000);

    const bool move = request == "MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES";
    CDataValue data;
    if (move) {
        BLSmsOutMoveItemList items;
        BLSmsOutMoveItem item;
        item.strNumber = QStringLiteral("+15550100003");
        item.strContent = QStringLiteral("Yes, at noon.");
        item.nTarget = 4;
        item.blSent = true;
        item.nRef = 1000003;
        items.lstItems = {item};
        data = value(items);
    } else {
        BLDeleteItemInfo item;
        item.nRef = 1000003;
        item.nLocation = 0;
        item.nBoxType = 1;
        item.strNumber = QStringLiteral("+15550100003");
        item.strContent = QStringLiteral("Yes, at noon.");
        item.blSent = true;
        BLDeleteSmsReq items;
        items.lstItems = {item};
        data = value(items);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CDataValue reply = run.call(request.constData(), data);
        if (move) {
            const BLSmsMoveResult result = answerOf<BLSmsMoveResult>(reply);
            QCOMPARE(result.lstFailed, QList<int>{1000003});
            QCOMPARE(result.strDeviceError, QStringLiteral("the modem is gone"));
        } else {
            const BLDeleteSmsCnf result = answerOf<BLDeleteSmsCnf>(reply);
            QCOMPARE(result.lstFailed.size(), 1);
            QCOMPARE(result.strDeviceError, QStringLiteral("the modem is gone"));
        }
        QCOMPARE(table("Sms_Table.xml").arrayCount(), 0u);
    }
}

// An archive of a received and a sent SIM message while the modem falls silent after the first
// delete: the first is decided in doubt and kept on the PC, so it is archived, the second, whose
// delete never reached the modem, stays on the SIM only.
void TestSmsEndToEnd::archiveAsTheModemFallsSilentDoublesNothing()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(listedSim(run).contains(3));
    BLDeleteItemInfo received;
    received.nRef = 1000001;
    received.nLocation = 0;
    received.nBoxType = 0;
    BLDeleteItemInfo sent;
    sent.nRef = 1000003;
    sent.nLocation = 0;
    sent.nBoxType = 1;
    sent.strNumber = QStringLiteral("+15550100003");
    sent.strContent = QStringLiteral("Yes, at noon.");
    sent.blSent = true;
    BLArchiveReq archive;
    archive.lstItems = {received, sent};
    QVERIFY(run.addFault(QStringLiteral("^\\+CMGD=1$ silence times 1")));
    QVERIFY(run.addFault(QStringLiteral("^\\+CMEE\\? silence")));
    const BLDeleteSmsCnf result = answerOf<BLDeleteSmsCnf>(run.call("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES", value(archive)));
    QCOMPARE(result.lstSucceeded.size(), 1);
    QCOMPARE(result.lstSucceeded.first().nOldRef, 1000001);
    QCOMPARE(result.lstFailed.size(), 1);
    QCOMPARE(result.lstFailed.first().nRef, 1000003);
    QCOMPARE(result.strDeviceError, QStringLiteral("the modem did not answer in time"));

    QVERIFY(run.clearFaults());
    QTRY_VERIFY_WITH_TIMEOUT(!contents(run, 1).isEmpty(), 10000);
    const QList<int> sim = simIndexes(run.modemState());
    QVERIFY(!sim.contains(1));
    QCOMPARE(inboxRefs().size(), 1);  // the one the modem deleted unheard
    QVERIFY(sim.contains(3));
    QCOMPARE(table("Sms_Table.xml").arrayCount(), 0u);
}

namespace {

const int kSimBase = 1000000;  // SIM messages' references in the lists

// A GSM text of the given parts (153 characters each, the last one 42), told apart by its word.
QString textInParts(const QString &word, int parts)
{
    QString text = word;
    for (int i = 0; text.size() < 153 * (parts - 1) + 42; ++i)
        text += QStringLiteral(" w%1").arg(i);
    return text.left(153 * (parts - 1) + 42);
}

} // namespace

void TestSmsEndToEnd::messageInPartsLeavesTheSimWhole_data()
{
    QTest::addColumn<QString>("request");  // "move", "archive", "delete" a received message; "sent" moved back
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("failing");      // the part whose delete fails
    QTest::addColumn<QString>("answer");   // how it fails (a modemsim fault)
    QTest::addColumn<int>("outcome");      // 0 stays on the SIM, 1 moves whole, 2 moves with the part kept

    const QString refusedOnce = QStringLiteral("refuse cms 500 times 1");
    const QString refused = QStringLiteral("refuse cms 500");
    QTest::newRow("move, 2 parts, the first refused") << "move" << 2 << 1 << refusedOnce << 0;
    QTest::newRow("move, 2 parts, the last refused once") << "move" << 2 << 2 << refusedOnce << 1;
    QTest::newRow("move, 2 parts, the last refused always") << "move" << 2 << 2 << refused << 2;
    QTest::newRow("move, 2 parts, the last lost") << "move" << 2 << 2 << "silence times 1" << 1;
    QTest::newRow("move, 2 parts, the last done, a bare error") << "move" << 2 << 2 << "error times 1" << 1;
    QTest::newRow("move, 3 parts, the first refused always") << "move" << 3 << 1 << refused << 0;
    QTest::newRow("move, 3 parts, the middle refused once") << "move" << 3 << 2 << refusedOnce << 1;
    QTest::newRow("move, 3 parts, the middle refused always") << "move" << 3 << 2 << refused << 2;
    QTest::newRow("move, 3 parts, the last refused always") << "move" << 3 << 3 << refused << 2;
    QTest::newRow("archive, 2 parts, the last refused always") << "archive" << 2 << 2 << refused << 2;
    QTest::newRow("delete, 3 parts, the middle refused always") << "delete" << 3 << 2 << refused << 2;
    QTest::newRow("sent, 3 parts, the first refused") << "sent" << 3 << 1 << refused << 0;
    QTest::newRow("sent, 3 parts, the middle refused always") << "sent" << 3 << 2 << refused << 2;
}

// A message in parts taken off the SIM, with a short one behind it in the same request, whose
// delete of one part fails: it moves or stays as one. Refused before any part left, it stays on the
// SIM only, told failed; after, the refused delete is asked again, and a part the SIM still keeps is
// told with the reason and listed as what it is, while the PC holds the message whole. A lost answer
// or a bare error on a delete the modem did carry out moves it whole.
void TestSmsEndToEnd::messageInPartsLeavesTheSimWhole()
{
    QFETCH(QString, request);
    QFETCH(int, parts);
    QFETCH(int, failing);
    QFETCH(QString, answer);
    QFETCH(int, outcome);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QString text = textInParts(QStringLiteral("parted"), parts);
    const QString number = QStringLiteral("+15550177001");
    const QString shortText = QStringLiteral("behind it");
    const QList<int> simBefore = simIndexes(run.modemState());
    const bool sent = request == QLatin1String("sent");
    int reference = 0;
    if (sent) {
        // A sent message on the SIM, written there from the PC.
        SmsMesageSaveItem draft;
        draft.nOldRef = -1;
        draft.lstNumbers = QStringList{number};
        draft.strContent = text;
        const smsMessageSaveReturnItem saved = answerOf<smsMessageSaveReturnItem>(
            run.call("MESSAGE_FROMUI_SMS_SAVE", value(draft)));
        QCOMPARE(saved.lstItems.size(), 1);
        BLSmsOutMoveItemList toSim;
        toSim.lstItems = {{number, QStringLiteral("2026/12/25 10:00:00"), text, 1, true, false,
                           saved.lstItems.first().nRef, false}};
        const BLSmsMoveResult written = answerOf<BLSmsMoveResult>(
            run.call("MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES", value(toSim)));
        QCOMPARE(written.lstMoved.size(), 1);
        reference = written.lstMoved.first().nNewRef;
    } else {
        QVERIFY(run.deliverSms(number, text));
        QVERIFY(run.deliverSms(QStringLiteral("+15550177002"), shortText));
        // Listed as the page lists before it acts: the message whole under its first part.
        QTRY_VERIFY_WITH_TIMEOUT(contents(run, 1).contains(text) && contents(run, 1).contains(shortText), 20000);
    }
    QList<int> indexes = simIndexes(run.modemState());
    for (int index : simBefore)
        indexes.removeOne(index);
    QCOMPARE(indexes.size(), parts + (sent ? 0 : 1));
    const QList<int> messageParts = indexes.mid(0, parts);
    int shortReference = 0;
    for (const BLSmsListItem &item : answerOf<BLSmsGetListCnf>(run.call("MESSAGE_SMS_GET_LIST")).lstItems) {
        if (item.nStorage == 1 && item.strContent == text)
            reference = item.nIndex;
        if (item.nStorage == 1 && item.strContent == shortText)
            shortReference = item.nIndex;
    }
    QCOMPARE(reference, kSimBase + messageParts.first());

    const int failingIndex = messageParts.at(failing - 1);
    QVERIFY(run.addFault(QStringLiteral("^\\+CMGD=%1$ %2").arg(failingIndex).arg(answer)));
    int moved = 0;
    QStringList failed;
    QVector<BLSmsListItem> left;
    QString deviceError, leftReason;
    if (request == QLatin1String("move")) {
        BLSmsMoveItems move;
        move.lstItems = {{reference, false, 4}, {shortReference, false, 4}};
        const BLSmsMoveResult r = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move)));
        moved = r.lstMoved.size();
        for (int ref : r.lstFailed)
            failed << QString::number(ref);
        left = r.lstLeftOnSim;
        deviceError = r.strDeviceError;
        leftReason = r.strLeftReason;
    } else if (request == QLatin1String("archive") || request == QLatin1String("delete")) {
        // Both take the message over into a PC box first.
        BLDeleteSmsReq items;
        for (int ref : {reference, shortReference}) {
            BLDeleteItemInfo item;
            item.nRef = ref;
            items.lstItems.append(item);
        }
        const bool archive = request == QLatin1String("archive");
        const CDataValue data = archive ? value(BLArchiveReq{items.lstItems}) : value(items);
        const BLDeleteSmsCnf r = answerOf<BLDeleteSmsCnf>(
            run.call(archive ? "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES" : "MESSAGE_FROMUI_SMS_DELETE_PC", data));
        moved = r.lstSucceeded.size();
        for (const BLDeleteFailureItem &item : r.lstFailed)
            failed << QString::number(item.nRef);
        left = r.lstLeftOnSim;
        deviceError = r.strDeviceError;
        leftReason = r.strLeftReason;
    } else {
        BLSmsOutMoveItemList back;
        back.lstItems = {{number, QStringLiteral("2026/12/25 10:00:00"), text, 4, true, false, reference, false}};
        const BLSmsMoveResult r = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES", value(back)));
        moved = r.lstMoved.size();
        for (int ref : r.lstFailed)
            failed << QString::number(ref);
        left = r.lstLeftOnSim;
        deviceError = r.strDeviceError;
        leftReason = r.strLeftReason;
    }
    const int others = sent ? 0 : 1;  // the short message always moves
    const QString refusal = QStringLiteral("the modem refused for an unknown reason (message error 500)");
    const QList<int> simAfter = simIndexes(run.modemState());
    const auto onSim = [&](const QList<int> &of) {
        QList<int> out;
        for (int index : of)
            if (simAfter.contains(index))
                out << index;
        return out;
    };
    const QStringList onPc = sent ? QStringList{table("Sms_Table.xml").arrayGet(0).mapGet("Content").asQString()}
                                  : contents(run, 4);
    if (outcome == 0) {
        // Nothing left: on the SIM only, whole, told failed with the reason.
        QCOMPARE(moved, others);
        QCOMPARE(failed, QStringList{QString::number(reference)});
        QCOMPARE(deviceError, refusal);
        QVERIFY(left.isEmpty());
        QCOMPARE(onSim(messageParts), messageParts);
        QVERIFY(!onPc.contains(text));
        QVERIFY(contents(run, 1).contains(text));
        if (sent)
            QCOMPARE(table("Sms_Table.xml").arrayCount(), 0u);
    } else {
        // Moved as one: never failed while the PC holds it whole.
        QCOMPARE(moved, others + 1);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char(','))));
        QVERIFY(onPc.contains(text));
        const bool always = outcome == 2;
        const QList<int> kept = always ? QList<int>{failingIndex} : QList<int>{};
        QCOMPARE(onSim(messageParts), kept);
        QCOMPARE(left.size(), kept.size());
        if (always) {
            // Told with its reason, and listed as what it is: a part whose others are gone.
            QCOMPARE(leftReason, refusal);
            const BLSmsListItem &part = left.first();
            QCOMPARE(part.nIndex, kSimBase + failingIndex);
            QCOMPARE(part.nPartCount, parts);
            QCOMPARE(part.nPartsPresent, 1);
            QCOMPARE(part.strContent, text.mid(153 * (failing - 1), 153));
            bool listed = false;
            for (const BLSmsListItem &item : answerOf<BLSmsGetListCnf>(run.call("MESSAGE_SMS_GET_LIST")).lstItems) {
                if (item.nStorage != 1 || item.nIndex != part.nIndex)
                    continue;
                listed = true;
                QCOMPARE(item.strContent, part.strContent);
                QCOMPARE(item.nPartCount, parts);
                QCOMPARE(item.nPartsPresent, 1);
            }
            QVERIFY(listed);
            QVERIFY(!contents(run, 1).contains(text));

            // The user deletes it: it goes, and only it.
            QVERIFY(run.clearFaults());
            BLDeleteItemInfo item;
            item.nRef = part.nIndex;
            item.nBoxType = sent ? 1 : 0;
            item.strNumber = number;
            item.strContent = part.strContent;
            item.blSent = true;
            BLDeleteSmsReq remove;
            remove.lstItems = {item};
            const BLDeleteSmsCnf deleted = answerOf<BLDeleteSmsCnf>(run.call("MESSAGE_FROMUI_SMS_DELETE_PC", value(remove)));
            QCOMPARE(deleted.lstSucceeded.size(), 1);
            QVERIFY(!simIndexes(run.modemState()).contains(failingIndex));
            QCOMPARE(simIndexes(run.modemState()), simBefore);
        } else {
            QVERIFY(leftReason.isEmpty());
        }
    }
}

void TestSmsEndToEnd::partKeptAfterALostDeleteIsDeletedAsListed_data()
{
    QTest::addColumn<int>("lost");  // the part whose delete the modem carries out unheard
    QTest::newRow("the first of three") << 1;
    QTest::newRow("the second of three") << 2;
}

// A message in three parts moved to the PC as the modem falls silent after carrying out one part's
// delete unheard: the part in doubt is gone, the later ones are told kept. Once the modem answers
// again, the user deletes what the page lists, without a new list in between: exactly those go.
void TestSmsEndToEnd::partKeptAfterALostDeleteIsDeletedAsListed()
{
    QFETCH(int, lost);
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(SMS_PLUGIN)};
    DeviceHostRun run(options);
    startSmsSession(run);
    if (QTest::currentTestFailed())
        return;
    const QList<int> simBefore = simIndexes(run.modemState());
    const QString number = QStringLiteral("+15550177101");
    const QString text = textInParts(QStringLiteral("doubted"), 3);
    const QString answer = run.modem(QStringLiteral("deliver %1 %2").arg(number, text));
    QVERIFY2(answer.startsWith(QLatin1String("OK ")), qPrintable(answer));
    QList<int> indexes;
    for (const QString &index : answer.mid(3).split(QLatin1Char(',')))
        indexes << index.toInt();
    QCOMPARE(indexes.size(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(contents(run, 1).contains(text), 20000);

    QVERIFY(run.addFault(QStringLiteral("^\\+CMGD=%1$ silence times 1").arg(indexes.at(lost - 1))));
    QVERIFY(run.addFault(QStringLiteral("^\\+CMEE\\? silence")));
    BLSmsMoveItems move;
    move.lstItems = {{kSimBase + indexes.first(), false, 4}};
    const BLSmsMoveResult moved = answerOf<BLSmsMoveResult>(run.call("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", value(move)));
    QCOMPARE(moved.lstMoved.size(), 1);
    QVERIFY(moved.lstFailed.isEmpty());
    QCOMPARE(moved.lstLeftOnSim.size(), 1);
    const BLSmsListItem part = moved.lstLeftOnSim.first();
    const QList<int> kept = indexes.mid(lost);
    QCOMPARE(part.nIndex, kSimBase + kept.first());
    QCOMPARE(part.nPartCount, 3);
    QCOMPARE(part.nPartsPresent, kept.size());
    QCOMPARE(moved.strLeftReason, QStringLiteral("the modem did not answer in time"));
    QVERIFY(contents(run, 4).contains(text));
    QList<int> sim = simIndexes(run.modemState());
    for (int index : simBefore)
        sim.removeOne(index);
    QCOMPARE(sim, kept);

    // The page asks for the storage state after a move: served again after the next probe.
    QVERIFY(run.clearFaults());
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_SMS_GET_STORAGE_STATE")), 0, 10000);
    BLDeleteItemInfo item;
    item.nRef = part.nIndex;
    item.strNumber = number;
    item.strContent = part.strContent;
    BLDeleteSmsReq remove;
    remove.lstItems = {item};
    const BLDeleteSmsCnf deleted = answerOf<BLDeleteSmsCnf>(run.call("MESSAGE_FROMUI_SMS_DELETE_PC", value(remove)));
    QVERIFY2(deleted.lstFailed.isEmpty(), qPrintable(deleted.strDeviceError));
    QCOMPARE(deleted.lstSucceeded.size(), 1);
    QCOMPARE(simIndexes(run.modemState()), simBefore);
    QVERIFY(contents(run, 4).contains(text));
}

QTEST_GUILESS_MAIN(TestSmsEndToEnd)
#include "tst_sms_endtoend.moc"
