// Widget benchmarks on the offscreen platform: image scroll bars, the length-limited edit, label
// wrapping, the help action, and the memory the edits' scroll-bar style costs.
#include <CLimitLenTextEdit.h>
#include <CMLabel.h>
#include <CMainAppGlobal.h>
#include <CScrollbarSmallStyle.h>
#include <CZULWidget.h>
#include <ScopedCmEnvironment.h>

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

// The pictures are found relative to the current directory, as the host arranges it.
struct InResourceFolder {
    // Initialised before the constructor's body runs, so it holds the folder from before the
    // change.
    QString previous = QDir::currentPath();
    InResourceFolder() { QDir::setCurrent(CMainAppGlobal::getResourcePath()); }
    ~InResourceFolder() { QDir::setCurrent(previous); }
};

// Resident memory of this process. The second number in statm counts pages, taken as 4 KB each:
// 2500 pages give 10000. The result is 0 if the file cannot be read.
long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// Bytes the allocator has handed out and not got back.
long heapInUseKb()
{
    // Blocks that malloc maps directly are counted in another field and do not show up here.
    return long(mallinfo2().uordblks / 1024);
}

void BM_SmallScrollBarListFrame(benchmark::State &state)
{
    InResourceFolder here;
    // Declared before the list so that it is destroyed after it: setStyle does not take ownership.
    CScrollbarSmallStyle style;
    QListWidget list;
    for (int i = 0; i < 10000; ++i)
        list.addItem(QStringLiteral("Item %1").arg(i));
    list.setStyle(&style);
    // A style set on a widget does not pass to its children, so both scroll bars get it
    // separately.
    list.verticalScrollBar()->setStyle(&style);
    list.horizontalScrollBar()->setStyle(&style);
    list.resize(300, 400);
    list.show();
    QScrollBar *bar = list.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Moves 7 rows per frame and wraps within 0 to maximum. With a maximum of 100, step 14
        // gives 98 and step 15 gives 105 % 101 = 4. The + 1 also avoids a division by zero when
        // there is nothing to scroll.
        bar->setValue((step++ * 7) % (bar->maximum() + 1));
        // grab() paints the list into a pixmap at once, so each round measures a whole frame
        // without waiting for a paint event.
        benchmark::DoNotOptimize(list.grab());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallScrollBarListFrame)->Unit(benchmark::kMillisecond);

