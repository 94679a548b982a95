// The AT layer's operations against a small scripted modem on a pseudo-terminal.
#include "CAtEngine.h"
#include "AtText.h"
#include "CAtSublayer.h"
#include "CallbackTable.h"
#include "MiniModem.h"

#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include "CTimeScale.h"

#include <QtTest/QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Joins a scripted modem, the engine and the AT layer behind the LayerHarness interface, so that
// the scenarios of CallbackTable can run against them. The members are built in the order modem,
// engine, sublayer and destroyed in reverse, so each outlives the one that uses it.
class ModemHarness : public LayerHarness
{
public:
    ModemHarness()
        : sublayer(&engine)
    {
        // Switched off before the port opens, so that the modem asks for no PIN in any of these
        // tests.
        modem.pinCheck = false;
        engine.open(modem.path());
        // The layer is told only after the engine has the port open.
        sublayer.portOpened();
    }
    TInterfaceAtSublayer &layer() override { return sublayer; }
    void putSim(int stat, const QByteArray &pduHex) override { modem.addSms(stat, pduHex); }
    QList<QByteArray> simPdus() override
    {
        // The modem changes its store while it serves commands, so the copy is made under its
        // lock.
        std::lock_guard<std::mutex> lock(modem.mutex);
        QList<QByteArray> out;
        for (const auto &s : modem.sms)
            out << s.pdu;
        return out;
    }
    void fillSim() override
    {
        // addSms() returns the slot it used, counted from 1, and nothing positive once the SIM is
        // full, which ends the loop.
        while (modem.addSms(1, CallbackTable::deliverHex(QStringLiteral("filler"))) > 0) {
        }
    }
    QList<QByteArray> sentPdus() override
    {
        std::lock_guard<std::mutex> lock(modem.mutex);
        return modem.submitted;
    }

    MiniModem modem;
    CAtEngine engine;
    CAtSublayer sublayer;
};

} // namespace

// Tests that need a modem build a ModemHarness of their own, so no SIM, phonebook or context state
// passes from one to the next. Expected results are the layer's numbers: 0 for success, 4 for
// refused input, 38 for a port that is not open, 2 for a time-out, and the modem's own errors as
// 1, 100 + CME or 2000 + CMS.
class TestAtSublayer : public QObject
{
    Q_OBJECT
private slots:
    void callbackTable_data();
    void callbackTable();
    void listedUnreadStaysUnread();
    void concatenatedListingAndFurtherPart();
    void newMessageKeptOnThePc();
    void messageInPartsPutBackWhole();
    void submitPdusCarryProfileAndReport_data();
    void submitPdusCarryProfileAndReport();
    void phonebook();
    void phonebookRefusesBeforeSending_data();
    void phonebookRefusesBeforeSending();
    void deviceInformationAndContexts();
    void serviceCentre();
    void numberWithType_data();
    void numberWithType();
    void faults_data();
    void faults();
    void sendAnsweredLate_data();
    void sendAnsweredLate();
    void closedPortAnswersNotReady();
    void inputChecksRefuseBeforeSending_data();
    void inputChecksRefuseBeforeSending();
};

void TestAtSublayer::callbackTable_data()
{
    QTest::addColumn<int>("row");
    const auto scenarios = CallbackTable::scenarios();
    for (int i = 0; i < scenarios.size(); ++i)
        QTest::newRow(scenarios.at(i).name) << i;
}

void TestAtSublayer::callbackTable()
{
    QFETCH(int, row);
    ModemHarness harness;
    PcStoreRecorder pc;
    // Attached before the scenario runs, so that the layer's calls to the PC store reach the
    // recorder.
    pc.attach(harness.sublayer);
    CallbackTable::scenarios().at(row).run(harness, pc);
}

// A message in parts moved from the PC to the SIM: once the SIM holds it whole it has moved, even
// when a later PC part cannot be let go (that part stays beside it); when the first cannot, the
// SIM copy goes again.
void TestAtSublayer::messageInPartsPutBackWhole()
{
    for (int failing : {1, 2}) {
        ModemHarness h;
        PcStoreRecorder pc;
        pc.attach(h.sublayer);
        SmsPdu::DeliverOptions options;
        options.originator = QStringLiteral("+4917012345");
        options.reference = 7;
        // 200 characters exceed the 160 of a single message. Parts hold 153 each because of their
        // header, so this gives 153 + 47.
        const auto parts = SmsPdu::encodeDeliver(QString(200, QLatin1Char('y')), options);
        QCOMPARE(parts.size(), 2);
        QList<int> refs;
        for (const QByteArray &part : parts)
            refs << pc.addInbox(SmsPdu::toHex(part).toStdString(), false);
        // failing is 1 or 2, so the PC refuses to delete the first or the second part.
        pc.deleteFailsFor = refs.at(failing - 1);
        int simRef = -1;
        // The first part's reference stands for the whole message.
        const int result = h.sublayer.SMSMoveSMS(refs.first(), false, SMS_STORAGE_SIM, simRef, 0);
        if (failing == 1) {
            // Nothing has left the PC yet, so the move can be undone: the SIM is empty again and
            // both parts are still on the PC.
            QVERIFY(result != 0);
            QVERIFY(h.simPdus().isEmpty());
            QCOMPARE(pc.inbox.size(), size_t(2));
        } else {
            // The first part has already left the PC, so undoing would lose text. The move counts
            // as done and only the second part remains there as a double.
            QCOMPARE(result, 0);
            QCOMPARE(h.simPdus().size(), 2);
            QCOMPARE(pc.inbox.size(), size_t(1));
            QCOMPARE(pc.inbox.begin()->first, refs.at(1));
        }
    }
}

