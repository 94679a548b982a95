/*
 * Builds a table of named checks, each a lambda that takes a harness around some AT layer and a
 * recorder playing the PC store. A check seeds the SIM or the recorder, or fills in a send item,
 * runs the layer's operation, and compares the result with what both sides then hold. Counts such
 * as one inbox entry or three sent PDUs are absolute, so each run needs an empty SIM, an empty
 * sent list and a fresh recorder whose callbacks the layer already knows. A failing QCOMPARE or
 * QVERIFY only returns from its lambda, so a runner has to ask QtTest whether the check failed.
 */
#ifndef CALLBACKTABLE_H
#define CALLBACKTABLE_H

// What the plug-ins rely on from the AT layer's PC-storage callbacks and references, run alike
// against the real layer (on a modem) and against FakeAtSublayer.
#include "PcStoreRecorder.h"
#include "TInterfaceAtSublayer.h"

#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include <QtTest/QtTest>

#include <cstring>
#include <functional>

class LayerHarness
{
public:
    virtual ~LayerHarness() = default;
    // Called again for each operation, so it must keep returning the same layer; references from
    // one call are used in the next.
    virtual TInterfaceAtSublayer &layer() = 0;
    // Puts a message on the SIM; the caller lists before using it.
    virtual void putSim(int stat, const QByteArray &pduHex) = 0;
    // One entry per stored part, not per listed message. Values are compared byte for byte with
    // SmsPdu::toHex output, so an implementation must return the same hex form.
    virtual QList<QByteArray> simPdus() = 0;
    // Must leave no free slot, as the put-back scenario expects the very next write to the SIM to
    // fail.
    virtual void fillSim() = 0;
    // Accumulates over sends: the progress scenario expects 3 entries and then 4.
    virtual QList<QByteArray> sentPdus() = 0;
};

namespace CallbackTable {

// The fixed timestamp makes equal arguments give equal PDUs, which the byte comparisons need. Only
// the first part is kept, so the text has to fit a single message.
inline QByteArray deliverHex(const QString &text, const QString &from = QStringLiteral("+4917012345"))
{
    SmsPdu::DeliverOptions options;
    options.originator = from;
    options.timestamp = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2), Qt::OffsetFromUTC, 3600);
    return SmsPdu::toHex(SmsPdu::encodeDeliver(text, options).value(0));
}

// A failed listing only warns, because the QtTest macros use a bare return and cannot stand in a
// function with a result; the caller's own checks then see the short list.
inline std::vector<TSmsListItem> list(TInterfaceAtSublayer &layer)
{
    std::vector<TSmsListItem> items;
    const int result = layer.SMSGetList(items);
    if (result != 0)
        qWarning("SMSGetList gave %d", result);
    return items;
}

// Returns the first match, or null if there is none. The pointer reaches into the caller's vector
// and is valid only while that vector lives unchanged.
inline const TSmsListItem *find(const std::vector<TSmsListItem> &items, int storage)
{
    for (const TSmsListItem &item : items)
        if (item.nStorage == storage)
            return &item;
    return nullptr;
}

struct Scenario
{
    const char *name;
    std::function<void(LayerHarness &, PcStoreRecorder &)> run;
};

