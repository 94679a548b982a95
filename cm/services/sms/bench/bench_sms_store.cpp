// The PC message store at its size limit: loading 3000 + 3000 entries, a send to 50 recipients
// (one box-file rewrite per accepted recipient) and archive, delete and recover of 1000 items.
#include "SmsFixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

const int kEntries = 3000;

// A store of 3000 box entries and 3000 PC inbox entries (PDUs of 300 hex characters), on disk.
void fillStore(SmsFixture &f)
{
    SmsHandleFile &store = f.store();
    // With saving off during the loop, the two tables are written once each at the end instead of
    // once per entry.
    store.setSaveEverytime(false);
    const QString pdu = QString(300, QLatin1Char('A'));
    for (int i = 0; i < kEntries; ++i) {
        SMS_TABLE_INFO box;
        // The number is padded to seven digits: i = 42 gives +491700000042.
        box.Number = QStringLiteral("+49170%1").arg(i, 7, 10, QLatin1Char('0'));
        box.DateTime = QStringLiteral("2011/03/05 09:07:02");
        box.Content = QStringLiteral("message number %1 with some ordinary text in it").arg(i);
        // Runs through boxes 1, 2 and 3 in turn, which puts 1000 entries into each of sent, unsent
        // and draft.
        box.BoxType = 1 + i % 3;
        box.IMSI = QStringLiteral("262017654321098");
        int ref = 0;
        store.AddSmsTable(box, ref);
        tagSmsInboxTableInfo inbox;
        inbox.IMSI = box.IMSI;
        inbox.strPDU = pdu;
        inbox.nLen = 140;
        inbox.blUnread = 1;
        inbox.nBoxType = 255;
        store.AddSmsInbox(inbox, ref);
    }
    store.saveSmsFile();
    store.saveSmsInboxFile();
    store.setSaveEverytime(true);
}

// On Linux the value is in kibibytes. It is a high-water mark of the whole process and does not
// fall again, so benchmarks that ran earlier in the same process can raise it.
long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_LoadFile(benchmark::State &state)
{
    SmsFixture f;
    fillStore(f);
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied outside the measured time, so each round loads from disk into an empty store.
        f.store().reset();
        state.ResumeTiming();
        f.store().LoadFile();
        benchmark::DoNotOptimize(f.store().boxTable().arrayCount());
    }
    // The count covers both tables: 3000 box entries and 3000 inbox entries make 6000.
    if (f.store().GetPCInboxMessageCount() != 2 * kEntries)
        state.SkipWithError("store not loaded whole");
    state.counters["peak_rss_MiB"] = double(maxRssKb()) / 1024.0;
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

void BM_Send50(benchmark::State &state)
{
    SmsFixture f;
    fillStore(f);
    BLSmsMessageItem item;
    item.strIMSI = QStringLiteral("262017654321098");
    // -1 says that no earlier message is replaced. Another value would have the handler delete
    // that message as well.
    item.nOldRef = -1;
    // The recipient and segment counts feed only the progress total, here 50 * 1; the handler
    // sends to the entries of lstNumbers.
    item.nRecipients = 50;
    item.nSegments = 1;
    item.strContent = QStringLiteral("See you at eight");
    for (int i = 0; i < 50; ++i)
        item.lstNumbers << QStringLiteral("+4917100%1").arg(i, 2, 10, QLatin1Char('0'));
    CDataValue request;
    GetDataValueFromStruct(item, request);
    for (auto _ : state) {
        CDataValue answer;
        f.dispatcher.invoke("MESSAGE_FROMUI_SMS_SEND", request, answer);
        state.PauseTiming();
        // Back to 3000 entries for the next round.
        SMS_SEND_RESULT_TO_UI result;
        GetStructFromDataValue(answer, result);
        if (result.lstSent.size() != 50)
            state.SkipWithError("not every recipient was sent");
        // Each recipient has its own entry in the box table, and the answer brings back its
        // reference. Without this clean-up the store would grow by 50 entries a round and the
        // later rounds would rewrite a larger file.
        for (const auto &sent : result.lstSent) {
            int ref = sent.nRef;
            f.store().DeleteSms(ref);
        }
        f.at.sent.clear();
        f.at.sentPdus.clear();
        f.reports.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_Send50)->Unit(benchmark::kMillisecond);

// 500 box-table entries and 500 PC inbox entries per request.
CDataValue batchRequest(bool deletedBox, int boxCode)
{
    BLDeleteSmsReq request;
    request.blFromDeletedBox = deletedBox;
    for (int i = 1; i <= 1000; ++i) {
        BLDeleteItemInfo item;
        // Two neighbours share a reference: i = 1 and 2 give 1, i = 999 and 1000 give 500. The odd
        // one goes to location 2, the box table, the even one to location 3, the PC inbox, and
        // each table has its own numbering.
        item.nRef = (i + 1) / 2;
        item.nLocation = i % 2 ? 2 : 3;
        // A negative boxCode leaves 0 in both kinds, since archive and delete do not look at the
        // box of a PC message. Recover does, and picks the table by it.
        item.nBoxType = boxCode >= 0 ? (i % 2 ? boxCode : 0) : 0;
        request.lstItems.append(item);
    }
    CDataValue value;
    GetDataValueFromStruct(request, value);
    return value;
}

void BM_Batch1000(benchmark::State &state)
{
    SmsFixture f;
    fillStore(f);
    const QByteArray names[] = {"MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES", "MESSAGE_FROMUI_SMS_DELETE_PC",
                                "MESSAGE_FROMUI_SMS_RECVER_MESSAGES"};
    const QByteArray name = names[state.range(0)];
    // Recover from the deleted box: box entries of box 1, PC inbox entries of box 0.
    const CDataValue request = batchRequest(state.range(0) == 2, state.range(0) == 2 ? 1 : -1);
    size_t reports = 0;
    for (auto _ : state) {
        f.reports.clear();
        CDataValue in = request;
        CDataValue answer;
        f.dispatcher.invoke(name, in, answer);
        reports = size_t(f.reports.size());
    }
    state.counters["reports"] = double(reports);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Batch1000)->Arg(0)->Arg(1)->Arg(2)->ArgName("archive_delete_recover")->Unit(benchmark::kMillisecond);

} // namespace