void TestAtSublayer::listedUnreadStaysUnread()
{
    ModemHarness h;
    h.putSim(0, CallbackTable::deliverHex(QStringLiteral("new one")));
    auto items = CallbackTable::list(h.sublayer);
    QCOMPARE(items.at(0).nStatus, 0);
    // SIM slots are reported with SimReferenceBase added, so slot 1 becomes 1 + SimReferenceBase.
    QCOMPARE(items.at(0).nIndex, 1 + SimReferenceBase);
    {
        std::lock_guard<std::mutex> lock(h.modem.mutex);
        QCOMPARE(h.modem.sms[1].stat, 1);  // the modem marked it read
    }
    items = CallbackTable::list(h.sublayer);
    // The modem now says read, so the unread state must come from what the layer remembered at the
    // first listing.
    QCOMPARE(items.at(0).nStatus, 0);
    // Tag 1 is turned down with result 1. Tag 0 is accepted, and the listing after it shows status
    // 1, read.
    QCOMPARE(h.sublayer.SMSModifyTag(items.at(0).nIndex, 1), 1);
    QCOMPARE(h.sublayer.SMSModifyTag(items.at(0).nIndex, 0), 0);
    items = CallbackTable::list(h.sublayer);
    QCOMPARE(items.at(0).nStatus, 1);
    const TSmsListItem &item = items.at(0);
    QCOMPARE(QByteArray(item.szNumber), QByteArray("+4917012345"));
    QCOMPARE(QString::fromStdWString(item.content), QStringLiteral("new one"));
    // The item carries local time, so the expected hour is worked out from 08:07:02 UTC with the
    // machine's own zone.
    const QDateTime local = QDateTime(QDate(2026, 3, 5), QTime(8, 7, 2), Qt::UTC).toLocalTime();
    QCOMPARE(int(item.dateTime.year), 2026);
    QCOMPARE(int(item.dateTime.hour), local.time().hour());
    QCOMPARE(int(item.dateTime.minute), 7);
    QCOMPARE(item.nHandleFlag, 1);
    QCOMPARE(item.nShowFlag, 1);
}

