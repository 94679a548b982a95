// The SMS service's requests over FakeAtSublayer: the simple requests, sending, lists, drafts, the
// new-message record and the PC-storage callbacks.
#include "SmsFixture.h"

#include "FileSizeLimit.h"
#include "smstext.h"

#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <cstring>

namespace {

// Sends requests to the SMS plugin through a dispatcher, or calls its report handlers and static
// callbacks directly, while a fake AT layer plays the modem. The checks compare the answer code
// and record, the calls that reached the layer, the store's tables in memory and the XML files on
// disk. Most tests run on SmsFixture; those that need exact field values or the raw wide text
// build the plugin over CraftedLayer instead. Text and date conversions are checked against iconv
// and Python, so that the expected values do not come from the code under test.
const QString kImsi = QStringLiteral("262017654321098");

// Lists and indications with every field set to a value of its own, to show the mapping.
class CraftedLayer : public FakeAtSublayer
{
public:
    // The numbers differ from one another so that two swapped fields show up in the list and
    // new-message comparisons. Flags and part counts are filled as well, although the list record
    // does not carry them.
    static TSmsListItem item()
    {
        TSmsListItem it;
        it.nIndex = 1000004;
        it.nStorage = 1;
        it.nStatus = 3;
        it.nMsgType = 2;
        it.nHandleFlag = 5;
        it.nShowFlag = 6;
        it.nReportStatus = 70;
        it.nPartCount = 8;
        it.nPartsPresent = 9;
        it.nPcStatus = 255;
        std::strcpy(it.szNumber, "+4917012");
        // Month, day, hour, minute and second are single digits, so the expected "2011/03/05
        // 09:07:02" also proves the padding with zeros.
        it.dateTime.year = 2011;
        it.dateTime.month = 3;
        it.dateTime.day = 5;
        it.dateTime.hour = 9;
        it.dateTime.minute = 7;
        it.dateTime.second = 2;
        it.content = QStringLiteral("Grüße \u263A").toStdWString();
        return it;
    }
    int SMSGetList(std::vector<TSmsListItem> &list) override
    {
        // The base class decides the result code. The crafted item replaces its list only on 0;
        // with withItem off the base's own list stands, which deviceList() expects to be empty.
        const int r = FakeAtSublayer::SMSGetList(list);
        if (r == 0 && withItem)
            list = {item()};
        return r;
    }
    // Does not call the base class. The item and the arrival value are filled even when readResult
    // is an error, so newMessageRecord() can show that a failed read leaves the caller's record
    // alone.
    int SMSReadNewSMS(const char *line, TSmsListItem &out, int &arrival) override
    {
        lines << QByteArray(line);
        out = item();
        arrival = 2;
        return readResult;
    }
    int SMSSendSMS(const TSmsSendItem &send, SendSmsProgressReport progress, void *userData) override
    {
        // The content is kept as the wide string the service built, before the base class handles
        // it, so that its bytes can be compared.
        wideTexts.push_back(send.content);
        return FakeAtSublayer::SMSSendSMS(send, progress, userData);
    }
    bool withItem = true;
    int readResult = 0;
    QList<QByteArray> lines;
    std::vector<std::wstring> wideTexts;
};

// The recipient count is taken from the list, so the two always agree. segments counts the parts
// of one message, not of the whole send. The defaults -1 and 2 replace nothing: rows that use them
// expect no SMSDelete and no vanished box entry.
BLSmsMessageItem sendItem(const QStringList &numbers, const QString &content, int segments,
                          int oldRef = -1, int oldStorage = 2)
{
    BLSmsMessageItem item;
    item.strIMSI = kImsi;
    item.nOldRef = oldRef;
    item.nOldStorage = oldStorage;
    item.nRecipients = numbers.size();
    item.nSegments = segments;
    item.lstNumbers = numbers;
    item.strContent = content;
    return item;
}

// Turns each entry into one string, such as "2 +49170x" for reference 2, so that reference, number
// and order are compared together and a mismatch is readable.
QStringList numbersOf(const QVector<BLSmsNumberRefItem> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << QStringLiteral("%1 %2").arg(i.nRef).arg(i.number);
    return out;
}

// Runs a script with python3 and returns what it printed. A missing interpreter, a timeout of 60
// seconds or a non-zero exit comes back as a "python failed" text, which makes the caller's
// comparison fail with the error output in view.
QString python(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(p.readAllStandardError());
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // print() ends its output with one newline unless told otherwise; only that one is removed, so
    // blanks in the result survive.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace

// Qt Test runs a slot with a _data twin once for each row. The tests that need a plugin build a
// new one inside the slot, so each row starts with empty tables and its references count from 1
// again.
class TestSmsService : public QObject
{
    Q_OBJECT
private slots:
    void initTakesImsi_data();
    void initTakesImsi();
    void setAsideStoreToldOnce_data();
    void setAsideStoreToldOnce();
    void setProfile_data();
    void setProfile();
    void storageState();
    void modifyTagPassesReferences();
    void serviceCentre_data();
    void serviceCentre();
    void getServiceCentre();

    void send_data();
    void send();
    void wideTextMatchesIconv();

    void deviceList();
    void newMessageRecord();
    void pcListBeforeAndAfterInit();
    void drafts();
    void fullDiskIsTold();
    void textOnDiskBeforeSending();
    void lateSendIsMarkedSent();

    void deleteInPcInbox_data();
    void deleteInPcInbox();
    void pcInboxCallbacks();
    void outboxDatesMatchPython();
};

void TestSmsService::initTakesImsi_data()
{
    QTest::addColumn<int>("deviceInfoResult");
    QTest::addColumn<int>("initResult");
    QTest::addColumn<QString>("imsi");
    QTest::addColumn<int>("code");
    // -1 leaves the fake succeeding. The failing rows show how layer results become answer codes:
    // 38 is answered as 3, while 2005 has 1000 added and becomes 3005.
    QTest::newRow("ok") << -1 << -1 << kImsi << 0;
    // Without device info the IMSI stays empty, yet the request still succeeds.
    QTest::newRow("device info fails") << 1 << -1 << QString() << 0;
    // The IMSI is taken even when SMSInit fails afterwards, so a failed start does not lose it.
    QTest::newRow("init not ready") << -1 << 38 << kImsi << 3;
    QTest::newRow("init error") << -1 << 2005 << kImsi << 3005;
}

void TestSmsService::initTakesImsi()
{
    QFETCH(int, deviceInfoResult);
    QFETCH(int, initResult);
    QFETCH(QString, imsi);
    QFETCH(int, code);
    SmsFixture f;
    f.at.setResult(QStringLiteral("GetDeviceInfo"), deviceInfoResult);
    // SMSSetInitMode is made to return 1 in every row, yet two rows expect the answer 0: its
    // result does not decide the request's outcome.
    f.at.setResult(QStringLiteral("SMSSetInitMode"), 1);
    f.at.setResult(QStringLiteral("SMSInit"), initResult);
    QCOMPARE(f.invoke("MESSAGE_SMS_INIT", CDataValue(1)), code);
    QCOMPARE(PluginSmsBusiness::currentImsi(), imsi);
    // The 1 in the request is the mode and must arrive at the layer unchanged, in exactly one
    // call.
    QCOMPARE(f.at.callsOf(QStringLiteral("SMSSetInitMode")), QStringList{QStringLiteral("SMSSetInitMode 1")});
    // The log shows the IMSI masked only.
    QVERIFY(!f.log.contains(kImsi));
}

void TestSmsService::setAsideStoreToldOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    // The two rows fail in different ways. This one is cut off in the middle of a tag and cannot
    // be parsed; the next is well-formed XML that holds a map where the box needs an array.
    QTest::newRow("inbox not XML") << QStringLiteral("Sms_Inbox_Table.xml") << QByteArray("<array><value");
    QTest::newRow("box of the wrong shape") << QStringLiteral("Sms_Table.xml")
        << QByteArray("<?xml version=\"1.0\"?><value type=\"map\"/>");
}

// A store file that cannot be read is kept aside: the first successful start of the SMS layer
// says where, a later one says nothing, and a failed one keeps the notice for the next.
void TestSmsService::setAsideStoreToldOnce()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    // false leaves the plugin without init(), so that the damaged file is in place before the
    // store is read.
    SmsFixture f(false);
    const QString path = f.env.userDataPath() + QLatin1Char('/') + file;
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(content);
    damaged.close();
    f.plugin.init(&f.at);
    // init() keeps the damaged file under its old name with ".unreadable-" and a suffix added. The
    // wildcard stands for the suffix, and exactly one such file may exist.
    const QStringList aside = QDir(f.env.userDataPath()).entryList({file + QStringLiteral(".unreadable-*")});
    QCOMPARE(aside.size(), 1);