void BM_LimitEditPasteOneMegabyte(benchmark::State &state)
{
    const QString paste(1024 * 1024, QLatin1Char('p'));
    for (auto _ : state) {
        // Each round needs an empty edit, as one filled by the last paste would have no room left.
        // Its construction is not timed, but its destruction at the end of the round is.
        state.PauseTiming();
        CLimitLenTextEdit edit(QStringLiteral("EDIT"), nullptr);
        edit.setMaxLength(2048);
        state.ResumeTiming();
        // The paste has 1048576 characters, 512 times the limit.
        edit.insertPlainText(paste);
        benchmark::DoNotOptimize(edit.document());
    }
}
BENCHMARK(BM_LimitEditPasteOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_LimitEditKeystrokeAtLimit(benchmark::State &state)
{
    CLimitLenTextEdit edit(QStringLiteral("EDIT"), nullptr);
    edit.setMaxLength(2048);
    // Starts exactly at the limit, so each keystroke takes the path where the text is already
    // full.
    edit.setPlainText(QString(2048, QLatin1Char('t')));
    edit.moveCursor(QTextCursor::End);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    for (auto _ : state)
        QApplication::sendEvent(&edit, &press);
    // Checked after the timed loop: had the text grown, the keystrokes would not have been
    // measured at the limit.
    if (edit.toPlainText().size() != 2048)
        state.SkipWithError("the limit did not hold");
}
BENCHMARK(BM_LimitEditKeystrokeAtLimit)->Unit(benchmark::kMicrosecond);

void BM_WrapLabelFiveHundredWords(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("word%1 ").arg(i % 37);
    CMLabel label(QStringLiteral("LABEL"), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        // Setting the text may change the label's size, so each round starts again from the same
        // width and height.
        label.resize(300, 20);
        state.ResumeTiming();
        label.setText(text);
    }
}
BENCHMARK(BM_WrapLabelFiveHundredWords)->Unit(benchmark::kMicrosecond);

void BM_HelpActionTwoMegabytes(benchmark::State &state)
{
    ScopedCmEnvironment env;
    CDataValue links(VALUE_TYPE_MAP);
    // Apart from case, the key matches the three title ids given to the page below. Its value
    // names the innermost of the nested layers.
    links.mapSet("a.b.c", CDataValue("12345"));
    CDataValue section(VALUE_TYPE_MAP);
    section.mapSet("HelpLinks", links);
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("SYSTEM MODULE", section);
    env.writeOperatorConfig(root);

    // Nested layers 1 to 12345 plus filler up to 2 MB.
    QByteArray html = "<html><body>";
    // Each id extends the one before, and each div opens inside the previous one. The five closing
    // tags after the loop end them all.
    for (const char *id : {"1", "12", "123", "1234", "12345"})
        html += QByteArray("<span id=\"spLayer") + id + "\">+</span><div id=\"Layer" + id
              + "\" style=\"display:none;\">";
    html += "</div></div></div></div></div>";
    const QByteArray para = "<p>Help text that fills the document to its full size.</p>\n";
    while (html.size() < 2 * 1024 * 1024)
        html += para;
    QDir().mkpath(env.dataPath() + QStringLiteral("/Help"));
    QFile file(env.dataPath() + QStringLiteral("/Help/index.html"));
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size()) {
        state.SkipWithError("cannot write the help document");
        return;
    }
    file.close();

    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    page.setGeneralTitleID(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    for (auto _ : state)
        page.handleHelpChanged();
    // A help action that gave up early would look fast, so the run counts only if the copy was
    // written.
    if (!QFile::exists(CMainAppGlobal::getUserDataPath() + QStringLiteral("/Help/tmp.html")))
        state.SkipWithError("no help copy written");
}
BENCHMARK(BM_HelpActionTwoMegabytes)->Unit(benchmark::kMillisecond);

// RSS growth over 1000 edits created and destroyed; "perEditStyle" keeps one style object per
// edit alive to the end, as a style that is never freed would.
void BM_LimitEditLifetimeMemory(benchmark::State &state)
{
    const bool perEditStyle = state.range(0) != 0;
    for (auto _ : state) {
        // Outlives the edits, which are destroyed at the end of each inner round, and still holds
        // its styles when the memory is read.
        std::vector<std::unique_ptr<QStyle>> kept;
        // Warm up first, so that one-time allocations do not count against either variant.
        for (int i = 0; i < 200; ++i)
            CLimitLenTextEdit warm(QStringLiteral("WARM"), nullptr);
        QApplication::processEvents();
        const long before = residentKb();
        const long heapBefore = heapInUseKb();
        for (int i = 0; i < 1000; ++i) {
            auto edit = std::make_unique<CLimitLenTextEdit>(QStringLiteral("EDIT"), nullptr);
            if (perEditStyle) {
                kept.emplace_back(new CScrollbarSmallStyle);
                edit->setStyle(kept.back().get());
            }
        }
        QApplication::processEvents();
        // Both figures cover all 1000 edits, so a growth of 3000 KB would mean 3 KB per edit.
        // Resident memory can stay high after a free, which is why the heap is reported beside it.
        state.counters["rss_growth_kb"] = double(residentKb() - before);
        state.counters["heap_growth_kb"] = double(heapInUseKb() - heapBefore);
    }
}
// A single iteration, because a second would start from a heap the first had already grown and
// would overwrite its counters.
BENCHMARK(BM_LimitEditLifetimeMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication is built, as its constructor loads the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt has already removed its own options from argv. What is left after the benchmark's flags
    // are taken out is unknown and ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