void TestAtSublayer::concatenatedListingAndFurtherPart()
{
    ModemHarness h;
    SmsPdu::DeliverOptions options;
    options.originator = QStringLiteral("+4917012345");
    options.timestamp = QDateTime::currentDateTime();
    options.reference = 42;
    // 310 characters make parts of 153, 153 and 4, so the third part is just "cccc".
    const QString text = QString(150, QLatin1Char('a')) + QString(150, QLatin1Char('b'))
        + QString(10, QLatin1Char('c'));
    const auto parts = SmsPdu::encodeDeliver(text, options);
    QCOMPARE(parts.size(), 3);
    h.putSim(1, CallbackTable::deliverHex(QStringLiteral("single")));
    // Parts 3 and 1 are stored; the list shows one item under the lower index.
    h.putSim(1, SmsPdu::toHex(parts[2]));
    h.putSim(1, SmsPdu::toHex(parts[0]));
    auto items = CallbackTable::list(h.sublayer);
    QCOMPARE(items.size(), size_t(2));
    const TSmsListItem &joined = items.at(1);
    // The item takes the lowest slot, 2, although that slot holds the last part of the text.
    QCOMPARE(joined.nIndex, 2 + SimReferenceBase);
    QCOMPARE(joined.nPartCount, 3);
    QCOMPARE(joined.nPartsPresent, 2);
    // Parts are joined by their number, not by slot: the first 153 characters, then the 4 from
    // position 306, with nothing marking the gap.
    QCOMPARE(QString::fromStdWString(joined.content),
             text.left(153) + text.mid(306));

    // The third part again, as networks repeat one: still two parts of three, its text once.
    const int again = h.modem.addSms(0, SmsPdu::toHex(parts[2]));
    TSmsListItem repeated;
    int repeatedArrival = -1;
    QCOMPARE(h.sublayer.SMSReadNewSMS(QByteArray("+CMTI: \"SM\"," + QByteArray::number(again)).constData(),
                                      repeated, repeatedArrival), 0);
    // Counting stored PDUs would give three here and report the message as complete while part 2
    // is missing.
    QCOMPARE(repeated.nPartsPresent, 2);
    QCOMPARE(QString::fromStdWString(repeated.content), text.left(153) + text.mid(306));
    const auto relisted = CallbackTable::list(h.sublayer);
    QCOMPARE(relisted.at(1).nPartsPresent, 2);
    QCOMPARE(QString::fromStdWString(relisted.at(1).content), text.left(153) + text.mid(306));

    // Part 2 arrives: arrival 3 under the same reference with every part's text.
    const int index = h.modem.addSms(0, SmsPdu::toHex(parts[1]));
    TSmsListItem item;
    int arrival = -1;
    QCOMPARE(h.sublayer.SMSReadNewSMS(QByteArray("+CMTI: \"SM\"," + QByteArray::number(index)).constData(),
                                      item, arrival), 0);
    QCOMPARE(arrival, 3);
    // The reference must not change as parts arrive, or a client would see a second message.
    QCOMPARE(item.nIndex, joined.nIndex);
    QCOMPARE(item.nPartsPresent, 3);
    QCOMPARE(QString::fromStdWString(item.content), text);
    // The earlier parts were stored as read; the newly arrived one makes the whole message unread.
    QCOMPARE(item.nStatus, 0);

    // Deleting the reference removes every part.
    int operation = 0;
    QCOMPARE(h.sublayer.SMSDelete(item.nIndex, operation), 0);
    // Four PDUs go, the repeated copy of part 3 among them, and only "single" is left.
    QCOMPARE(h.simPdus().size(), 1);

    // A status report arrives with arrival 2 and its TP-ST.
    SmsPdu::StatusReportOptions report;
    report.recipient = QStringLiteral("+4917012345");
    report.timestamp = QDateTime::currentDateTime();
    report.dischargeTime = report.timestamp;
    // This value must come back unchanged as nReportStatus below.
    report.status = 0x41;
    const int reportIndex = h.modem.addSms(0, SmsPdu::toHex(SmsPdu::encodeStatusReport(report)));
    QCOMPARE(h.sublayer.SMSReadNewSMS(QByteArray("+CDSI: \"SM\"," + QByteArray::number(reportIndex)).constData(),
                                      item, arrival), 0);
    QCOMPARE(arrival, 2);
    QCOMPARE(item.nMsgType, 2);
    QCOMPARE(item.nReportStatus, 0x41);
    // A line without a usable index is refused with 4.
    QCOMPARE(h.sublayer.SMSReadNewSMS("+CMTI: garbage", item, arrival), 4);
}

void TestAtSublayer::newMessageKeptOnThePc()
{
    ModemHarness h;
    PcStoreRecorder pc;
    pc.attach(h.sublayer);
    // From here on new messages are to be moved to the PC, which is storage 4.
    QCOMPARE(h.sublayer.SMSSetPreferredStorage(4), 0);
    const QByteArray pdu = CallbackTable::deliverHex(QStringLiteral("to the pc"));
    const int index = h.modem.addSms(0, pdu);
    TSmsListItem item;
    int arrival = -1;
    QCOMPARE(h.sublayer.SMSReadNewSMS(QByteArray("+CMTI: \"SM\"," + QByteArray::number(index)).constData(),
                                      item, arrival), 0);
    QCOMPARE(arrival, 1);
    QCOMPARE(item.nStorage, 4);
    // A message kept on the PC goes by the PC store's own reference, without SimReferenceBase.
    QCOMPARE(item.nIndex, pc.inbox.begin()->first);
    // The SIM copy is removed once the PC has the message, which frees the slot.
    QVERIFY(h.simPdus().isEmpty());
    // A failing PC store leaves the message on the SIM, and it is announced from there.
    pc.saveFailsAfter = 0;
    const int second = h.modem.addSms(0, pdu);
    QCOMPARE(h.sublayer.SMSReadNewSMS(QByteArray("+CMTI: \"SM\"," + QByteArray::number(second)).constData(),
                                      item, arrival), 0);
    // Arrival 0 with storage 1 says the message is still on the SIM, so its reference is the slot
    // plus SimReferenceBase again. Nothing is lost and the call still succeeds.
    QCOMPARE(arrival, 0);
    QCOMPARE(item.nStorage, 1);
    QCOMPARE(item.nIndex, second + SimReferenceBase);
    QCOMPARE(QString::fromStdWString(item.content), QStringLiteral("to the pc"));
    QCOMPARE(h.simPdus().size(), 1);
}

