// Figures of the skin library: page build, re-skin, language switch and the picture cache.
// Run by hand from the Release tree; the test suite runs it once as a smoke test.
#include "CTestText.h"

#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CObjectFactory.h>
#include <CPluginBase.h>
#include <CWidget.h>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>
#include <new>

// Every allocation of the process, counted here.
static std::atomic<long long> g_allocations{0};
// Sum of the usable sizes of all blocks now held; the difference between two readings is the
// memory kept in between, and it may be negative.
static std::atomic<long long> g_liveBytes{0};

void *operator new(std::size_t size)
{
    // malloc(0) may return null, so an empty request asks for one byte and null can only mean
    // failure.
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++g_allocations;
    // Delete is not always told the requested size, so both sides count what the allocator reports
    // for the block and the sum balances.
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept
{
    if (!p)
        return;
    // The size has to be read before free(), while the block still belongs to the process.
    g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
// The sized and array forms ignore the size and end in the plain delete, so each block is
// subtracted exactly once.
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kLevels = 10;
constexpr int kPerLevel = 100;  // one panel that holds the next level, and 99 translating controls
// Fewer than the 990 text controls, so the controls share IDs.
constexpr int kTextIds = 200;

// Points at the directory owned by main(); path() may be called only after main() has set it.
QTemporaryDir *g_dir = nullptr;

QString path(const QString &name) { return g_dir->filePath(name); }

// A page of kLevels x kPerLevel controls, kLevels deep; shift moves every control.
CDataValue levelMap(int level, int shift)
{
    CDataValue map(VALUE_TYPE_MAP);
    CDataValue panel(VALUE_TYPE_MAP);
    panel.mapSet("ClassName", CDataValue("CWidget"));
    CDataValue attributes(VALUE_TYPE_MAP);
    attributes.mapSet("X", CDataValue(1 + shift));
    attributes.mapSet("Y", CDataValue(1));
    // Each level is 20 pixels smaller than the one around it: 600 at level 0, 420 at level 9.
    attributes.mapSet("Width", CDataValue(600 - 20 * level));
    attributes.mapSet("Height", CDataValue(600 - 20 * level));
    attributes.mapSet("BackgroundColor", CDataValue("102030"));
    panel.mapSet("Attribute", attributes);
    CDataValue children(VALUE_TYPE_MAP);
    for (int i = 1; i < kPerLevel; ++i) {
        CDataValue text(VALUE_TYPE_MAP);
        text.mapSet("ClassName", CDataValue("CTestText"));
        CDataValue a(VALUE_TYPE_MAP);
        a.mapSet("X", CDataValue(i + shift));
        a.mapSet("Y", CDataValue(i));
        a.mapSet("Width", CDataValue(40));
        a.mapSet("Height", CDataValue(12));
        // IDs wrap at kTextIds: level 3, control 5 gives 305 % 200 = 105, so IDS_T105, which the
        // generated language file contains.
        a.mapSet("TextID", CDataValue(QStringLiteral("IDS_T%1").arg((level * kPerLevel + i) % kTextIds)));
        text.mapSet("Attribute", a);
        // Level and index make the name unique over the whole page; the size check in BM_PageBuild
        // relies on that.
        children.mapSet(QStringLiteral("L%1_T%2").arg(level).arg(i), text);
    }
    // Ends the recursion: level 9 holds its 99 texts and no further panel.
    if (level + 1 < kLevels) {
        const CDataValue next = levelMap(level + 1, shift);
        // The nested call returns a map with a single panel entry, which joins the 99 texts as one
        // more child.
        const QVector<QByteArray> keys = next.mapGetKeys();
        for (const QByteArray &key : keys)
            children.mapSet(key, next.mapGet(key));
    }
    panel.mapSet("Childlist", children);
    map.mapSet(QStringLiteral("L%1_PANEL").arg(level), panel);
    return map;
}

class BenchPlugin : public CPluginBase
{
public:
    BenchPlugin() { m_bChangeSkin = true; }
    void init() override
    {
        // The null global table selects the process-wide one. The tree is a member because the
        // controls keep pointers into the description.
        createControl(&m_dvGUI, path("page.xml"), nullptr, &m_ctrlList);
        m_pWidget = m_ctrlList.value("L0_PANEL");
    }
    void loadLanguage() override {}
    QString getGUIFileName() override { return QStringLiteral("/page.xml"); }
};

void prepareFiles()
{
    // The second page has the same controls and IDs with every X moved by 3, so switching pages
    // changes geometry and not structure.
    if (!levelMap(0, 0).saveFileAs(path("page.xml")) || !levelMap(0, 3).saveFileAs(path("page2.xml")))
        qFatal("cannot write the generated pages");

    CDataValue languages(VALUE_TYPE_MAP);
    for (const char *code : {"en", "de"}) {
        CDataValue texts(VALUE_TYPE_MAP);
        for (int i = 0; i < kTextIds; ++i)
            texts.mapSet(QStringLiteral("IDS_T%1").arg(i), CDataValue(QStringLiteral("%1 text %2").arg(code).arg(i)));
        languages.mapSet(code, texts);
    }
    CDataValue operatorConfig(VALUE_TYPE_MAP);
    CDataValue project(VALUE_TYPE_MAP);
    project.mapSet("App Name", CDataValue("Bench"));
    operatorConfig.mapSet("ProjectInfo", project);
    // None of these 200 IDs matches an IDS_T one, so a look-up of a page text finds nothing here
    // and falls through to the language table.
    CDataValue replacements(VALUE_TYPE_ARRAY);
    for (int i = 0; i < 200; ++i) {
        CDataValue item(VALUE_TYPE_MAP);
        item.mapSet("ID", CDataValue(QStringLiteral("IDS_OPERATOR_%1").arg(i)));
        item.mapSet("Text", CDataValue(QStringLiteral("Operator %1").arg(i)));
        replacements.arrayAppend(item);
    }
    CDataValue system(VALUE_TYPE_MAP);
    system.mapSet("LanguageMap", replacements);
    operatorConfig.mapSet("SYSTEM MODULE", system);
    if (!languages.saveFileAs(path("Language.xml")) || !operatorConfig.saveFileAs(path("OperatorConfig.xml")))
        qFatal("cannot write the language files");
    // Set before the language file is loaded, so the configuration path is already in place for
    // the first look-up.
    qputenv("CM_OPERATOR_CONFIG", path("OperatorConfig.xml").toUtf8());
    CCoreBase::loadLanguageFile(path("Language.xml"), true);
}

void BM_PageBuild(benchmark::State &state)
{
    long long allocations = 0;
    for (auto _ : state) {
        CDataValue tree;
        QHash<QString, QWidget *> list;
        // Read after the tree and the table exist, so the difference covers createControl() alone.
        const long long before = g_allocations;
        createControl(&tree, path("page.xml"), nullptr, &list);
        allocations += g_allocations - before;
        // The check and the deletion of the page stay out of the measured time.
        state.PauseTiming();
        if (list.size() != kLevels * kPerLevel)
            state.SkipWithError("page not built whole");
        // Deleting the top panel deletes all nested controls with it; this happens while the tree
        // they point into is still alive.
        delete list.value("L0_PANEL");
        state.ResumeTiming();
    }
    state.counters["controls"] = kLevels * kPerLevel;
    state.counters["allocs_per_build"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageBuild)->Unit(benchmark::kMillisecond);

void BM_Reskin(benchmark::State &state)
{
    // The page is built once, outside the loop; only the refreshes are measured.
    BenchPlugin plugin;
    plugin.init();
    long long allocations = 0;
    long long keptBytes = 0;
    int n = 0;
    for (auto _ : state) {
        const long long before = g_allocations;
        const long long liveBefore = g_liveBytes;
        // Starts with page2.xml because init() built page.xml; from then on the files alternate,
        // so every pass has a real move to apply.
        plugin.refreshGUIConfig(path(n++ % 2 ? "page.xml" : "page2.xml"));
        allocations += g_allocations - before;
        // Adds up what each refresh leaves allocated; a figure that stays near zero means old skin
        // data is given back.
        keptBytes += g_liveBytes - liveBefore;
    }
    state.counters["allocs_per_reskin"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["kept_bytes_per_reskin"] = benchmark::Counter(double(keptBytes), benchmark::Counter::kAvgIterations);
    delete plugin.getWidget();
}
BENCHMARK(BM_Reskin)->Unit(benchmark::kMillisecond);

// What a container would pay per skin load if it took its node as a copy.
void BM_FindNodeDataCopyOfTopPanel(benchmark::State &state)
{
    CDataValue tree;
    tree.readFile(path("page.xml"));
    // The probe carries the ID of the topmost entry, so the search ends at once and the time is
    // mostly that of copying the whole subtree.
    CWidget probe("L0_PANEL", &tree);
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.findNodeData(&tree));
}
BENCHMARK(BM_FindNodeDataCopyOfTopPanel)->Unit(benchmark::kMicrosecond);

void BM_LanguageSwitch(benchmark::State &state)
{
    BenchPlugin plugin;
    plugin.init();
    // CCoreBase is not a QObject, so the widget's second base is reached by a run-time cast.
    CCoreBase *top = dynamic_cast<CCoreBase *>(plugin.getWidget());
    int n = 0;
    for (auto _ : state) {
        // Alternates from "de", so that consecutive passes never select the same language.
        CCoreBase::selectLanguage(n++ % 2 ? "en" : "de");
        top->refreshChildLanguage();
    }
    // The panels have no TextID, which leaves 10 * 99 = 990 translated controls.
    const int lookups = kLevels * (kPerLevel - 1);
    state.counters["lookups_per_switch"] = lookups;
    // Multiplies by the iterations, divides by the time and inverts: a switch of 990 microseconds
    // shows as 1 microsecond per look-up.
    state.counters["us_per_lookup"] = benchmark::Counter(double(lookups), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
    delete plugin.getWidget();
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMicrosecond);

// One look-up that goes through the whole operator list before the table.
void BM_Lookup(benchmark::State &state)
{
    // BM_LanguageSwitch may leave either language selected, so this one picks its own.
    CCoreBase::selectLanguage("en");
    for (auto _ : state)
        benchmark::DoNotOptimize(localizedString(QStringLiteral("IDS_T17")));
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMicrosecond);

// 200 pictures of 256 x 256 (50 MiB decoded), read twice, at the given cache limit in KiB.
void BM_PictureCache(benchmark::State &state)
{
    // The library can call this function several times; static keeps the files from being written
    // again for each call and limit.
    static QStringList pictures;
    if (pictures.isEmpty()) {
        for (int i = 0; i < 200; ++i) {
            QImage image(256, 256, QImage::Format_ARGB32);
            image.fill(QColor(i, 255 - i, (i * 7) % 256, 200));
            const QString file = path(QStringLiteral("picture%1.png").arg(i));
            image.save(file);
            pictures.append(file);
        }
    }
    const int defaultLimit = QPixmapCache::cacheLimit();
    // An argument of 0 stands for the limit Qt starts with.
    QPixmapCache::setCacheLimit(state.range(0) ? int(state.range(0)) : defaultLimit);
    for (auto _ : state) {
        // Each pass starts empty: the first round decodes every file, and the second shows what
        // the limit let stay. At 65536 KiB all 51200 KiB fit.
        QPixmapCache::clear();
        for (int round = 0; round < 2; ++round)
            for (const QString &file : qAsConst(pictures))
                benchmark::DoNotOptimize(cache(file));
    }
    state.counters["limit_kib"] = QPixmapCache::cacheLimit();
    // The limit is process-wide; without this the next call would take the changed value for the
    // default.
    QPixmapCache::setCacheLimit(defaultLimit);
    QPixmapCache::clear();
}
BENCHMARK(BM_PictureCache)->Arg(0)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform when constructed; a platform chosen by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // The page files name their classes as text, so both must be registered before the first page
    // is built.
    CObjectFactory::getInstance()->registerObject<CWidget>();
    CObjectFactory::getInstance()->registerObject<CTestText>();
    prepareFiles();
    // Takes the benchmark options out of the arguments, after QApplication has removed its own.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