    CDataValue answer;
    // The first start fails. Its answer must stay null, otherwise the notice would be used up by a
    // start that did not succeed.
    f.at.setResult(QStringLiteral("SMSInit"), 38);
    QVERIFY(f.invoke("MESSAGE_SMS_INIT", CDataValue(1), &answer) != 0);
    QVERIFY(answer.isNull());
    f.at.setResult(QStringLiteral("SMSInit"), -1);
    QCOMPARE(f.invoke("MESSAGE_SMS_INIT", CDataValue(1), &answer), 0);
    BLSmsStoreNotice notice;
    QVERIFY(GetStructFromDataValue(answer, notice));
    // The notice carries the full path of the kept file, not just its name.
    QCOMPARE(notice.strSetAside, f.env.userDataPath() + QLatin1Char('/') + aside.first());
    // A fresh value is used, so that the null check cannot be confused by the notice still held in
    // answer.
    CDataValue again;
    QCOMPARE(f.invoke("MESSAGE_SMS_INIT", CDataValue(1), &again), 0);
    QVERIFY(again.isNull());
}

void TestSmsService::setProfile_data()
{
    QTest::addColumn<int>("profileResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("code");
    // The expected call shows the cut values: 0x101 becomes 1 and 0x1FF becomes 255, while 2 and 3
    // fit as they are.
    QTest::newRow("ok") << -1 << QStringList{"SMSSetProfile 1,255,2,3", "SMSSetDeliveryReport 1"} << 0;
    // A refused profile ends the request: SMSSetDeliveryReport is not called, and the layer's 4 is
    // answered as 1004.
    QTest::newRow("profile fails") << 4 << QStringList{"SMSSetProfile 1,255,2,3"} << 1004;
}

void TestSmsService::setProfile()
{
    QFETCH(int, profileResult);
    QFETCH(QStringList, calls);
    QFETCH(int, code);
    SmsFixture f;
    f.at.setResult(QStringLiteral("SMSSetProfile"), profileResult);
    // The whole call list is compared below, so the calls made during init() have to go first.
    f.at.clearCalls();
    // Each value is cut to its low byte.
    const BLSmsSetProfileReq request{0x101, 0x1FF, 2, 3, true};
    QCOMPARE(f.invoke("MESSAGE_SMS_SET_PROFILE", request), code);
    QCOMPARE(f.at.calls(), calls);
}

// The PC figure counts both tables: three box entries and two inbox entries give 5 of 3000. The
// SIM figure comes from the layer, here one text of 20.
void TestSmsService::storageState()
{
    SmsFixture f;
    for (int i = 0; i < 3; ++i)
        f.addBox(QStringLiteral("+1"), 3);
    f.addInbox(255, false);
    f.addInbox(255, false);
    f.at.addSimText(QStringLiteral("+4917"), QStringLiteral("one"));

    // Flattens the record in the order PC used, PC total, SIM used, SIM total, so that one
    // comparison covers all four.
    auto state = [](const CDataValue &v) {
        BLSmsStorageState s;
        GetStructFromDataValue(v, s);
        return QList<int>{s.nPcUsed, s.nPcTotal, s.nSimUsed, s.nSimTotal};
    };
    CDataValue answer;
    QCOMPARE(f.invoke("MESSAGE_SMS_GET_STORAGE_STATE", CDataValue(), &answer), 0);
    QCOMPARE(state(answer), (QList<int>{5, 3000, 1, 20}));
    // Written also when the layer fails.
    f.at.setResult(QStringLiteral("SMSGetStorageState"), 38);
    // 38 is answered as 3, but the record is still filled: the PC figures hold and the SIM figures
    // are 0.
    QCOMPARE(f.invoke("MESSAGE_SMS_GET_STORAGE_STATE", CDataValue(), &answer), 3);
    QCOMPARE(state(answer), (QList<int>{5, 3000, 0, 0}));
    // The layer is still set to fail here, yet the PC-only request answers 0, so it does not
    // depend on that result.
    QCOMPARE(f.invoke("MESSAGE_SMS_GET_PC_STORAGE_STATE", CDataValue(), &answer), 0);
    QCOMPARE(state(answer), (QList<int>{5, 3000, 0, 0}));
}

// The reference names its store; the service passes it on as it is.
void TestSmsService::modifyTagPassesReferences()
{
    SmsFixture f;
    // The first SIM text gets number 1, so the third gets 3 and is addressed as 1000003. Three
    // inbox entries are added too, so that the plain reference 3 exists on the PC: the same number
    // in both stores proves that the offset of 1000000 picks the right one.
    const int sim = f.at.addSimText(QStringLiteral("+4917"), QStringLiteral("x"), 0);
    QCOMPARE(sim, 1);
    f.at.addSimText(QStringLiteral("+4917"), QStringLiteral("y"), 0);
    f.at.addSimText(QStringLiteral("+4917"), QStringLiteral("z"), 0);
    f.addInbox(255, false);
    f.addInbox(255, false);
    const int pc = f.addInbox(255, false);
    QCOMPARE(f.invoke("MESSAGE_SMS_MODIFY_TAG", BLSmsModifyTagReq{1000003, 0}), 0);
    QCOMPARE(f.invoke("MESSAGE_SMS_MODIFY_TAG", BLSmsModifyTagReq{pc, 0}), 0);
    QCOMPARE(f.at.callsOf(QStringLiteral("SMSModifyTag")),
             (QStringList{"SMSModifyTag 1000003,0", "SMSModifyTag 3,0"}));
    // Both targets changed: the SIM text's stat went from 0 to 1, and the third inbox entry, at
    // index 2, is no longer unread.
    QCOMPARE(f.at.sim.value(3).stat, 1);
    QCOMPARE(f.store().inboxTable().arrayGet(2).mapGet("blUnread").asInt(), 0);
}

void TestSmsService::serviceCentre_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("reachesLayer");
    QTest::addColumn<int>("code");
    // The layer's refusal and the service's own refusal both answer 1004, so reachesLayer is what
    // tells them apart.
    QTest::newRow("valid") << "+491710760000" << true << 0;
    // 23 bytes fit the field; the layer refuses them by its own rules.
    QTest::newRow("23 bytes") << QString(QLatin1Char('+') + QString(22, QLatin1Char('1'))) << true << 1004;
    QTest::newRow("24 bytes") << QString(QLatin1Char('+') + QString(23, QLatin1Char('1'))) << false << 1004;
    // Only 23 characters, but the last one takes two bytes in UTF-8: 22 + 2 = 24. The limit
    // therefore counts encoded bytes, not characters.
    QTest::newRow("24 bytes in UTF-8") << QString(QString(22, QLatin1Char('1')) + QStringLiteral("\u00e9")) << false << 1004;
}