void TestAtSublayer::submitPdusCarryProfileAndReport_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("report");
    QTest::addColumn<int>("validity");
    // TP-VP values of the four validity choices (3GPP TS 23.040 9.2.3.12.1).
    QTest::newRow("12 hours") << QByteArray("\x01\x00\x00\x0c", 4) << false << 143;
    // The values follow the standard's steps: 143 is (143 + 1) x 5 minutes = 12 hours, 167 is 12
    // hours + (167 - 143) x 30 minutes = 24 hours, 196 is 196 - 166 = 30 days, and 255 is the top
    // of the range. The profiles contain NUL bytes, hence the explicit length of 4.
    QTest::newRow("24 hours") << QByteArray("\x01\x00\x00\x18", 4) << true << 167;
    QTest::newRow("30 days") << QByteArray("\x01\x00\x1e\x00", 4) << false << 196;
    QTest::newRow("maximum") << QByteArray("\x01\xff\x00\x00", 4) << true << 255;
}

void TestAtSublayer::submitPdusCarryProfileAndReport()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, report);
    QFETCH(int, validity);
    ModemHarness h;
    // Profile and report setting are stored first and must show up in the next submit.
    QCOMPARE(h.sublayer.SMSSetProfile(reinterpret_cast<const unsigned char *>(profile.constData())), 0);
    QCOMPARE(h.sublayer.SMSSetDeliveryReport(report), 0);
    TSmsSendItem item;
    std::strcpy(item.szNumber, "+4917011111");
    item.content = L"Gr\u00fc\u00dfe";
    QCOMPARE(h.sublayer.SMSSendSMS(item, nullptr, nullptr), 0);
    // value(0) gives an empty array if nothing was sent, where at(0) would be out of range. The
    // PDU is decoded again, so the checks do not depend on its exact bytes.
    const SmsPdu::SmsMessage sent = SmsPdu::decodeHex(h.sentPdus().value(0));
    QVERIFY(sent.ok);
    QCOMPARE(sent.validity, validity);
    QCOMPARE(sent.statusReportRequested, report);
    QCOMPARE(sent.number, QStringLiteral("+4917011111"));
    QCOMPARE(sent.text, QStringLiteral("Gr\u00fc\u00dfe"));
    // The command's length is the TPDU's, without the service-centre field.
    QVERIFY(h.modem.peer().commands().contains(
        "AT+CMGS=" + QByteArray::number(h.sentPdus().value(0).size() / 2 - 1)));
}

void TestAtSublayer::phonebook()
{
    ModemHarness h;
    h.modem.phonebookCapacity = 3;
    // Only the middle one of three entries is taken, so free places lie on both sides of it.
    h.modem.phonebook.insert(2, {QStringLiteral("+4930123"), QStringLiteral("Zo\u00eb")});
    int values[6];
    QCOMPARE(h.sublayer.PBGetConstraint(values), 0);
    // The first three values are the capacity, the longest number and the longest name.
    // phonebookRefusesBeforeSending() goes one past the last two, with 21 and 15.
    QCOMPARE(values[0], 3);
    QCOMPARE(values[1], 20);
    QCOMPARE(values[2], 14);
    std::vector<TPbItem> items;
    QCOMPARE(h.sublayer.PBReadList(items), 0);
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0].nIndex, 2);
    QCOMPARE(QString::fromStdWString(items[0].info.name), QStringLiteral("Zo\u00eb"));
    QCOMPARE(QByteArray::fromStdString(items[0].info.number), QByteArray("+4930123"));

    TPbBaseInfo info;
    // Quotes and a comma are also the separators of the command, so the name has to reach the
    // modem without being taken for them.
    info.name = L"A \"q\", x";
    info.number = "*100#";
    int index = 0;
    // Index 0 asks for the first free place, which is returned in index: 1 here, then 3, since 2
    // is taken.
    QCOMPARE(h.sublayer.PBWrite(0, info, index), 0);
    QCOMPARE(index, 1);
    QCOMPARE(h.modem.phonebook.value(1).name, QStringLiteral("A \"q\", x"));
    QCOMPARE(h.sublayer.PBWrite(0, info, index), 0);
    QCOMPARE(index, 3);
    // Full: the per-item error, never the batch end 36.
    QCOMPARE(h.sublayer.PBWrite(0, info, index), 120);
    int total = 0, used = 0;
    QCOMPARE(h.sublayer.PBGetStorageInfo(total, used), 0);
    QCOMPARE(total, 3);
    QCOMPARE(used, 3);
    QCOMPARE(h.sublayer.PBDelete(0, 2), 0);
    QVERIFY(!h.modem.phonebook.contains(2));
    QCOMPARE(h.sublayer.PBWrite(0, info, index), 0);
    // The place just deleted is the only free one and is used again.
    QCOMPARE(index, 2);
    TPbItem update;
    update.nIndex = 2;
    update.info.name = L"Bo";
    update.info.number = "+1";
    // Unlike PBWrite() with index 0, this overwrites the entry named by nIndex.
    QCOMPARE(h.sublayer.PBUpdate(update), 0);
    QCOMPARE(h.modem.phonebook.value(2).number, QStringLiteral("+1"));
}

