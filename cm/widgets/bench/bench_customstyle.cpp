// Painting with the skin-driven application style: a 1000 x 10 table with its header and a
// progress bar, repainted; and the skin key reading when a style is built.
// Needs a QApplication, which the benchmark program's main() makes.
#include <CCustomStyle.h>
#include <CDataValue.h>

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

#include <memory>

namespace {

// Writes a PNG of four equally wide frames side by side, each in one flat colour, and returns its
// path. A 16 x 24 frame gives a 64 x 24 picture whose third frame covers x = 32 to 47.
QString writeStyleStrip(const QDir &dir, const QString &name, QSize frame)
{
    // A new QImage has undefined pixels; the four opaque fills below cover its whole width, so
    // none of them reach the file.
    QImage image(frame.width() * 4, frame.height(), QImage::Format_ARGB32);
    QPainter painter(&image);
    const QColor colours[4] = {QColor(60, 125, 196), QColor(90, 155, 224), QColor(42, 90, 145),
                               QColor(180, 185, 190)};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(QRect(i * frame.width(), 0, frame.width(), frame.height()), colours[i]);
    painter.end();
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

// A skin whose header, separator, scroll-bar and progress pictures all need scaling at paint time.
CDataValue benchSkin(const QDir &dir)
{
    CDataValue params(VALUE_TYPE_MAP);
    // Stores the picture's path, not its pixels, so the files must still exist when a style is
    // built from the skin.
    const auto set = [&](const char *key, const QString &path) { params.mapSet(key, CDataValue(path)); };
    set("HeadHoriSection", writeStyleStrip(dir, QStringLiteral("hsec"), QSize(16, 24)));
    set("HeadVertSection", writeStyleStrip(dir, QStringLiteral("vsec"), QSize(24, 16)));
    set("HeadHoriSeparator", writeStyleStrip(dir, QStringLiteral("hsep"), QSize(1, 16)));
    set("HeadVertSeparator", writeStyleStrip(dir, QStringLiteral("vsep"), QSize(16, 1)));
    set("ScrollUpArrow", writeStyleStrip(dir, QStringLiteral("up"), QSize(16, 16)));
    set("ScrollDownArrow", writeStyleStrip(dir, QStringLiteral("down"), QSize(16, 16)));
    set("ScrollLeftArrow", writeStyleStrip(dir, QStringLiteral("left"), QSize(16, 16)));
    set("ScrollRightArrow", writeStyleStrip(dir, QStringLiteral("right"), QSize(16, 16)));
    set("ScrollVertHandle", writeStyleStrip(dir, QStringLiteral("vhandle"), QSize(16, 16)));
    set("ScrollHoriHandle", writeStyleStrip(dir, QStringLiteral("hhandle"), QSize(16, 16)));
    set("ScrollVertChannel", writeStyleStrip(dir, QStringLiteral("vchan"), QSize(4, 16)));
    set("ScrollHoriChannel", writeStyleStrip(dir, QStringLiteral("hchan"), QSize(4, 16)));
    set("ProcessBar", writeStyleStrip(dir, QStringLiteral("chunk"), QSize(3, 14)));
    set("Button", writeStyleStrip(dir, QStringLiteral("button"), QSize(24, 24)));
    params.mapSet("ProcessBarBackground", CDataValue("E6EBF0"));
    // Nested only after it is filled, so the result does not depend on whether mapSet copies its
    // argument.
    CDataValue skin(VALUE_TYPE_MAP);
    skin.mapSet("StyleParam", params);
    return skin;
}

void BM_CustomStyleTableAndProgressFrame(benchmark::State &state)
{
    // Checked before any widget is made, since Qt aborts when a QWidget is constructed without a
    // QApplication.
    if (!qApp) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    QTemporaryDir dir;
    CDataValue skin = benchSkin(QDir(dir.path()));
    // Declared before the widgets and so destroyed after them: setStyle() takes no ownership, and
    // they need the style as long as they live.
    CCustomStyle style(skin);
    QTableWidget table(1000, 10);
    table.setStyle(&style);
    // A style set on a widget is not passed on to its children, so the headers and scroll bars
    // each get it themselves.
    table.horizontalHeader()->setStyle(&style);
    table.verticalHeader()->setStyle(&style);
    table.verticalScrollBar()->setStyle(&style);
    table.horizontalScrollBar()->setStyle(&style);
    table.resize(800, 600);
    // Also shows the sort indicator in the horizontal header, which adds it to the painted frame.
    table.setSortingEnabled(true);
    QProgressBar bar;
    bar.setStyle(&style);
    bar.resize(300, 20);
    bar.setValue(40);
    int frame = 0;
    for (auto _ : state) {
        // Runs through 0 to 99 and starts again, so the bar's filled length changes between
        // frames: frame 250 shows 50.
        bar.setValue(frame % 100);
        table.viewport()->update();
        // grab() paints the widget and its children into a pixmap at once, so no window has to be
        // shown and no event loop run.
        benchmark::DoNotOptimize(table.grab());
        benchmark::DoNotOptimize(bar.grab());
        ++frame;
    }
}
// One iteration is one frame: its real time is the time per frame.
BENCHMARK(BM_CustomStyleTableAndProgressFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CustomStyleBuildFromSkin(benchmark::State &state)
{
    if (!qApp) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    QTemporaryDir dir;
    CDataValue skin = benchSkin(QDir(dir.path()));
    for (auto _ : state) {
        // Built and destroyed in each pass, so the time covers both; the skin and its files are
        // made once, outside the loop.
        CCustomStyle style(skin);
        benchmark::DoNotOptimize(style.styleParam().pixButtonMiddle[0].width());
    }
}
BENCHMARK(BM_CustomStyleBuildFromSkin)->Unit(benchmark::kMicrosecond);

} // namespace
