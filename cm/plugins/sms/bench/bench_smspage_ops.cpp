// The page's long operations at their sizes, with the fake DeviceHost answering at once: delete-all,
// archive-all and a move of 3000 messages, a send that reports 5000 progress steps, and a CSV export
// of 3000 rows.
#include "PluginTestHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CTableWidget.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kImsi = QStringLiteral("262019876543212");
constexpr int kRows = 3000;

struct World {
    ScopedCmEnvironment env{0.01};
    FakeDeviceHost device;
    SmsServiceScript sms{&device};
    ServiceRecorder settings;
    std::unique_ptr<PluginTestHost> host;
    PluginSms plugin;

    CSmsMainWidget *page() { return plugin.page(); }
    void settle() { sms.settle(); }
};
World *g_world = nullptr;

// A fresh start with kRows PC messages in the inbox, every row selected.
CTableWidget *freshInbox(World &w)
{
    w.plugin.reset();
    w.settle();
    const CDataValue imsi(kImsi);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    w.settle();
    CSmsMainWidget *page = w.page();
    page->onBtnInbox();
    CTableWidget *inbox = page->table(CSmsMainWidget::Inbox);
    for (int i = 0; i < kRows; ++i)
        page->InsertMessageToInboxorOutbox(
            inbox, {3, 1, i + 1, 0, QStringLiteral("+49170%1").arg(i), QStringLiteral("ordinary text %1 here").arg(i),
                    QStringLiteral("2026/11/01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))},
            false);
    inbox->selectAll();
    page->InitMenuActionsStatus();
    page->messageBox()->hide();
    return inbox;
}

void finish(benchmark::State &state, World &w, int expectedLeft)
{
    CSmsMainWidget *page = w.page();
    if (page->isOperationRunning() || !page->progressDialog()->isHidden())
        state.SkipWithError("the operation did not end");
    if (page->table(CSmsMainWidget::Inbox)->rowCount() != expectedLeft)
        state.SkipWithError("unexpected rows left in the inbox");
}

void BM_DeleteAll(benchmark::State &state)
{
    World &w = *g_world;
    for (auto _ : state) {
        state.PauseTiming();
        freshInbox(w);
        state.ResumeTiming();
        w.page()->DeleteAllMessages();
        w.page()->messageBox()->getButton(0)->click();
        w.settle();
    }
    finish(state, w, 0);
    state.counters["deleted rows"] = w.page()->table(CSmsMainWidget::Deleted)->rowCount();
}

void BM_ArchiveAll(benchmark::State &state)
{
    World &w = *g_world;
    for (auto _ : state) {
        state.PauseTiming();
        freshInbox(w);
        state.ResumeTiming();
        w.page()->onActionArchiveMessages();
        w.settle();
    }
    finish(state, w, 0);
    state.counters["important rows"] = w.page()->table(CSmsMainWidget::Important)->rowCount();
}

void BM_MoveAll(benchmark::State &state)
{
    World &w = *g_world;
    for (auto _ : state) {
        state.PauseTiming();
        freshInbox(w);
        state.ResumeTiming();
        w.page()->MoveMessages();
        w.settle();
    }
    finish(state, w, kRows);
    state.counters["sim rows"] = w.page()->table(CSmsMainWidget::Inbox)->item(0, 5)->text().toInt() == 1;
}

void BM_SendProgress(benchmark::State &state)
{
    World &w = *g_world;
    // 100 recipients, 50 segments each: 5000 progress reports, then the reply.
    BLSmsMessageItem item;
    item.strIMSI = kImsi;
    item.nOldRef = -1;
    for (int i = 0; i < 100; ++i)
        item.lstNumbers << QStringLiteral("+49171%1").arg(i, 4, 10, QLatin1Char('0'));
    item.nRecipients = item.lstNumbers.size();
    item.strContent = QString(50 * 153, QLatin1Char('a'));
    item.nSegments = 50;
    CDataValue value;
    GetDataValueFromStruct(item, value);
    value.mapSet(IpcKey::JustLocal, CDataValue(true), true);
    for (auto _ : state) {
        state.PauseTiming();
        w.plugin.reset();
        w.settle();
        state.ResumeTiming();
        MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &value);
        w.page()->onHandleInitProgressBar(5000);
        w.settle();
    }
    SmsProgressBarDlg *dialog = w.page()->progressDialog();
    if (!dialog->isHidden() || dialog->countLabel()->text() != QLatin1String("4999/5000"))
        state.SkipWithError("the progress dialog did not end at 4999/5000");
}

void BM_ExportCsv(benchmark::State &state)
{
    World &w = *g_world;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    freshInbox(w);
    w.page()->setExportNameAsker([&](QWidget *) { return path; });
    for (auto _ : state)
        w.page()->ExportAllMessagesAsCSV();
    w.page()->setExportNameAsker(nullptr);
    state.counters["bytes"] = double(QFileInfo(path).size());
}

BENCHMARK(BM_DeleteAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendProgress)->Unit(benchmark::kMillisecond);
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
    world->sms.install();
    world->settings.provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    world->settings.provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    world->host.reset(new PluginTestHost);
    world->host->addPlugin(&world->plugin);
    if (!world->host->start())
        return 1;
    QDir::setCurrent(world->env.resourcePath());
    benchmark::RunSpecifiedBenchmarks();
    world->host.reset();
    return 0;
}