void TestAtSublayer::phonebookRefusesBeforeSending_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("number");
    // Such a quote would close the argument early and let the rest act as further parameters.
    QTest::newRow("number with a quote") << QStringLiteral("A") << QByteArray("123\",\"x");
    QTest::newRow("number with letters") << QStringLiteral("A") << QByteArray("12ab");
    QTest::newRow("empty number") << QStringLiteral("A") << QByteArray();
    // One more than the 20 digits the modem allows; the name in the next row is one over its 14.
    QTest::newRow("number too long") << QStringLiteral("A") << QByteArray(21, '1');
    QTest::newRow("name too long") << QString(15, QLatin1Char('n')) << QByteArray("1");
    // Eight characters outside the GSM alphabet take 1 + 2 x 8 SIM bytes, more than 14.
    QTest::newRow("wide name too long") << QString(8, QChar(0x4E2D)) << QByteArray("1");
}

void TestAtSublayer::phonebookRefusesBeforeSending()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, number);
    ModemHarness h;
    TPbBaseInfo info;
    info.name = name.toStdWString();
    info.number = number.toStdString();
    int index = 0;
    // Index 0 would let a valid entry be written, so the 4 is due to the name or number alone.
    QCOMPARE(h.sublayer.PBWrite(0, info, index), 4);
    // The layer may still query the modem, for instance for its limits; only the write itself must
    // not go out.
    for (const QByteArray &command : h.modem.peer().commands())
        QVERIFY2(!command.startsWith("AT+CPBW="), command.constData());
}

void TestAtSublayer::deviceInformationAndContexts()
{
    ModemHarness h;
    TDeviceInfo info;
    QCOMPARE(h.sublayer.GetDeviceInfo(info), 0);
    QCOMPARE(QByteArray(info.szIMSI), QByteArray("262017654321098"));
    QCOMPARE(QByteArray(info.szIMEI), QByteArray("490154203237518"));
    QCOMPARE(QByteArray(info.szICCID), QByteArray("89491234567890123456"));

    h.modem.contexts.insert(1, {"IPV4V6", QString()});
    QCOMPARE(h.sublayer.SetAPN("internet.example-1", 0), 0);
    // Setting the APN keeps the context's type. Writing a fixed type would turn IPV4V6 into
    // something else here.
    QCOMPARE(h.modem.contexts.value(1).first, QByteArray("IPV4V6"));
    QCOMPARE(h.modem.contexts.value(1).second, QStringLiteral("internet.example-1"));
    // A quote in the APN would end the argument early, so it is refused.
    QCOMPARE(h.sublayer.SetAPN("bad\",apn", 0), 4);
    char id[8], type[24], apn[128];
    QCOMPARE(h.sublayer.PDPGetContext(id, type, apn), 0);
    QCOMPARE(QByteArray(id), QByteArray("1"));
    QCOMPARE(QByteArray(type), QByteArray("IPV4V6"));
    QCOMPARE(QByteArray(apn), QByteArray("internet.example-1"));
    QCOMPARE(h.sublayer.PDPSetContext("2", "IPV6", "web", nullptr), 0);
    QCOMPARE(h.modem.contexts.value(2).second, QStringLiteral("web"));
    // Three refusals for three arguments: context number 17, type PPP, and an address whose last
    // octet, 300, exceeds 255.
    QCOMPARE(h.sublayer.PDPSetContext("17", "IP", nullptr, nullptr), 4);
    QCOMPARE(h.sublayer.PDPSetContext("1", "PPP", nullptr, nullptr), 4);
    QCOMPARE(h.sublayer.PDPSetContext("1", "IP", "a", "10.0.0.300"), 4);

    int state = -1;
    QCOMPARE(h.sublayer.ECMGetState(state), 0);
    // The states seen here are 0 before connecting, 2 when connected and 4 after disconnecting, so
    // 4 is not the same as never having connected.
    QCOMPARE(state, 0);
    QCOMPARE(h.sublayer.ECMConnect(), 0);
    QCOMPARE(h.sublayer.ECMGetState(state), 0);
    QCOMPARE(state, 2);
    QCOMPARE(h.sublayer.ECMDisconnect(), 0);
    QCOMPARE(h.sublayer.ECMGetState(state), 0);
    QCOMPARE(state, 4);
    QCOMPARE(h.sublayer.ECMSetAutoConnect(1, true), 0);
    char buffer[10];
    QCOMPARE(h.sublayer.ECMGetAutoConnect(buffer), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("1"));
    // Fourteen characters for a buffer of ten: nine are kept and the last place holds the
    // terminating NUL.
    h.modem.ecmAuto = "12345678901234";
    QCOMPARE(h.sublayer.ECMGetAutoConnect(buffer), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("123456789"));
    // With both flags set, 4 | 1 = 5, the command carries the single protocol value 2. User and
    // password go out as UCS-2 hex, so "u" becomes 0075.
    QCOMPARE(h.sublayer.ECMSetAuth("user", "secret", 4 | 1), 0);
    QVERIFY(h.modem.peer().commands().contains(
        "AT+CGAUTH=1,2,\"0075007300650072\",\"007300650063007200650074\""));
}