void TestSmsService::serviceCentre()
{
    QFETCH(QString, number);
    QFETCH(bool, reachesLayer);
    QFETCH(int, code);
    SmsFixture f;
    QCOMPARE(f.invoke("MESSAGE_SMS_SET_SC", BLSmsSetScReq{number}), code);
    const QStringList calls = f.at.callsOf(QStringLiteral("SMSSetServiceCenter"));
    // A number that is too long must be stopped before the layer; it may not be shortened and
    // passed on.
    QCOMPARE(calls.size(), reachesLayer ? 1 : 0);
    if (reachesLayer)
        QCOMPARE(calls.first(), QStringLiteral("SMSSetServiceCenter ") + number);
}

void TestSmsService::getServiceCentre()
{
    SmsFixture f;
    CDataValue answer;
    QCOMPARE(f.invoke("MESSAGE_SMS_GET_SC", CDataValue(), &answer), 0);
    BLSmsAddress address;
    QVERIFY(GetStructFromDataValue(answer, address));
    QCOMPARE(address.strAddress, QStringLiteral("+491710760000"));

    // The layer's 2 becomes 1002. A failed read leaves the answer null instead of giving an empty
    // address, and writes its log line once.
    f.at.setResult(QStringLiteral("SMSGetServiceCenter"), 2);
    CDataValue failed;
    QCOMPARE(f.invoke("MESSAGE_SMS_GET_SC", CDataValue(), &failed), 1002);
    QVERIFY(failed.isNull());
    QCOMPARE(f.log.linesContaining(QStringLiteral("pluginsmsbusiness handleSmsGetScReq: SMS Business---->Get SMSC error!")).size(), 1);
}

// --- Sending -------------------------------------------------------------------------------------

enum SendSetup { Plain, TwoDrafts, CancelFirst, ModemRefuses, ModemLate };

