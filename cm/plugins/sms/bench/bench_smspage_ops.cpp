// The SMS page's operations at their sizes: rebuilding the names of 3000 rows against a phone book of
// 2000 contacts, a send to 100 numbers of 50 segments each, that is 5000 progress reports, delete-all,
// archive-all and a move of 3000 messages with the fake DeviceHost answering at once, and a CSV export
// of 3000 rows.
#include "PhoneBookStandIn.h"
#include "SmsPageHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CTableWidget.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kImsi = QStringLiteral("262019876543212");

struct World {
    SmsPageHost pages;
    std::unique_ptr<PhoneBookStandIn> phoneBook;
};
World *g_world = nullptr;

QString number(int i)
{
    return QStringLiteral("+49170%1").arg(i, 7, 10, QLatin1Char('0'));
}

// 3000 rows over the inbox, sent and drafts boxes; every other number has a contact, the drafts
// two numbers each.
void fillBoxes(CSmsMainWidget *page)
{
    if (page->table(CSmsMainWidget::Inbox)->rowCount() >= 1000)
        return;
    const int boxes[] = {CSmsMainWidget::Inbox, CSmsMainWidget::Sent, CSmsMainWidget::Drafts};
    for (int b = 0; b < 3; ++b) {
        CTableWidget *t = page->table(boxes[b]);
        const bool outgoing = boxes[b] != CSmsMainWidget::Inbox;
        for (int i = 0; i < 1000; ++i) {
            const int n = b * 1000 + i;
            const QString numbers = boxes[b] == CSmsMainWidget::Drafts ? number(n) + ";" + number(n + 1) + ";" : number(n);
            page->InsertMessageToInboxorOutbox(t, {3, outgoing ? 2 : 1, n, 0, numbers, QStringLiteral("text %1").arg(n),
                                                   QStringLiteral("2026/11/01 10:00:00")},
                                               outgoing);
        }
    }
}

void BM_RefreshNames(benchmark::State &state)
{
    CSmsMainWidget *page = g_world->pages.page();
    page->onBtnInbox();
    fillBoxes(page);
    g_world->phoneBook->clearLookups();
    for (auto _ : state)
        page->refreshSmsNameNumber();
    state.counters["lookups per refresh"] = double(g_world->phoneBook->lookups()) / double(state.iterations());
}

void BM_SendProgress(benchmark::State &state)
{
    CSmsMainWidget *page = g_world->pages.page();
    QStringList numbers;
    for (int i = 0; i < 100; ++i)
        numbers.append(number(i));
    // 50 segments of 153 GSM characters.
    const QString text(50 * 153, QLatin1Char('a'));
    bool closed = true;
    for (auto _ : state) {
        BLSmsMessageItem item{kImsi, -1, 2, int(numbers.size()), 50, numbers, text};
        CDataValue value;
        GetDataValueFromStruct(item, value);
        value.mapSet(IpcKey::JustLocal, CDataValue(true), true);
        MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &value);
        page->onHandleInitProgressBar(50 * 100);
        g_world->pages.script()->settle();
        closed = closed && page->progressDialog()->isHidden();
        state.PauseTiming();
        g_world->pages.script()->pcRecords.clear();
        state.ResumeTiming();
    }
    state.counters["closed"] = closed;
    if (QWidget *label = globalControlList()->value(QStringLiteral("SMS_PROGRESS_DIALOG_MESSAGE_COUNT")))
        state.SetLabel(label->property("text").toString().toStdString());
}

// ---- batches and the export ----

constexpr int kRows = 3000;

// A fresh start with kRows PC messages in the inbox, every row selected.
void freshInbox()
{
    SmsPageHost &w = g_world->pages;
    w.resetPage();
    w.announce(kImsi);
    CSmsMainWidget *page = w.page();
    page->onBtnInbox();
    CTableWidget *inbox = page->table(CSmsMainWidget::Inbox);
    for (int i = 0; i < kRows; ++i)
        page->InsertMessageToInboxorOutbox(inbox, {3, 1, i + 1, 0, number(i), QStringLiteral("ordinary text %1 here").arg(i),
                                                   QStringLiteral("2026/11/01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))},
                                           false);
    inbox->selectAll();
    page->InitMenuActionsStatus();
    page->messageBox()->hide();
}

// Runs one batch per iteration on a fresh inbox; the operation must have ended with the rows left.
template<class Start>
void runBatch(benchmark::State &state, Start start, int left, int box)
{
    CSmsMainWidget *page = g_world->pages.page();
    for (auto _ : state) {
        state.PauseTiming();
        freshInbox();
        state.ResumeTiming();
        start(page);
        g_world->pages.script()->settle();
    }
    if (page->isOperationRunning() || !page->progressDialog()->isHidden()
        || page->table(CSmsMainWidget::Inbox)->rowCount() != left)
        state.SkipWithError("the operation did not end as it should");
    state.counters["rows"] = page->table(box)->rowCount();
}

void BM_DeleteAll(benchmark::State &state)
{
    runBatch(
        state,
        [](CSmsMainWidget *page) {
            page->DeleteAllMessages();
            page->messageBox()->getButton(0)->click();
        },
        0, CSmsMainWidget::Deleted);
}

void BM_ArchiveAll(benchmark::State &state)
{
    runBatch(state, [](CSmsMainWidget *page) { page->onActionArchiveMessages(); }, 0, CSmsMainWidget::Important);
}

void BM_MoveAll(benchmark::State &state)
{
    runBatch(state, [](CSmsMainWidget *page) { page->MoveMessages(); }, kRows, CSmsMainWidget::Inbox);
}

void BM_ExportCsv(benchmark::State &state)
{
    CSmsMainWidget *page = g_world->pages.page();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    freshInbox();
    page->setExportNameAsker([&](QWidget *) { return path; });
    for (auto _ : state)
        page->ExportAllMessagesAsCSV();
    page->setExportNameAsker(nullptr);
    state.counters["bytes"] = double(QFileInfo(path).size());
}

BENCHMARK(BM_RefreshNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto world = std::make_unique<World>();
    g_world = world.get();
    world->pages.freshScript();
    world->pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    world->pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    world->phoneBook.reset(new PhoneBookStandIn);
    QList<PBItemExternal> contacts;
    for (int i = 0; i < 2000; ++i)
        contacts.append({QStringLiteral("Contact %1").arg(i), number(2 * i)});
    world->phoneBook->setContacts(contacts);
    QString error;
    if (!world->pages.start(&error)) {
        qWarning("%s", qPrintable(error));
        return 1;
    }
    world->pages.announce(kImsi);
    const CDataValue ready(false);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &ready);
    world->pages.settle();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