void TestAtSublayer::serviceCentre()
{
    ModemHarness h;
    char number[24];
    QCOMPARE(h.sublayer.SMSGetServiceCenter(number), 0);
    QCOMPARE(QByteArray(number), QByteArray("+491710760000"));
    QCOMPARE(h.sublayer.SMSSetServiceCenter("+4917100000"), 0);
    QCOMPARE(h.modem.serviceCentre, QByteArray("+4917100000"));
    // The first number contains a quote that would break out of the argument; the second has 21
    // digits, which is too many.
    QCOMPARE(h.sublayer.SMSSetServiceCenter("+491710\",1"), 4);
    QCOMPARE(h.sublayer.SMSSetServiceCenter("+123456789012345678901"), 4);
    // A centre longer than the field is refused, never cut.
    h.modem.serviceCentre = "+12345678901234567890123";
    // Plus sign and 23 digits make 24 characters, and with the NUL one more than the field holds.
    // A shortened centre would be a wrong number, so the field comes back empty.
    QCOMPARE(h.sublayer.SMSGetServiceCenter(number), 4);
    QCOMPARE(number[0], '\0');
    // A modem that keeps the centre as digits and says international in the type.
    {
        // The peer looks up its faults while it serves commands, so they are changed under the
        // lock.
        std::lock_guard<std::mutex> lock(h.modem.mutex);
        h.modem.faults.insert("AT+CSCA?", "\r\n+CSCA: \"" + AtText::toUcs2Hex(QStringLiteral("491710760000"))
                                              + "\",145\r\nOK\r\n");
    }
    QCOMPARE(h.sublayer.SMSGetServiceCenter(number), 0);
    // The type 145 supplies the plus sign that the digits lack, so the result equals the one at
    // the start.
    QCOMPARE(QByteArray(number), QByteArray("+491710760000"));
    {
        std::lock_guard<std::mutex> lock(h.modem.mutex);
        h.modem.faults.remove("AT+CSCA?");
    }
    TSmsStorageState state;
    h.putSim(1, CallbackTable::deliverHex(QStringLiteral("x")));
    QCOMPARE(h.sublayer.SMSGetStorageState(state), 0);
    QCOMPARE(state.nSimUsed, 1);
    QCOMPARE(state.nSimTotal, 20);
}

void TestAtSublayer::numberWithType_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("expected");
    // The same number in UCS-2 hex has four hex digits a character: "1" is 0031, and eleven digits
    // become 44. decodeNumber() has to tell this form from plain digits.
    const QByteArray hexDigits = AtText::toUcs2Hex(QStringLiteral("15550100062"));
    const QByteArray hexPlus = AtText::toUcs2Hex(QStringLiteral("+15550100062"));
    QTest::newRow("145 digits") << QByteArray("15550100062") << QByteArray("145") << "+15550100062";
    QTest::newRow("145 with +") << QByteArray("+15550100062") << QByteArray("145") << "+15550100062";
    QTest::newRow("145 ucs2") << hexDigits << QByteArray("145") << "+15550100062";
    QTest::newRow("145 ucs2 with +") << hexPlus << QByteArray("145") << "+15550100062";
    QTest::newRow("145 spaced") << QByteArray("15550100062") << QByteArray(" 145") << "+15550100062";
    // 144 is 0x90 and 145 is 0x91. They differ only in the numbering plan; the bits for
    // international are the same, so both add the plus sign.
    QTest::newRow("144 international, unknown plan") << QByteArray("4930123") << QByteArray("144") << "+4930123";
    QTest::newRow("129 digits") << QByteArray("15550100062") << QByteArray("129") << "15550100062";
    // A plus sign that is already there is kept, even if the type does not say international.
    QTest::newRow("129 with + kept") << QByteArray("+15550100062") << QByteArray("129") << "+15550100062";
    QTest::newRow("161 national") << QByteArray("0301234") << QByteArray("161") << "0301234";
    QTest::newRow("no type") << QByteArray("0301234") << QByteArray() << "0301234";
    QTest::newRow("type not a number") << QByteArray("0301234") << QByteArray("x145") << "0301234";
    // 401 does not fit into one octet. Cut to eight bits it would be 401 - 256 = 145 and wrongly
    // add a plus sign.
    QTest::newRow("type out of range") << QByteArray("0301234") << QByteArray("401") << "0301234";
    // No number stays no number; a lone plus sign would look like one.
    QTest::newRow("145 empty number") << QByteArray() << QByteArray("145") << QString();
    QTest::newRow("145 service code") << QByteArray("*100#") << QByteArray("145") << "+*100#";
}

