// Figures of the skinned controls: a page of 1000 fully skinned controls built from a description,
// a language switch over it, and dialog resizes with the two kinds of window shape. Run by hand
// from the Release tree (the resize figures under an X server); the test suite runs it once.
#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CObjectFactory.h>
#include <CWidget.h>

#include "AllControls.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

// Every allocation of the process, counted here.
static std::atomic<long long> g_allocations{0};

void *operator new(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++g_allocations;
    return p;
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kControls = 1000;

QTemporaryDir *g_dir = nullptr;
QString g_page;

// The demo's controls, each with its full skin, repeated up to kControls in one panel. Combo boxes
// get five entries; windows (the child dialog) and the menu's pop-up stay out.
void preparePage()
{
    CDataValue demo;
    demo.readFile(QStringLiteral(SKINKIT_DEMO_DIR "/Skin/default/Demo.xml"));
    const CDataValue &mix = demo.mapGet("DEMO_DIALOG").mapGet("Childlist");
    QList<QPair<QByteArray, CDataValue>> kinds;
    for (const QByteArray &key : mix.mapGetKeys()) {
        const QString cls = mix.mapGet(key).mapGet("ClassName").asQString();
        if (cls == QLatin1String("CDialog") || cls == QLatin1String("CMenu"))
            continue;
        CDataValue entry = mix.mapGet(key);
        if (cls == QLatin1String("CComboBox")) {
            CDataValue five(VALUE_TYPE_ARRAY);
            for (const char *id : {"IDS_DEMO_ONE", "IDS_DEMO_TWO", "IDS_DEMO_THREE", "IDS_DEMO_PAGE1", "IDS_DEMO_PAGE2"})
                five.arrayAppend(CDataValue(id));
            entry.mapGet("Attribute").mapSet("TextID", five);
        }
        kinds.append({key, entry});
    }
    CDataValue children(VALUE_TYPE_MAP);
    for (int i = 0; i < kControls; ++i) {
        const auto &kind = kinds.at(i % kinds.size());
        children.mapSet(kind.first + "_" + QByteArray::number(i), kind.second);
    }
    CDataValue panel(VALUE_TYPE_MAP);
    panel.mapSet("ClassName", CDataValue("CWidget"));
    CDataValue attributes(VALUE_TYPE_MAP);
    attributes.mapSet("Width", CDataValue(800));
    attributes.mapSet("Height", CDataValue(600));
    panel.mapSet("Attribute", attributes);
    panel.mapSet("Childlist", children);
    CDataValue page(VALUE_TYPE_MAP);
    page.mapSet("BENCH_PAGE", panel);
    g_page = g_dir->filePath(QStringLiteral("page.xml"));
    page.saveFileAs(g_page);
}

QWidget *buildPage(QHash<QString, QWidget *> *global)
{
    CDataValue tree;
    QHash<QString, QWidget *> local;
    createControl(&tree, g_page, global, &local);
    return local.value(QStringLiteral("BENCH_PAGE"));
}

void BM_PageBuild(benchmark::State &state)
{
    QHash<QString, QWidget *> global;
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = g_allocations;
        QWidget *page = buildPage(&global);
        allocations += g_allocations - before;
        state.PauseTiming();
        delete page;
        global.clear();
        state.ResumeTiming();
    }
    state.counters["controls"] = kControls;
    state.counters["allocs_per_build"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageBuild)->Unit(benchmark::kMillisecond);

void BM_LanguageSwitch(benchmark::State &state)
{
    QHash<QString, QWidget *> global;
    QWidget *page = buildPage(&global);
    CCoreBase *top = dynamic_cast<CCoreBase *>(page);
    int n = 0;
    for (auto _ : state) {
        CCoreBase::selectLanguage(n++ % 2 ? QStringLiteral("en") : QStringLiteral("he"));
        top->refreshChildLanguage();
    }
    state.counters["controls"] = kControls;
    delete page;
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

// One resize step of a 1280 x 800 dialog. 0: colour only, rounded mask; 1: a tiled picture with
// transparent pixels, mask from the picture.
void BM_DialogResize(benchmark::State &state)
{
    CDataValue attributes(VALUE_TYPE_MAP);
    attributes.mapSet("Width", CDataValue(1280));
    attributes.mapSet("Height", CDataValue(800));
    attributes.mapSet("Radius", CDataValue(12));
    if (state.range(0))
        attributes.mapSet("Image", CDataValue(QStringLiteral(SKINKIT_DEMO_DIR "/Skin/default/images/corners.png")));
    else
        attributes.mapSet("Color", CDataValue("3060A0"));
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("Attribute", attributes);
    CDataValue module(VALUE_TYPE_MAP);
    module.mapSet("BENCH_DIALOG", entry);
    CDialog dialog(QStringLiteral("BENCH_DIALOG"), &module);
    dialog.show();
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        dialog.resize(1280 - step % 2, 800 - step % 2);
        ++step;
        QCoreApplication::processEvents();
    }
    state.counters["mask_from_picture"] = double(state.range(0));
}
BENCHMARK(BM_DialogResize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

QtMessageHandler g_previous = nullptr;

// The offscreen platform cannot set window masks and says so on every resize.
void quietMasks(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!text.contains(QLatin1String("does not support setting window masks")))
        g_previous(type, context, text);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_previous = qInstallMessageHandler(quietMasks);
    QTemporaryDir dir;
    g_dir = &dir;
    // The demo's skin names its pictures relative to its folder.
    QDir::setCurrent(QStringLiteral(SKINKIT_DEMO_DIR));
    registerHostControls();
    registerViews();
    CCoreBase::loadLanguageFile(QStringLiteral(SKINKIT_DEMO_DIR "/Data/Language.xml"), true);
    CCoreBase::selectLanguage(QStringLiteral("en"));
    preparePage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
