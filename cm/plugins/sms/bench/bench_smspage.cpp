// The SMS page at its sizes: placing 3000 PC records and 255 SIM messages from the start-up replies,
// one search over 3000 rows, the counter on 2048 characters, and rebuilding the names of 3000 rows.
#include "SmsPageHost.h"
#include "csmsmainwidget.h"
#include "smscounter.h"

#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CTableWidget.h>

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

SmsPageHost *g_world = nullptr;

const QString kImsi = QStringLiteral("262019876543212");

void fillLists(SmsServiceScript &sms)
{
    for (int i = 0; i < 3000; ++i)
        sms.addPcRecord(i + 1, 1 + i % 3, QStringLiteral("+49170%1").arg(i, 7, 10, QLatin1Char('0')),
                        QStringLiteral("2026/11/%1 10:%2:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                        QStringLiteral("message number %1 with some ordinary text in it").arg(i), kImsi);
    for (int i = 0; i < 255; ++i)
        sms.addSim(i, i % 2, QStringLiteral("+49151%1").arg(i, 7, 10, QLatin1Char('0')),
                   QStringLiteral("2026/12/%1 08:%2:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                   QStringLiteral("received text %1").arg(i));
}

void BM_PlaceLists(benchmark::State &state)
{
    SmsPageHost &w = *g_world;
    for (auto _ : state) {
        state.PauseTiming();
        w.resetPage();
        state.ResumeTiming();
        w.announce(kImsi);
    }
    CSmsMainWidget *page = w.page();
    state.counters["sent rows"] = page->table(CSmsMainWidget::Sent)->rowCount();
    state.counters["inbox rows"] = page->table(CSmsMainWidget::Inbox)->rowCount();
}

void fillInbox(CSmsMainWidget *page)
{
    CTableWidget *inbox = page->table(CSmsMainWidget::Inbox);
    if (inbox->rowCount() >= 3000)
        return;
    for (int i = inbox->rowCount(); i < 3000; ++i)
        page->InsertMessageToInboxorOutbox(
            inbox, {3, 1, i, 0, QStringLiteral("+49170%1").arg(i), QStringLiteral("ordinary text %1 here").arg(i),
                    QStringLiteral("2026/11/01 10:00:00")},
            false);
}

void BM_Search(benchmark::State &state)
{
    CSmsMainWidget *page = g_world->page();
    page->onBtnInbox();
    fillInbox(page);
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH")));
    const QString term = QStringLiteral("text 2999x").left(int(state.range(0)));
    edit->blockSignals(true);
    edit->setText(term);
    edit->blockSignals(false);
    for (auto _ : state)
        QMetaObject::invokeMethod(page, "onTimerBeginSearch");
    state.counters["results"] = page->searchTable()->rowCount();
    edit->blockSignals(true);
    edit->clear();
    edit->blockSignals(false);
    QMetaObject::invokeMethod(page, "onTimerBeginSearch");
}

void BM_Count(benchmark::State &state)
{
    const std::wstring text(2048, state.range(0) ? wchar_t(0x4E2D) : L'a');
    int remaining = 0, segments = 0, used = 0, maximum = 0;
    for (auto _ : state) {
        GetMessageInfo(text.data(), int(text.size()), 50, remaining, segments, used, maximum);
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = segments;
}

void BM_RefreshNames(benchmark::State &state)
{
    CSmsMainWidget *page = g_world->page();
    fillInbox(page);
    for (auto _ : state)
        page->refreshTableNumber(page->table(CSmsMainWidget::Inbox));
}

BENCHMARK(BM_PlaceLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->DenseRange(1, 10, 3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshNames)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto world = std::make_unique<SmsPageHost>();
    g_world = world.get();
    fillLists(*world->freshScript());
    world->settings()->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    world->settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    QString error;
    if (!world->start(&error)) {
        qWarning("%s", qPrintable(error));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