void TestAtSublayer::numberWithType()
{
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, type);
    QFETCH(QString, expected);
    QCOMPARE(AtText::decodeNumber(number, type), expected);
}

void TestAtSublayer::faults_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("error") << QByteArray("\r\nERROR\r\n") << 1;
    QTest::newRow("cme") << QByteArray("\r\n+CME ERROR: 13\r\n") << 113;
    QTest::newRow("cms") << QByteArray("\r\n+CMS ERROR: 322\r\n") << 2322;
    QTest::newRow("silence") << QByteArray() << 2;
    // A line that cannot be parsed is no failure: the final OK decides the result.
    QTest::newRow("garbage then ok") << QByteArray("\r\n\x01\x02garbage\xff\r\n+CPMS: junk\r\nOK\r\n") << 0;
    // The long line is dropped and the OK behind it still ends the command.
    QTest::newRow("100 KiB line") << QByteArray("\r\n" + QByteArray(100 * 1024, 'Z') + "\r\nOK\r\n") << 0;
}

void TestAtSublayer::faults()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    // Only silence waits out the command's time-out, 100 ms at this scale; every answer that comes
    // (a long one takes a while on a loaded machine) gets the full time-out.
    CTimeScale::setScale(answer.isEmpty() ? 0.02 : 1.0);
    ModemHarness h;
    h.modem.faults.insert("AT+CPMS?", answer);
    TSmsStorageState state;
    const int got = h.sublayer.SMSGetStorageState(state);
    // The result is kept in got so that the scale is back to normal before a failing check can
    // leave the test.
    CTimeScale::setScale(1.0);
    QCOMPARE(got, result);
    // The next command is answered normally.
    char number[24];
    // Checks that nothing of the faulty answer is taken for this one, and that a timed-out command
    // does not block the port.
    QCOMPARE(h.sublayer.SMSGetServiceCenter(number), 0);
    QCOMPARE(QByteArray(number), QByteArray("+491710760000"));
}

void TestAtSublayer::sendAnsweredLate_data()
{
    // The modem takes the PDU and stays silent; what it says before the probe's answer is the
    // send's late answer.
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<int>("result");
    // Trace: the send times out, then the probe brings +CMGS: 3, OK, +CMEE: 1, OK. The first OK
    // ends the send, so the caller gets 0 and not the time-out.
    QTest::newRow("sent") << QByteArray("\r\n+CMGS: 3\r\nOK\r\n") << 0;
    QTest::newRow("refused") << QByteArray("\r\n+CMS ERROR: 500\r\n") << 2500;
    // An OK without +CMGS carries no message reference, so it does not prove that the message was
    // sent, and the result stays 2.
    QTest::newRow("bare OK") << QByteArray("\r\nOK\r\n") << 2;
    QTest::newRow("nothing") << QByteArray() << 2;
}

void TestAtSublayer::sendAnsweredLate()
{
    QFETCH(QByteArray, late);
    QFETCH(int, result);
    CTimeScale::setScale(0.02);
    ModemHarness h;
    // The key stops at the equals sign, as the length behind it depends on the PDU. An empty
    // answer means silence.
    h.modem.faults.insert("AT+CMGS=", QByteArray());
    // The late answer is put ahead of the probe's own, the order in which a serial modem would
    // send them.
    h.modem.faults.insert("AT+CMEE?", late + "\r\n+CMEE: 1\r\nOK\r\n");
    TSmsSendItem item;
    std::strcpy(item.szNumber, "+4917011111");
    item.content = L"late";
    const int got = h.sublayer.SMSSendSMS(item, nullptr, nullptr);
    CTimeScale::setScale(1.0);
    QCOMPARE(got, result);
    h.modem.faults.clear();
    char number[24];
    // After the catch-up an ordinary command must get its own answer.
    QCOMPARE(h.sublayer.SMSGetServiceCenter(number), 0);
}

void TestAtSublayer::closedPortAnswersNotReady()
{
    // The engine is never opened, so no pseudo-terminal is involved. Device, message and phonebook
    // calls must all give 38 instead of waiting for a time-out.
    CAtEngine engine;
    CAtSublayer layer(&engine);
    TDeviceInfo info;
    QCOMPARE(layer.GetDeviceInfo(info), 38);
    std::vector<TSmsListItem> items;
    QCOMPARE(layer.SMSGetList(items), 38);
    int total = 0, used = 0;
    QCOMPARE(layer.PBGetStorageInfo(total, used), 38);
}