inline QList<Scenario> scenarios()
{
    QList<Scenario> out;
    out << Scenario{"move SIM to PC", [](LayerHarness &h, PcStoreRecorder &pc) {
        const QByteArray pdu = deliverHex(QStringLiteral("hello"));
        h.putSim(1, pdu);
        const auto items = list(h.layer());
        QCOMPARE(items.size(), size_t(1));
        QVERIFY(items[0].nIndex >= SimReferenceBase);
        int newRef = -1;
        QCOMPARE(h.layer().SMSMoveSMS(items[0].nIndex, false, SMS_STORAGE_PC, newRef, 0), 0);
        QCOMPARE(pc.inbox.size(), size_t(1));
        QCOMPARE(newRef, pc.inbox.begin()->first);
        // The PDU has to reach the PC store unaltered, not decoded and encoded again.
        QCOMPARE(QByteArray::fromStdString(pc.inbox.begin()->second.pdu), pdu);
        QVERIFY(h.simPdus().isEmpty());
    }};
    out << Scenario{"copy SIM to PC keeps the SIM copy", [](LayerHarness &h, PcStoreRecorder &pc) {
        h.putSim(1, deliverHex(QStringLiteral("copy me")));
        const auto items = list(h.layer());
        int newRef = -1;
        QCOMPARE(h.layer().SMSMoveSMS(items[0].nIndex, true, SMS_STORAGE_PC, newRef, 0), 0);
        QCOMPARE(pc.inbox.size(), size_t(1));
        QCOMPARE(h.simPdus().size(), 1);
    }};
    out << Scenario{"failed take-over leaves both sides", [](LayerHarness &h, PcStoreRecorder &pc) {
        // Two parts: the first is stored, the second fails; the first is taken back.
        SmsPdu::DeliverOptions options;
        options.originator = QStringLiteral("+4917012345");
        options.timestamp = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2), Qt::OffsetFromUTC, 0);
        // The shared reference number marks both parts as one message, so the listing below shows
        // a single item for two SIM entries.
        options.reference = 9;
        // A single 7-bit message holds 160 characters, so 200 need two parts.
        const auto parts = SmsPdu::encodeDeliver(QString(200, QLatin1Char('x')), options);
        QCOMPARE(parts.size(), 2);
        for (const QByteArray &part : parts)
            h.putSim(1, SmsPdu::toHex(part));
        const auto items = list(h.layer());
        QCOMPARE(items.size(), size_t(1));
        pc.saveFailsAfter = 1;
        int newRef = -1;
        QVERIFY(h.layer().SMSMoveSMS(items[0].nIndex, false, SMS_STORAGE_PC, newRef, 0) != 0);
        QVERIFY(pc.inbox.empty());
        QCOMPARE(h.simPdus().size(), 2);
    }};
    out << Scenario{"move PC to SIM", [](LayerHarness &h, PcStoreRecorder &pc) {
        const QByteArray pdu = deliverHex(QStringLiteral("back home"));
        const int ref = pc.addInbox(pdu.toStdString(), false);
        int newRef = -1;
        QCOMPARE(h.layer().SMSMoveSMS(ref, false, SMS_STORAGE_SIM, newRef, 0), 0);
        QVERIFY(newRef >= SimReferenceBase);
        QCOMPARE(h.simPdus(), QList<QByteArray>{pdu});
        QVERIFY(pc.inbox.empty());
        // The PC original is removed through the delete callback with operation 0, not by the
        // layer itself.
        QVERIFY(pc.calls.contains(QStringLiteral("delete %1 0").arg(ref)));
    }};
    out << Scenario{"put-back to a full SIM keeps the PC copy", [](LayerHarness &h, PcStoreRecorder &pc) {
        h.fillSim();
        const int ref = pc.addInbox(deliverHex(QStringLiteral("no room")).toStdString(), false);
        int newRef = -1;
        // The failed SIM write must end the move before the PC delete, or the message would be
        // lost from both sides.
        QVERIFY(h.layer().SMSMoveSMS(ref, false, SMS_STORAGE_SIM, newRef, 0) != 0);
        QCOMPARE(pc.inbox.size(), size_t(1));
    }};
    out << Scenario{"PC delete carries the operation code", [](LayerHarness &h, PcStoreRecorder &pc) {
        const int ref = pc.addInbox(deliverHex(QStringLiteral("x")).toStdString(), true);
        int operation = 3;
        QCOMPARE(h.layer().SMSDelete(ref, operation), 0);
        // The parameter works both ways: 3 goes in and reaches the callback as 3, while the caller
        // gets 13 back. It is therefore set to 0 again before the next delete.
        QCOMPARE(operation, 13);
        QVERIFY(pc.calls.contains(QStringLiteral("delete %1 3").arg(ref)));
        operation = 0;
        QCOMPARE(h.layer().SMSDelete(ref, operation), 0);
        QVERIFY(pc.inbox.empty());
    }};
    out << Scenario{"SIM delete only with operation 0", [](LayerHarness &h, PcStoreRecorder &pc) {
        h.putSim(1, deliverHex(QStringLiteral("keep")));
        const auto items = list(h.layer());
        int operation = 2;
        QCOMPARE(h.layer().SMSDelete(items[0].nIndex, operation), 1);
        QCOMPARE(h.simPdus().size(), 1);
        operation = 0;
        QCOMPARE(h.layer().SMSDelete(items[0].nIndex, operation), 0);
        QVERIFY(h.simPdus().isEmpty());
        QVERIFY(!pc.calls.join(QLatin1Char(' ')).contains(QLatin1String("delete")));
    }};
    out << Scenario{"equal numbers stay apart", [](LayerHarness &h, PcStoreRecorder &pc) {
        // A PC entry and a SIM message may have the same number; each reference reaches its own.
        h.putSim(1, deliverHex(QStringLiteral("sim")));
        // The true comes back as nStatus 0, unread, and the 7 separately as nPcStatus.
        const int pcRef = pc.addInbox(deliverHex(QStringLiteral("pc")).toStdString(), true, 7);
        const auto items = list(h.layer());
        QCOMPARE(items.size(), size_t(2));
        const TSmsListItem *pcItem = find(items, SMS_STORAGE_PC);
        QVERIFY(pcItem);
        QCOMPARE(pcItem->nIndex, pcRef);
        QCOMPARE(pcItem->nPcStatus, 7);
        QCOMPARE(pcItem->nStatus, 0);
        QCOMPARE(QString::fromStdWString(pcItem->content), QStringLiteral("pc"));
        QCOMPARE(h.layer().SMSModifyTag(pcRef, 0), 0);
        // The recorder logs the tag before the reference here, the reverse of its delete entries.
        QVERIFY(pc.calls.contains(QStringLiteral("tag 0 %1").arg(pcRef)));
        QCOMPARE(pc.inbox[pcRef].unread, false);
        QCOMPARE(h.simPdus().size(), 1);
    }};
    out << Scenario{"submit to the PC and back", [](LayerHarness &h, PcStoreRecorder &pc) {
        // moveOutbox is handed over as a plain function pointer with no object beside it, so this
        // run's recorder is made current first.
        PcStoreRecorder::current() = &pc;
        SmsPdu::SubmitOptions options;
        options.number = QStringLiteral("+4917099999");
        h.putSim(3, SmsPdu::toHex(SmsPdu::encodeSubmit(QStringLiteral("outgoing"), options).value(0)));
        const auto items = list(h.layer());
        QCOMPARE(items.size(), size_t(1));
        QCOMPARE(items[0].nMsgType, 1);
        TSmsSubmitRecord record;
        std::strcpy(record.szNumber, "+4917099999");
        record.content = L"outgoing";
        int boxRef = -1;
        QCOMPARE(h.layer().SMSWriteSubmitSMS(record, SMS_STORAGE_PC, true, false, items[0].nIndex,
                                             boxRef, &PcStoreRecorder::moveOutbox, 0, 0), 0);
        QCOMPARE(pc.box.size(), size_t(1));
        QCOMPARE(boxRef, pc.box.begin()->first);
        QVERIFY(h.simPdus().isEmpty());
        int simRef = -1;
        // The box reference is now the source, and with copy false its entry must leave the box
        // once the SIM holds the message.
        QCOMPARE(h.layer().SMSWriteSubmitSMS(record, SMS_STORAGE_SIM, true, false, boxRef, simRef,
                                             &PcStoreRecorder::moveOutbox, 0, 0), 0);
        QVERIFY(simRef >= SimReferenceBase);
        QVERIFY(pc.box.empty());
        QCOMPARE(h.simPdus().size(), 1);
        // The message was encoded anew from the record, so its text and number are compared rather
        // than its bytes.
        const SmsPdu::SmsMessage written = SmsPdu::decodeHex(h.simPdus().first());
        QCOMPARE(written.text, QStringLiteral("outgoing"));
        QCOMPARE(written.number, QStringLiteral("+4917099999"));
    }};
    out << Scenario{"failed box write keeps the SIM copy", [](LayerHarness &h, PcStoreRecorder &pc) {
        PcStoreRecorder::current() = &pc;
        SmsPdu::SubmitOptions options;
        options.number = QStringLiteral("12345");
        h.putSim(2, SmsPdu::toHex(SmsPdu::encodeSubmit(QStringLiteral("draft"), options).value(0)));
        const auto items = list(h.layer());
        // Set after listing, so that only the box write fails; the SIM original may go only after
        // that write succeeds.
        pc.boxFails = true;
        TSmsSubmitRecord record;
        std::strcpy(record.szNumber, "12345");
        record.content = L"draft";
        int boxRef = -1;
        QVERIFY(h.layer().SMSWriteSubmitSMS(record, SMS_STORAGE_PC, false, false, items[0].nIndex,
                                            boxRef, &PcStoreRecorder::moveOutbox, 0, 0) != 0);
        QCOMPARE(h.simPdus().size(), 1);
    }};
    out << Scenario{"send progress adds up and a cancel stops between parts",
                    [](LayerHarness &h, PcStoreRecorder &) {
        struct Progress { int total = 0; int calls = 0; int cancelAfter = -1; };
        // Captures nothing, so it converts to the plain callback type; its state travels through
        // the data pointer.
        auto report = [](void *data, int step, bool &cancel) {
            auto *p = static_cast<Progress *>(data);
            p->total += step;
            ++p->calls;
            // With cancelAfter at -1 this never holds, since calls is at least 1 here.
            cancel = p->calls == p->cancelAfter;
            return true;
        };
        TSmsSendItem item;
        std::strcpy(item.szNumber, "+4917011111");
        item.content = std::wstring(400, L'a');  // three parts
        Progress all;
        QCOMPARE(h.layer().SMSSendSMS(item, report, &all), 0);
        QCOMPARE(all.total, 3);
        QCOMPARE(h.sentPdus().size(), 3);
        Progress stopped;
        stopped.cancelAfter = 1;
        // Cancelling at the first report gives result 5 with one part already sent, so the list
        // grows from 3 to 4 and not to 6.
        QCOMPARE(h.layer().SMSSendSMS(item, report, &stopped), 5);
        QCOMPARE(stopped.calls, 1);
        QCOMPARE(h.sentPdus().size(), 4);
    }};
    out << Scenario{"over-long number refused", [](LayerHarness &h, PcStoreRecorder &) {
        TSmsSendItem item;
        // With the plus sign and the terminator this copies 23 bytes, which szNumber must have
        // room for.
        std::strcpy(item.szNumber, "+123456789012345678901");  // 21 digits
        item.content = L"x";
        QCOMPARE(h.layer().SMSSendSMS(item, nullptr, nullptr), 4);
        QVERIFY(h.sentPdus().isEmpty());
    }};
    return out;
}

} // namespace CallbackTable

#endif // CALLBACKTABLE_H