// Each row gives one send and everything it should leave behind. In the box column, type 1 is
// sent, 2 is unsent and 3 is a draft. References are given to all recipients in list order before
// sending starts, so a failed recipient has one too.
void TestSmsService::send_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("oldRef");
    QTest::addColumn<int>("oldStorage");
    QTest::addColumn<QStringList>("sent");       // "ref number"
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("layerCalls"); // SMSDelete and SMSSendSMS, in order
    QTest::addColumn<QStringList>("box");        // "ref:BoxType" afterwards
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<int>("closeReports");
    QTest::addColumn<QString>("reason");         // the modem's, for the first failure

    const QString a = QStringLiteral("+491701");
    const QString b = QStringLiteral("+491702");
    const QString c = QStringLiteral("+491703");
    const QString bad = QStringLiteral("+49170x");
    // The leading plus counts: 1 + 22 digits are 23 bytes, the longest number passed on, and one
    // digit more is refused by the service itself.
    const QString long23 = QLatin1Char('+') + QString(22, QLatin1Char('4'));
    const QString long24 = QLatin1Char('+') + QString(23, QLatin1Char('4'));

    // A refused recipient does not stop the send. Progress advances only for messages that went
    // out, so the third recipient reports position 1, not 2.
    QTest::newRow("middle recipient fails")
        << int(Plain) << QStringList{a, bad, c} << "hi" << 1 << -1 << 2
        << QStringList{"1 " + a, "3 " + c} << QStringList{"2 " + bad}
        << QStringList{"SMSSendSMS " + a, "SMSSendSMS " + bad, "SMSSendSMS " + c}
        << QStringList{"1:1", "2:2", "3:1"} << QList<int>{0, 1} << 0 << QStringLiteral("the modem cannot take this text or number");
    // A cancel does not take back the message in progress: the first recipient counts as sent. The
    // others never reach the layer, are listed as failed and stay in the box as unsent. No modem
    // reason is given, since the modem refused nothing.
    QTest::newRow("cancel during the first")
        << int(CancelFirst) << QStringList{a, b, c} << "hi" << 1 << -1 << 2
        << QStringList{"1 " + a} << QStringList{"2 " + b, "3 " + c}
        << QStringList{"SMSSendSMS " + a}
        << QStringList{"1:1", "2:2", "3:2"} << QList<int>{0} << 1 << QString();
    // The drafts hold references 1 and 2. Number 1 is replaced, and the new entry gets 3: the
    // freed reference is not used again. A draft on the PC is removed in the store alone, without
    // an SMSDelete.
    QTest::newRow("replaced draft")
        << int(TwoDrafts) << QStringList{a} << "hi" << 1 << 1 << 2
        << QStringList{"3 " + a} << QStringList{}
        << QStringList{"SMSSendSMS " + a}
        << QStringList{"2:3", "3:1"} << QList<int>{0} << 0 << QString();
    // Storage 1 with reference 1000002 means the second SIM text. It is deleted through the layer,
    // with the reference passed on as it is, before the new message is sent.
    QTest::newRow("replaced message on the SIM")
        << int(Plain) << QStringList{a} << "hi" << 1 << 1000002 << 1
        << QStringList{"1 " + a} << QStringList{}
        << QStringList{"SMSDelete 1000002,0", "SMSSendSMS " + a}
        << QStringList{"1:1"} << QList<int>{0} << 0 << QString();
    // Both numbers fail with the same reason but at different places: the first in the service, so
    // no call is seen for it, the second in the layer. With nothing sent, no progress is reported.
    QTest::newRow("number of 24 bytes refused, 23 passed on")
        << int(Plain) << QStringList{long24, long23} << "hi" << 1 << -1 << 2
        << QStringList{} << QStringList{"1 " + long24, "2 " + long23}
        << QStringList{"SMSSendSMS " + long23}
        << QStringList{"1:2", "2:2"} << QList<int>{} << 0 << QStringLiteral("the modem cannot take this text or number");
    // The box must keep all five characters, while the layer gets only "ab".
    QTest::newRow("text with a zero")
        << int(Plain) << QStringList{a} << QString(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"))
        << 1 << -1 << 2 << QStringList{"1 " + a} << QStringList{}
        << QStringList{"SMSSendSMS " + a} << QStringList{"1:1"} << QList<int>{0} << 0 << QString();
    // Three recipients with two segments each make six steps, so positions run from 0 to 5 across
    // recipients instead of starting again for each one.
    QTest::newRow("two segments to three")
        << int(Plain) << QStringList{a, b, c} << QString(200, QLatin1Char('a')) << 2 << -1 << 2
        << QStringList{"1 " + a, "2 " + b, "3 " + c} << QStringList{}
        << QStringList{"SMSSendSMS " + a, "SMSSendSMS " + b, "SMSSendSMS " + c}
        << QStringList{"1:1", "2:1", "3:1"} << QList<int>{0, 1, 2, 3, 4, 5} << 0 << QString();
    // The reason text shows the error number without its base: AT_CMS_BASE + 500 is told as
    // message error 500.
    QTest::newRow("modem refuses the second")
        << int(ModemRefuses) << QStringList{a, b} << "hi" << 1 << -1 << 2
        << QStringList{"1 " + a} << QStringList{"2 " + b}
        << QStringList{"SMSSendSMS " + a, "SMSSendSMS " + b}
        << QStringList{"1:1", "2:2"} << QList<int>{0} << 0 << QStringLiteral("the modem refused for an unknown reason (message error 500)");
    // A timeout counts as failed and leaves the entry unsent; lateSendIsMarkedSent() covers the
    // case where the message went out after all.
    QTest::newRow("no answer in time")
        << int(ModemLate) << QStringList{a} << "hi" << 1 << -1 << 2
        << QStringList{} << QStringList{"1 " + a} << QStringList{"SMSSendSMS " + a}
        << QStringList{"1:2"} << QList<int>{} << 0 << QStringLiteral("the modem did not answer in time");
}

void TestSmsService::send()
{
    QFETCH(int, setup);
    QFETCH(QStringList, numbers);
    QFETCH(QString, content);
    QFETCH(int, segments);
    QFETCH(int, oldRef);
    QFETCH(int, oldStorage);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, layerCalls);
    QFETCH(QStringList, box);
    QFETCH(QList<int>, positions);
    QFETCH(int, closeReports);
    QFETCH(QString, reason);

    SmsFixture f;
    if (setup == TwoDrafts) {
        f.addBox(QStringLiteral("+1"), 3);
        f.addBox(QStringLiteral("+2"), 3);
    }
    // Two SIM texts are added in every row, so that reference 1000002 exists for the row that
    // replaces it.
    f.at.addSimText(QStringLiteral("+4917"), QStringLiteral("old"));
    f.at.addSimText(QStringLiteral("+4917"), QStringLiteral("old"));
    if (setup == CancelFirst)
        f.cancelDuring(QStringLiteral("SMSSendSMS"), 1, "MESSAGE_FROMUI_SMS_SEND");
    if (setup == ModemRefuses)
        f.at.setHook(QStringLiteral("SMSSendSMS"), [&] {
            // This relies on the fake recording a call before it runs the hook and reading the
            // result after it: at the second send the list already has size 2, and the error set
            // here applies to that same send.
            if (f.at.callsOf(QStringLiteral("SMSSendSMS")).size() == 2)
                f.at.setResult(QStringLiteral("SMSSendSMS"), AT_CMS_BASE + 500);
        });
    if (setup == ModemLate)
        f.at.setResult(QStringLiteral("SMSSendSMS"), AT_TIMEOUT);
    f.at.clearCalls();

    CDataValue answer;
    // The request answers 0 even when recipients fail; who failed and why is told only in the
    // record.
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_SEND", sendItem(numbers, content, segments, oldRef, oldStorage),
                      &answer), 0);
    SMS_SEND_RESULT_TO_UI result;
    QVERIFY(GetStructFromDataValue(answer, result));
    QCOMPARE(numbersOf(result.lstSent), sent);
    QCOMPARE(numbersOf(result.lstFailed), failed);
    QCOMPARE(result.strContent, content);
    QCOMPARE(result.nProcessed, 1);
    QVERIFY(!result.strTime.isEmpty());
    QCOMPARE(result.strDeviceError, reason);

    // Only deletes and sends are compared, but in their real order, so a delete that came after
    // the send would fail the row.
    QStringList calls;
    for (const QString &call : f.at.calls())
        if (call.startsWith(QLatin1String("SMSSendSMS")) || call.startsWith(QLatin1String("SMSDelete")))
            calls << call;
    QCOMPARE(calls, layerCalls);
    QCOMPARE(f.boxRefs(), box);
    // The box entries keep the whole text; the layer got it up to a zero.
    for (unsigned int i = 0; i < f.store().boxTable().arrayCount(); ++i) {
        const CDataValue &e = f.store().boxTable().arrayGet(i);
        // Entries of type 3 are the drafts added by the setup, which have a text of their own.
        if (e.mapGet("BoxType").asInt() != 3)
            QCOMPARE(e.mapGet("Content").asQString(), content);
    }
    for (const auto &s : f.at.sent)
        QCOMPARE(s.text, SmsText::untilZero(content));

    // Each report pairs a position with the total. The total covers all recipients, failed ones
    // included: the row with a refused middle recipient reports 0 and 1, both out of 3.
    QList<int> reported;
    for (const auto &p : f.progress()) {
        reported << p.first;
        QCOMPARE(p.second, segments * numbers.size());
    }
    QCOMPARE(reported, positions);
    QCOMPARE(f.reportsNamed("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG").size(), closeReports);
    // The cancel flag must be down again after the send, or it would cancel the next one as well.
    QVERIFY(!f.plugin.getCancelValue());
    // Closing the dialog comes last; a progress report after it would reach a dialog that is
    // already closed.
    if (closeReports)
        QCOMPARE(f.reportNames().last(), QByteArray("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG"));
}

