// Navigation figures of the main window with fifty pages across its panels: one page switch through
// "MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", and one language refresh over the whole window.
#include "ShellTestWorld.h"

#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CSingleButton.h>
#include <CZULWidget.h>
#include <MessageCenter.h>

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {
ShellTestWorld *g_world = nullptr;
const int kPages = 50;

// Pages up to fifty in all, spread over the five panels.
void addPages(int count)
{
    for (int i = 0; i < count; ++i) {
        const QString prefix = QStringLiteral("BENCH_%1").arg(i);
        auto *button = new CSingleButton(prefix + "_BUTTON", nullptr, g_world->dialog());
        button->resize(140, 28);
        auto *page = new CZULWidget(prefix + "_PAGE", nullptr, g_world->dialog());
        page->resize(500, 300);
        for (int j = 0; j < 10; ++j) {
            auto *label = new CLabel(QStringLiteral("%1_LABEL_%2").arg(prefix).arg(j), nullptr, page);
            label->setTextID(QStringLiteral("IDS_APP_NAME"));
        }
        button->setWidget(page);
        globalControlList()->insert(button->objectName(), button);
        CDataValue data;
        data.addressMapSet("Index", i % 5);
        data.addressMapSet("Button", static_cast<const void *>(button));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", data);
    }
}

void BM_SelectPage(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        // Alternating panels: every switch leaves one panel and shows another.
        ++i;
        ShellTestWorld::selectPage(i % 5, QStringLiteral("BENCH_%1_BUTTON").arg(i % 40));
    }
}
BENCHMARK(BM_SelectPage)->Unit(benchmark::kMicrosecond);

void BM_RefreshLanguage(benchmark::State &state)
{
    for (auto _ : state) {
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_REFRESHLANGUAGE");
    }
}
BENCHMARK(BM_RefreshLanguage)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        ShellTestWorld world(1.0);
        g_world = &world;
        QString error;
        if (!world.start(&error)) {
            std::fprintf(stderr, "bench_mainwindow: %s\n", qPrintable(error));
            return 1;
        }
        // The fixture pages count too.
        addPages(kPages - 6);
        world.dialog()->show();
        benchmark::RunSpecifiedBenchmarks();
        g_world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
