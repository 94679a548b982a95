// "Delete all" in a full PC inbox: 3000 received messages taken to the Deleted box in one request,
// through DeviceHost's own AT layer, as DeviceHost runs it. The PC paths of the layer never reach
// the modem, so no modem is opened.
#include "SmsFixture.h"

#include "CAtEngine.h"
#include "CAtSublayer.h"
#include "CMainAppGlobal.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <benchmark/benchmark.h>

namespace {

// Equal to the PC capacity of the SMS plugin, so the inbox is full.
const int kEntries = 3000;

// Saving is switched off for the loop, since a write per message would mean 3000 rewrites of a
// growing file; one explicit save at the end replaces them.
void fillInbox(SmsHandleFile &store)
{
    SmsPdu::DeliverOptions options;
    options.originator = QStringLiteral("+4917012345678");
    options.timestamp = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2), Qt::OffsetFromUTC, 3600);
    store.setSaveEverytime(false);
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray pdu = SmsPdu::toHex(
            SmsPdu::encodeDeliver(QStringLiteral("message %1: meeting moved to 10:30, room 4").arg(i), options).value(0));
        tagSmsInboxTableInfo inbox;
        inbox.strPDU = QString::fromLatin1(pdu);
        // Two hex digits make one octet, and one octet is left out of the length: 60 digits give
        // 30 - 1 = 29.
        inbox.nLen = pdu.size() / 2 - 1;
        inbox.blUnread = 1;
        inbox.nBoxType = 255;
        int ref = 0;
        store.AddSmsInbox(inbox, ref);
    }
    store.saveSmsInboxFile();
    store.setSaveEverytime(true);
}

void BM_DeleteAllPcInbox3000(benchmark::State &state)
{
    SmsFixture f(false);
    CAtEngine engine;
    CAtSublayer layer(&engine);
    // Connects the plugin's PC callbacks with the real layer, so the request below passes through
    // that layer and back into the store.
    f.plugin.init(&layer);
    BLDeleteSmsReq request;
    for (int i = 1; i <= kEntries; ++i) {
        BLDeleteItemInfo item;
        // References count from 1 in the order of adding, and location 3 is the PC inbox.
        item.nRef = i;
        item.nLocation = 3;
        request.lstItems.append(item);
    }
    CDataValue value;
    GetDataValueFromStruct(request, value);
    fillInbox(f.store());
    const QString path = CMainAppGlobal::getUserDataPath() + QStringLiteral("/Sms_Inbox_Table.xml");
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // A round empties the inbox, so the next one has to start again from these bytes.
    const QByteArray full = file.readAll();
    file.close();
    int deleted = 0;
    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // 3000 unread messages outside the Deleted box, as on disk.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(full);
        file.close();
        f.store().reset();
        f.store().LoadFile();
        f.writes.clear();
        // Set after loading, so that the counter covers the writes of the request itself.
        f.store().setWriteHook([&f](const QString &name) { ++f.writes[name]; });
        state.ResumeTiming();
        // The handler takes its request by non-const reference, so each round gets a fresh copy.
        CDataValue in = value;
        CDataValue answer;
        f.dispatcher.invoke("MESSAGE_FROMUI_SMS_DELETE_PC", in, answer);
        state.PauseTiming();
        BLDeleteSmsCnf result;
        GetStructFromDataValue(answer, result);
        deleted = result.lstSucceeded.size();
        writes = f.writes.value(QStringLiteral("Sms_Inbox_Table.xml"));
        state.ResumeTiming();
    }
    // A round that deleted less would look faster than it is.
    if (deleted != kEntries)
        state.SkipWithError("not every message was deleted");
    state.counters["deleted"] = deleted;
    state.counters["inbox_writes"] = writes;
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DeleteAllPcInbox3000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