// The layer gets UTF-32 text as the outside converter makes it.
void TestSmsService::wideTextMatchesIconv()
{
    // Arabic, Chinese and two characters beyond U+FFFF. QString holds those two as surrogate
    // pairs, for example U+1F600 as D83D DE00, and each must arrive as a single four-byte unit.
    const QStringList texts{QStringLiteral("\u0645\u0631\u062d\u0628\u0627"), QStringLiteral("\u4f60\u597d\u4e16\u754c"),
                            QStringLiteral("\U0001F600 ok \U00010348")};
    // Built by hand because the fixture brings its own layer. The plugin is declared last and so
    // destroyed first, while the dispatcher and layer it points to still exist.
    ScopedCmEnvironment env;
    CBusinessDispatcher dispatcher;
    CraftedLayer at;
    PluginSmsBusiness plugin(&dispatcher);
    plugin.init(&at);
    for (const QString &text : texts) {
        QProcess iconv;
        // Naming the byte order keeps iconv from writing a byte order mark, which the layer's text
        // does not have either.
        iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                              QStringLiteral("-t"), QStringLiteral("UTF-32LE")});
        iconv.write(text.toUtf8());
        // iconv reads to the end of its input, so without this it would not finish and the wait
        // below would run out.
        iconv.closeWriteChannel();
        QVERIFY(iconv.waitForFinished(60000));
        const QByteArray expected = iconv.readAllStandardOutput();

        // Cleared for each text, so that the size check counts one send and front() belongs to it.
        at.wideTexts.clear();
        CDataValue request;
        GetDataValueFromStruct(sendItem({QStringLiteral("+491701")}, text, 1), request);
        CDataValue answer;
        dispatcher.invoke("MESSAGE_FROMUI_SMS_SEND", request, answer);
        QCOMPARE(int(at.wideTexts.size()), 1);
        static_assert(sizeof(wchar_t) == 4, "UTF-32 wide texts");
        const std::wstring &wide = at.wideTexts.front();
        // Compares the raw memory of the wide string, four bytes for each unit. The match with
        // UTF-32LE holds on a little-endian machine.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(wide.data()), int(wide.size() * 4)), expected);
    }
}

// --- Lists, indications, drafts ------------------------------------------------------------------

void TestSmsService::deviceList()
{
    ScopedCmEnvironment env;
    CBusinessDispatcher dispatcher;
    CraftedLayer at;
    PluginSmsBusiness plugin(&dispatcher);
    plugin.init(&at);

    CDataValue request;
    CDataValue answer;
    QCOMPARE(dispatcher.invoke("MESSAGE_SMS_GET_LIST", request, answer), 0);
    BLSmsGetListCnf list;
    QVERIFY(GetStructFromDataValue(answer, list));
    QCOMPARE(list.lstItems.size(), 1);
    const BLSmsListItem &i = list.lstItems.first();
    // The handling flag 5, the show flag 6 and the part counts 8 and 9 are not passed on: the
    // reserved fields must be 0 instead of carrying them to the page.
    QCOMPARE((QList<int>{i.nReserved1, i.nIndex, i.nStorage, i.nStatus, i.nType, i.nReserved6, i.nReserved7,
                         i.nReserved8, i.nReportStatus, i.nReserved10, i.nPcStatus}),
             (QList<int>{0, 1000004, 1, 3, 2, 0, 0, 0, 70, 0, 255}));
    QCOMPARE(i.strNumber, QStringLiteral("+4917012"));
    QCOMPARE(i.strDateTime, QStringLiteral("2011/03/05 09:07:02"));
    QCOMPARE(i.strContent, QStringLiteral("Grüße \u263A"));

    // An empty list is success without a record; a failing one answers its code only.
    at.withItem = false;
    CDataValue empty;
    QCOMPARE(dispatcher.invoke("MESSAGE_SMS_GET_LIST", request, empty), 0);
    QVERIFY(empty.isNull());
    // The PC inbox list has its own layer call, so only that one is made to fail; its 2 is
    // answered as 1002.
    at.setResult(QStringLiteral("SMSGetPCInboxList"), 2);
    CDataValue failed;
    QCOMPARE(dispatcher.invoke("MESSAGE_SMS_GET_PC_INBOX_LIST", request, failed), 1002);
    QVERIFY(failed.isNull());
}