void TestAtSublayer::inputChecksRefuseBeforeSending_data()
{
    // check: "send" and "save" take the value as the number, "name" and "password" as the PDP
    // user name or password, "command" and "pdu" go to the engine as they are.
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("result");
    struct Check
    {
        const char *name;
        QByteArray good;
        QByteArray overLong;  // empty where the check is not one of length
    };
    const QList<Check> checks{
        {"send", "+15550100", "+" + QByteArray(21, '5')},
        {"save", "+15550100", "+" + QByteArray(21, '5')},
        {"name", QByteArray(255, 'u'), QByteArray(256, 'u')},
        {"password", "secret", QByteArray(1020, 'p')},
        {"command", "AT+CSQ", QByteArray()},
        {"pdu", "0011000B915155100010F00000AA0161", QByteArray()},
    };
    // Each of these has a meaning on the line: CR ends a command, Ctrl-Z ends a PDU and ESC
    // abandons the prompt. None may pass inside a value.
    const QList<QPair<const char *, QByteArray>> tails{
        {"LF", "\n"}, {"CR", "\r"}, {"Ctrl-Z", "\x1A"}, {"ESC", "\x1B"}};
    // Every check gets one good row and four with a tail; the tail is added to the good value, so
    // it alone causes the refusal. Four checks have an over-long row as well, which makes 6 + 24 +
    // 4 = 34 rows before the two below.
    for (const Check &check : checks) {
        QTest::addRow("%s, taken", check.name) << QByteArray(check.name) << check.good << 0;
        for (const auto &tail : tails)
            QTest::addRow("%s, trailing %s", check.name, tail.first)
                << QByteArray(check.name) << check.good + tail.second << 4;
        if (!check.overLong.isEmpty())
            QTest::addRow("%s, over-long", check.name) << QByteArray(check.name) << check.overLong << 4;
    }
    // Trimming the end would not catch this one: the control character stands between two complete
    // commands.
    QTest::newRow("command, LF inside") << QByteArray("command") << QByteArray("AT+CSQ\nAT+CFUN=0") << 4;
    // The limit counts bytes. 128 characters would pass as a length, but each takes two bytes in
    // UTF-8, making 256, one over the 255 allowed.
    QTest::newRow("name, multi-byte over-long") << QByteArray("name") << QString(128, QChar(0xE9)).toUtf8() << 4;
}

void TestAtSublayer::inputChecksRefuseBeforeSending()
{
    QFETCH(QByteArray, check);
    QFETCH(QByteArray, value);
    QFETCH(int, result);
    ModemHarness h;
    int got = -1;
    QByteArray written;  // the command a taken value reaches the modem with
    if (check == "send") {
        TSmsSendItem item;
        std::memcpy(item.szNumber, value.constData(), size_t(std::min(value.size(), 23)));
        item.content = L"hi";
        got = h.sublayer.SMSSendSMS(item, nullptr, nullptr);
        written = "AT+CMGS=";
    } else if (check == "save") {
        TSmsSubmitRecord record;
        std::memcpy(record.szNumber, value.constData(), size_t(std::min(value.size(), 23)));
        record.content = L"hi";
        int reference = -1;
        got = h.sublayer.SMSWriteSubmitSMS(record, SMS_STORAGE_SIM, false, true, 1, reference, nullptr, 0, 0);
        written = "AT+CMGW=";
    } else if (check == "name" || check == "password") {
        // Only one of the two varies and the other is known to be good, so a refusal points at the
        // value under test.
        const QByteArray name = check == "name" ? value : QByteArray("user");
        const QByteArray password = check == "password" ? value : QByteArray("secret");
        got = h.sublayer.ECMSetAuth(name.constData(), password.constData(), 1);
        written = "AT+CGAUTH=";
    } else if (check == "command") {
        // These last two go to the engine directly, as its own check must hold without the layer's
        // checks before it.
        got = h.engine.execute(value).result;
        written = "AT+CSQ";
    } else {
        // The good PDU is 32 hex digits, 16 octets; without the one-octet service-centre field
        // that leaves the 15 in the command.
        got = h.engine.execute("AT+CMGS=15", value).result;
        written = "AT+CMGS=";
    }
    QCOMPARE(got, result);
    const QList<QByteArray> commands = h.modem.peer().commands();
    if (result == 0) {
        // Other commands may come first to prepare the modem, so only the last one is compared.
        QVERIFY(!commands.isEmpty() && commands.last().startsWith(written));
        return;
    }
    // Not even a preparing command may go out before the refusal. The message is percent-encoded
    // so that control characters can be seen in it.
    QVERIFY2(commands.isEmpty(), commands.join(" | ").toPercentEncoding(" |=+\"").constData());
    // A lone CR would not be listed as a command, so it is checked separately.
    QCOMPARE(h.modem.peer().strayCarriageReturns(), 0);
}

QTEST_GUILESS_MAIN(TestAtSublayer)
#include "tst_atsublayer.moc"
