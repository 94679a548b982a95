// Hubcontroller figures: start-up of the real program with twelve page plug-ins of 50 controls each,
// and the language refresh service over 5000 skinned labels.
#include "HubController.h"
#include "HubProcessWorld.h"

#include <CDataValue.h>
#include <CLabel.h>
#include <CMainAppGlobal.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

const int kPagePlugins = 12;
// The panel counts as one of the 50, and the same number is expected back in each page's "bench
// built" trace line.
const int kControlsPerPlugin = 50;

// A page of one panel and 49 labels, under identifiers of its own.
CDataValue pageDescription(const QString &prefix)
{
    CDataValue children(VALUE_TYPE_MAP);
    for (int i = 1; i < kControlsPerPlugin; ++i) {
        CDataValue attributes(VALUE_TYPE_MAP);
        // Five labels to a row. Label 7 lands in column 2, row 1, at X 230 and Y 34; the last one,
        // 49, sits at X 450 and Y 226, still inside the 600 by 300 panel.
        attributes.mapSet("X", CDataValue(10 + (i % 5) * 110));
        attributes.mapSet("Y", CDataValue(10 + (i / 5) * 24));
        attributes.mapSet("Width", CDataValue(100));
        attributes.mapSet("Height", CDataValue(20));
        attributes.mapSet("TextID", CDataValue(QStringLiteral("IDS_BENCH_%1").arg(i)));
        CDataValue label(VALUE_TYPE_MAP);
        label.mapSet("ClassName", CDataValue("CLabel"));
        label.mapSet("Attribute", attributes);
        children.mapSet(QStringLiteral("%1_LABEL_%2").arg(prefix).arg(i), label);
    }
    CDataValue attributes(VALUE_TYPE_MAP);
    attributes.mapSet("Width", CDataValue(600));
    attributes.mapSet("Height", CDataValue(300));
    CDataValue page(VALUE_TYPE_MAP);
    page.mapSet("ClassName", CDataValue("CWidget"));
    page.mapSet("Attribute", attributes);
    page.mapSet("Childlist", children);
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet(prefix + QStringLiteral("_PAGE"), page);
    return root;
}

// Takes the first matching line, so the trace has to hold one run only. The 15 skipped characters
// are the length of "main onShow at ", and -1 means the dialog was never shown.
qint64 onShowStamp(const QStringList &trace)
{
    for (const QString &line : trace) {
        if (line.startsWith(QLatin1String("main onShow at ")))
            return line.mid(15).toLongLong();
    }
    return -1;
}

// Process start to the main dialog's onShow(), on the offscreen platform.
void BM_StartUpTwelvePagePlugins(benchmark::State &state)
{
    HubProcessWorld world(1.0);
    bool ok = world.isValid() && world.installShippedSkin() && world.setAllowed({"FixtureMain"})
              && world.addFixture("hubfix_main");
    for (int i = 0; ok && i < kPagePlugins; ++i) {
        // Two digits with a leading zero, libbench00 to libbench11. The library and its
        // description file share this name, which also prefixes the page's control identifiers.
        const QString name = QStringLiteral("libbench%1").arg(i, 2, 10, QLatin1Char('0'));
        ok = world.addFixture("hubfix_bench", name + QStringLiteral(".so"))
             && pageDescription(name).saveFileAs(world.env().resourcePath() + "/Skin/default/" + name + ".xml");
    }
    if (!ok) {
        state.SkipWithError("cannot prepare the world");
        return;
    }
    world.setEnv("HUB_FIXTURE_CLOSE_ON_SHOW", "1");
    world.setEnv("QT_QPA_PLATFORM", "offscreen");
    for (auto _ : state) {
        // A trace left by the previous iteration would supply an old stamp and extra "bench built"
        // lines.
        QFile::remove(world.tracePath());
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        const int code = world.run();
        const QStringList trace = world.trace();
        const qint64 shown = onShowStamp(trace);
        // A run that skipped a page or ended early would give a figure that is too good, so one
        // such run stops the whole benchmark. The count matches whole lines.
        if (code != 0 || shown < 0
            || trace.count(QStringLiteral("bench built %1").arg(kControlsPerPlugin)) != kPagePlugins) {
            state.SkipWithError("Hubcontroller did not build every page and show its dialog");
            return;
        }
        // The benchmark library expects seconds, so 850 ms is passed as 0.85. Closing the program
        // after onShow() is not part of the figure.
        state.SetIterationTime(double(shown - started) / 1000.0);
    }
}
// Manual time makes the value set in the loop the reported one; otherwise the process's shutdown
// and the reading of the trace would count too.
BENCHMARK(BM_StartUpTwelvePagePlugins)->UseManualTime()->Unit(benchmark::kMillisecond);

// "MODULE_MESSAGE_HUBCONTROLLER_REFRESHLANGUAGE" with 5000 skinned labels, switching languages.
void BM_LanguageRefresh5000Labels(benchmark::State &state)
{
    ScopedCmEnvironment env;
    CDataValue languages(VALUE_TYPE_MAP);
    // Two languages of 50 texts each; IDS_L7 reads "de text 7" in the second.
    for (const char *code : {"en", "de"}) {
        CDataValue texts(VALUE_TYPE_MAP);
        for (int i = 0; i < 50; ++i)
            texts.mapSet(QStringLiteral("IDS_L%1").arg(i), CDataValue(QStringLiteral("%1 text %2").arg(code).arg(i)));
        languages.mapSet(code, texts);
    }
    // Has to be on disk before the controller is made, because its constructor reads the file.
    if (!languages.saveFileAs(env.dataPath() + "/Language.xml")) {
        state.SkipWithError("cannot write the language file");
        return;
    }
    HubController controller;  // loads the language file and provides the service
    // Owns the labels and is declared after the controller, so all labels are gone before the
    // controller is destroyed.
    QWidget root;
    for (int i = 0; i < 5000; ++i) {
        auto *label = new CLabel(QStringLiteral("BENCH_LABEL_%1").arg(i), nullptr, &root);
        label->setTextID(QStringLiteral("IDS_L%1").arg(i % 50));
    }
    bool german = false;
    for (auto _ : state) {
        // Switching on each pass keeps a refresh from setting the texts the labels already show;
        // the first pass goes to German.
        german = !german;
        CCoreBase::selectLanguage(german ? QStringLiteral("de") : QStringLiteral("en"));
        // init() is never called here, so no plug-in is loaded and the time is that of the widgets
        // alone.
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_REFRESHLANGUAGE");
    }
}
BENCHMARK(BM_LanguageRefresh5000Labels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Takes the benchmark library's own options out of argv; whatever is left is then reported as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Must come before the QApplication, which picks its platform while it is constructed. A
    // platform set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