void TestSmsService::newMessageRecord()
{
    ScopedCmEnvironment env;
    CBusinessDispatcher dispatcher;
    CraftedLayer at;
    PluginSmsBusiness plugin(&dispatcher);
    plugin.init(&at);

    CDataValue record;
    // The handler is called directly, as no request leads to it. A +CDSI line takes the same way
    // as a +CMTI line and must reach the layer byte for byte.
    QCOMPARE(plugin.handleReportCmti(QStringLiteral("+CDSI: \"SM\",4"), &record), 0);
    QCOMPARE(at.lines, QList<QByteArray>{"+CDSI: \"SM\",4"});
    BLNewSmsReport r;
    QVERIFY(GetStructFromDataValue(record, r));
    // Unlike the list record, this one carries the handling and show flags, and two fields with
    // reserved names are in use: nReserved9 holds the part count 8 and nReserved11 the parts
    // present, 9. The leading 2 is the arrival value.
    QCOMPARE((QList<int>{r.nArrival, r.nReserved2, r.nIndex, r.nStorage, r.nStatus, r.nType, r.nHandle, r.nShow,
                         r.nReserved9, r.nReportStatus, r.nReserved11, r.nReserved12}),
             (QList<int>{2, 0, 1000004, 1, 3, 2, 5, 6, 8, 70, 9, 0}));
    QCOMPARE(r.strNumber, QStringLiteral("+4917012"));
    QCOMPARE(r.strDateTime, QStringLiteral("2011/03/05 09:07:02"));
    QCOMPARE(r.strContent, QStringLiteral("Grüße \u263A"));

    // 1000 is added to the layer's 2321. The layer has filled its item even so, but the caller's
    // value must still be 7.
    at.readResult = 2321;
    CDataValue untouched(7);
    QCOMPARE(plugin.handleReportCmti(QStringLiteral("+CMTI: \"SM\",9"), &untouched), 3321);
    QCOMPARE(untouched, CDataValue(7));
}

void TestSmsService::pcListBeforeAndAfterInit()
{
    SmsFixture f(false);
    // init() has not run, so the request is registered by hand to reach the handler. Without a
    // store it must answer 1001 and leave the answer null instead of failing on missing data.
    f.plugin.registerMessage("MESSAGE_FROMUI_SMS_GET_PC_LIST", "handleGetPCListReq", 0, &f.plugin);
    CDataValue answer;
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_GET_PC_LIST", BLSmsGetPcListInfo{kImsi, 9}, &answer), 1001);
    QVERIFY(answer.isNull());

    f.plugin.init(&f.at);
    f.addBox(QStringLiteral("+1"), 1, kImsi);
    f.addBox(QStringLiteral("+2"), 3, QString());
    f.addBox(QStringLiteral("+3"), 3, QStringLiteral("262029999999999"));
    // Entries with the asked IMSI and entries with none are listed; the third, of another SIM, is
    // left out. With 9 the sent entry and the draft both come back.
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_GET_PC_LIST", BLSmsGetPcListInfo{kImsi, 9}, &answer), 0);
    QCOMPARE(answer.arrayCount(), 2u);
    // Entries in exactly the store's map shape.
    QCOMPARE(answer.arrayGet(0), f.store().boxTable().arrayGet(0));
    QCOMPARE(answer.arrayGet(1), f.store().boxTable().arrayGet(1));
    // The same value held two entries from the request before; finding nothing is still success,
    // and the value must be null again.
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_GET_PC_LIST", BLSmsGetPcListInfo{QString(), 2}, &answer), 0);
    QVERIFY(answer.isNull());
}

void TestSmsService::drafts()
{
    SmsFixture f;
    CDataValue answer;
    // 1001 is this request's success answer; a draft that could not be stored answers 0, as
    // fullDiskIsTold() shows. A draft without numbers still makes one entry, with an empty number.
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_SAVE", SmsMesageSaveItem{-1, kImsi, {}, QStringLiteral("draft")}, &answer),
             1001);
    smsMessageSaveReturnItem first;
    QVERIFY(GetStructFromDataValue(answer, first));
    QCOMPARE(first.lstItems.size(), 1);
    QCOMPARE(first.lstItems.at(0).nRef, 1);
    QCOMPARE(first.lstItems.at(0).number, QString());
    QCOMPARE(first.nBoxType, 3);
    QCOMPARE(first.strIMSI, kImsi);
    QCOMPARE(first.strContent, QStringLiteral("draft"));
    QVERIFY(!first.strTime.isEmpty());
    // One save writes the box file once.
    QCOMPARE(f.writes.value(QStringLiteral("Sms_Table.xml")), 1);

    // Saved again with two numbers: the old entry goes, each string is one entry, never split.
    f.addBox(QStringLiteral("+9"), 1);
    const QStringList numbers{QStringLiteral("+491701;+491702"), QStringLiteral("+491703")};
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_SAVE", SmsMesageSaveItem{1, kImsi, numbers, QStringLiteral("draft 2")},
                      &answer), 1001);
    smsMessageSaveReturnItem second;
    QVERIFY(GetStructFromDataValue(answer, second));
    QCOMPARE(second.lstItems.size(), 2);
    QCOMPARE(second.lstItems.at(0).nRef, 3);
    QCOMPARE(second.lstItems.at(0).number, numbers.at(0));
    QCOMPARE(second.lstItems.at(1).nRef, 4);
    QCOMPARE(second.lstItems.at(1).number, numbers.at(1));
    // Entry 1 is gone, the sent message is untouched, and the new drafts follow in the order of
    // their numbers.
    QCOMPARE(f.boxRefs(), (QStringList{"2:1", "3:3", "4:3"}));
    CDataValue file;
    QVERIFY(file.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Table.xml")));
    // The file must match the table in memory, so a restart would read back the same drafts.
    QCOMPARE(file, f.store().boxTable());
}

// A store that cannot be written: the draft and the send answer "not stored" with the reason, no
// reference is handed out for a record the file lacks, nothing is sent that could not be kept, and
// the replaced draft is still there.
void TestSmsService::fullDiskIsTold()
{
    SmsFixture f;
    const int old = f.addBox(QStringLiteral("+491700"), 3);
    // The draft must be on disk before the limit is set: the file's size becomes the limit, and
    // its content is what the last checks compare with.
    QVERIFY(f.store().saveSmsFile());
    const QString path = f.env.userDataPath() + QStringLiteral("/Sms_Table.xml");
    CDataValue before;
    QVERIFY(before.readFile(path));
    f.at.clearCalls();

    CDataValue saveAnswer;
    CDataValue sendAnswer;
    int saveCode;
    int sendCode;
    {
        // With the limit at the present size, a file that grows cannot be written. Both requests
        // use texts that would make it longer. The block confines the limit to the two requests,
        // and the codes are kept in variables to be checked after it.
        FileSizeLimit limit(rlim_t(QFileInfo(path).size()));
        QVERIFY(limit.ok());
        saveCode = f.invoke("MESSAGE_FROMUI_SMS_SAVE",
                            SmsMesageSaveItem{old, kImsi, {QStringLiteral("+491701")}, QStringLiteral("a longer draft")},
                            &saveAnswer);
        sendCode = f.invoke("MESSAGE_FROMUI_SMS_SEND",
                            sendItem({QStringLiteral("+491701"), QStringLiteral("+491702")},
                                     QStringLiteral("a longer text"), 1, old, 2),
                            &sendAnswer);
    }
    // 0 means not stored here, against 1001 for a stored draft, and the reason is in the record's
    // strError.
    QCOMPARE(saveCode, 0);
    smsMessageSaveReturnItem saved;
    QVERIFY(GetStructFromDataValue(saveAnswer, saved));
    QVERIFY(saved.lstItems.isEmpty());
    QCOMPARE(saved.strError, QStringLiteral("the disk is full"));

    QCOMPARE(sendCode, 0);
    SMS_SEND_RESULT_TO_UI sent;
    QVERIFY(GetStructFromDataValue(sendAnswer, sent));
    QVERIFY(sent.lstSent.isEmpty());
    // Reference 0 marks recipients without a stored record. Both are listed as failed, and the
    // error is in strError, since the modem was never asked.
    QCOMPARE(numbersOf(sent.lstFailed), (QStringList{"0 +491701", "0 +491702"}));
    QCOMPARE(sent.strError, QStringLiteral("the disk is full"));
    QVERIFY(f.at.callsOf(QStringLiteral("SMSSendSMS")).isEmpty());

    CDataValue after;
    QVERIFY(after.readFile(path));
    // Neither file nor memory may change. Had the old draft been dropped from the table alone, a
    // later save would have removed it from the disk too.
    QCOMPARE(after, before);
    QCOMPARE(f.store().boxTable(), before);
    QCOMPARE(f.boxRefs(), QStringList{QStringLiteral("%1:3").arg(old)});
}

// The unsent record is on disk, text and all, before the first recipient is sent to: a DeviceHost
// that dies in the middle of a send leaves the text in the store.
void TestSmsService::textOnDiskBeforeSending()
{
    SmsFixture f;
    QStringList seen;
    // The hook runs inside each send and reads the file anew, so it sees what a restart at that
    // moment would find. The bar closes the picture of one send.
    f.at.setHook(QStringLiteral("SMSSendSMS"), [&] {
        CDataValue file;
        file.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Table.xml"));
        for (unsigned int i = 0; i < file.arrayCount(); ++i) {
            const CDataValue &e = file.arrayGet(i);
            seen << QStringLiteral("%1 %2 %3").arg(e.mapGet("Number").asQString())
                        .arg(e.mapGet("BoxType").asInt()).arg(e.mapGet("Content").asQString());
        }
        seen << QStringLiteral("|");
    });
    CDataValue answer;
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_SEND",
                      sendItem({QStringLiteral("+491701"), QStringLiteral("+491702")}, QStringLiteral("kept"), 1, -1, 2),
                      &answer), 0);
    // Before the first send both entries are on disk as unsent. Before the second, the first has
    // already become type 1, so the file is written after each recipient and not only at the end.
    QCOMPARE(seen, (QStringList{"+491701 2 kept", "+491702 2 kept", "|", "+491701 1 kept", "+491702 2 kept", "|"}));
}

// A send that timed out and went out after all: the recipient it was for, and only that one,
// becomes sent, on disk too, and the page gets the record.
void TestSmsService::lateSendIsMarkedSent()
{
    SmsFixture f;
    // Both sends time out, so both entries are unsent with the same text, and only the number
    // tells them apart.
    f.at.setResult(QStringLiteral("SMSSendSMS"), AT_TIMEOUT);
    const QString a = QStringLiteral("+491701");
    const QString b = QStringLiteral("+491702");
    CDataValue answer;
    QCOMPARE(f.invoke("MESSAGE_FROMUI_SMS_SEND", sendItem({a, b}, QStringLiteral("late"), 1), &answer), 0);
    QCOMPARE(f.boxRefs(), (QStringList{"1:2", "2:2"}));

    CDataValue report;
    // Number and text must both match. The right number with another text finds no entry, which is
    // answered with 1 and changes nothing.
    QCOMPARE(f.plugin.handleReportSentLate(a, QStringLiteral("other text"), &report), 1);
    QCOMPARE(f.plugin.handleReportSentLate(a, QStringLiteral("late"), &report), 0);
    SMS_SEND_RESULT_TO_UI result;
    QVERIFY(GetStructFromDataValue(report, result));
    QCOMPARE(numbersOf(result.lstSent), QStringList{"1 " + a});
    QCOMPARE(result.strContent, QStringLiteral("late"));
    QCOMPARE(f.boxRefs(), (QStringList{"1:1", "2:2"}));
    CDataValue file;
    QVERIFY(file.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Table.xml")));
    // The change is written at once: entry 1 is read from the file, not from the table.
    QCOMPARE(file.arrayGet(0).mapGet("BoxType").asInt(), 1);
    // Told once.
    QCOMPARE(f.plugin.handleReportSentLate(a, QStringLiteral("late"), &report), 1);
}

// --- PC-storage callbacks --------------------------------------------------------------------------

void TestSmsService::deleteInPcInbox_data()
{
    // The operation goes in as a code and comes back as a status. Codes 1 and 4 set the box type
    // to 1 and 2; 2 and 3 set the recycle mark, 3 with box type 5; 5 and 6 clear the mark, 5 going
    // back to 255 while 6 keeps the box type and returns it. An unknown code gives result 1 and
    // leaves both the code and the entry as they were.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("boxType");
    QTest::addColumn<bool>("recycle");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("operationAfter");
    QTest::addColumn<QString>("entryAfter");  // "nBoxType recycle", empty when removed
    QTest::newRow("0 removes") << 0 << 255 << true << 0 << 0 << QString();
    QTest::newRow("1 box status 1") << 1 << 255 << false << 0 << 1 << "1 0";
    QTest::newRow("2 into deleted box") << 2 << 255 << false << 0 << 3 << "255 1";
    QTest::newRow("3 deleted with 5") << 3 << 255 << false << 0 << 5 << "5 1";
    QTest::newRow("4 box status 2") << 4 << 255 << false << 0 << 2 << "2 0";
    QTest::newRow("5 recovered") << 5 << 1 << true << 0 << 255 << "255 0";
    QTest::newRow("6 out of deleted box") << 6 << 2 << true << 0 << 2 << "2 0";
    QTest::newRow("7 unknown") << 7 << 255 << false << 1 << 7 << "255 0";
}

void TestSmsService::deleteInPcInbox()
{
    QFETCH(int, code);
    QFETCH(int, boxType);
    QFETCH(bool, recycle);
    QFETCH(int, result);
    QFETCH(int, operationAfter);
    QFETCH(QString, entryAfter);
    SmsFixture f;
    // A first entry that is not addressed: it puts the tested one at index 1 and must remain when
    // that one is removed.
    f.addInbox(255, false);
    const int ref = f.addInbox(boxType, recycle);
    f.writes.clear();

    int operation = code;
    QCOMPARE(PluginSmsBusiness::DeleteSMSInPCInbox(nullptr, nullptr, ref, operation), result);
    QCOMPARE(operation, operationAfter);
    const CDataValue &table = f.store().inboxTable();
    if (entryAfter.isEmpty()) {
        QCOMPARE(table.arrayCount(), 1u);
    } else {
        const CDataValue &e = table.arrayGet(1);
        QCOMPARE(QStringLiteral("%1 %2").arg(e.mapGet("nBoxType").asInt()).arg(int(e.mapGet("blRecycle").asBool())),
                 entryAfter);
    }
    // The callback changes the table in memory only; it writes no file itself.
    QVERIFY(f.writes.isEmpty());

    // A reference no entry carries changes nothing.
    int again = code;
    // ref + 5 is beyond both entries, so the result is 1 whatever the code, and the count stays as
    // the first call left it.
    QCOMPARE(PluginSmsBusiness::DeleteSMSInPCInbox(nullptr, nullptr, ref + 5, again), 1);
    QCOMPARE(f.store().inboxTable().arrayCount(), entryAfter.isEmpty() ? 1u : 2u);
}

// Messages arriving before the IMSI is known stay listed once it is; another SIM's do not.
void TestSmsService::pcInboxCallbacks()
{
    SmsFixture f;
    int first = 0;
    // Saved before MESSAGE_SMS_INIT, so no IMSI is known yet. The callback hands back the new
    // reference and writes the inbox file at once.
    QCOMPARE(PluginSmsBusiness::SaveSMSInPCInbox(nullptr, nullptr, "0791AB", 6, first, false), 0);
    QCOMPARE(first, 1);
    QCOMPARE(f.writes.value(QStringLiteral("Sms_Inbox_Table.xml")), 1);
    f.addInbox(255, true, QStringLiteral("262029999999999"));
    QCOMPARE(f.invoke("MESSAGE_SMS_INIT", CDataValue(1)), 0);
    int second = 0;
    QCOMPARE(PluginSmsBusiness::SaveSMSInPCInbox(nullptr, nullptr, "0791CD", 7, second, false), 0);
    // The entry of the other SIM took reference 2, so this one gets 3: references are shared by
    // all SIMs in the table.
    QCOMPARE(second, 3);
    QCOMPARE(PluginSmsBusiness::ModifySmsTagInPC(nullptr, false, second), 0);

    std::vector<TSMSRecordInPC> list;
    QCOMPARE(PluginSmsBusiness::GetSMSListInPCInbox(nullptr, nullptr, list), 0);
    // Two of the three entries are listed: the one without an IMSI and the one of the current SIM.
    QCOMPARE(int(list.size()), 2);
    QCOMPARE(list[0].nRef, 1);
    QCOMPARE(list[0].unread, true);
    QCOMPARE(list[0].nStatus, 255);
    QCOMPARE(list[0].nLen, 6);
    QCOMPARE(list[0].pdu, std::string("0791AB"));
    QCOMPARE(list[1].nRef, 3);
    QCOMPARE(list[1].unread, false);
    QCOMPARE(f.store().inboxTable().arrayGet(2).mapGet("IMSI").asQString(), kImsi);
    // The early entry is not given an IMSI afterwards, so the list has to accept entries without
    // one.
    QCOMPARE(f.store().inboxTable().arrayGet(0).mapGet("IMSI").asQString(), QString());
}

// Outbox dates: the text is ours ("%4d", so a year below 1000 is padded with blanks), the parts are
// read by position with 0 for what is missing.
void TestSmsService::outboxDatesMatchPython()
{
    // The years 999 and 5 show the padding with blanks, to " 999" and "   5"; the other parts are
    // padded with zeros.
    const QList<QList<int>> dates{{2011, 3, 5, 9, 7, 2}, {999, 12, 31, 23, 59, 59}, {5, 1, 1, 0, 0, 0}};
    for (const QList<int> &d : dates) {
        TSmsDateTime t;
        t.year = uint16_t(d[0]);
        t.month = uint8_t(d[1]);
        t.day = uint8_t(d[2]);
        t.hour = uint8_t(d[3]);
        t.minute = uint8_t(d[4]);
        t.second = uint8_t(d[5]);
        QStringList args;
        for (int v : d)
            args << QString::number(v);
        // Python's % operator follows the same rules for %4d and %02d and so serves as an
        // independent reference. end='' leaves out the newline.
        QCOMPARE(SmsText::outboxDateText(t),
                 python(QStringLiteral("import sys; print('%4d/%02d/%02d %02d:%02d:%02d' % tuple(int(a) for a in sys.argv[1:]), end='')"),
                        args));
    }

    // Cuts the text at fixed positions, takes 0 for a part that is no number, and masks each part
    // to the width of its field. int() accepts leading blanks, so " 999" reads as 999.
    const QString reader = QStringLiteral(
        "import sys\n"
        "t = sys.argv[1]\n"
        "def part(a, b):\n"
        "    try: return int(t[a:b])\n"
        "    except ValueError: return 0\n"
        "print(part(0,4) & 0xFFFF, part(5,7) & 0xFF, part(8,10) & 0xFF, part(11,13) & 0xFF, part(14,16) & 0xFF, part(17,19) & 0xFF)\n");
    // The fourth text gives 2011 0 5 9 0 0: "xx" is no number, the single "9" still counts as the
    // hour, and the rest is absent. The last one keeps 99 as its seconds, since the range is not
    // checked.
    const QStringList texts{QStringLiteral("2011/03/05 09:07:02"), QStringLiteral(" 999/12/31 23:59:59"),
                            QStringLiteral("2011/03/05"), QStringLiteral("2011/xx/05 9"), QString(),
                            QStringLiteral("2011/03/05 09:07:99")};
    for (const QString &text : texts) {
        const TSmsDateTime t = SmsText::parseDateText(text);
        const QString ours = QStringLiteral("%1 %2 %3 %4 %5 %6").arg(t.year).arg(t.month).arg(t.day)
                                 .arg(t.hour).arg(t.minute).arg(t.second);
        QCOMPARE(ours, python(reader, {text}));
    }
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSmsService)
#include "tst_sms_service.moc"
