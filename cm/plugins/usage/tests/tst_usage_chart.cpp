// The live speed chart and its page: scale, sample positions and the picture drawn off screen.
#include "cstatisticchartwidget.h"
#include "cstatisticsmanager.h"
#include "cstatisticsnetmonitorwidget.h"

#include <CZULFunctionLabel.h>
#include <CZULHelpButton.h>
#include <CZULTitleLabel.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

#include <limits>
#include <memory>

namespace {

const QRgb DOWNLOAD = qRgb(255, 178, 0);
const QRgb UPLOAD = qRgb(129, 129, 129);

std::unique_ptr<CStatisticChartWidget> makeChart()
{
    std::unique_ptr<CStatisticChartWidget> chart(new CStatisticChartWidget(QStringLiteral("CHART"), nullptr));
    chart->resize(460, 420);
    chart->init();
    return chart;
}

QImage canvasImage(const CStatisticChartWidget &chart)
{
    return chart.canvas()->toImage().convertToFormat(QImage::Format_RGB32);
}

int countColour(const QImage &image, const QRect &rect, QRgb colour)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// Whole numbers from the top down, in the unit of the title.
QStringList labelsFrom(long long top, long long step)
{
    QStringList labels;
    for (long long v = top; v > 0; v -= step)
        labels << QString::number(v);
    labels << QStringLiteral("0");
    return labels;
}

} // namespace

class TestUsageChart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scaleFollowsThePeak_data();
    void scaleFollowsThePeak();
    void hugeSamplesStayDefined();
    void partsFitAtAnyValue_data();
    void partsFitAtAnyValue();
    void samplesGrowFromTheRightAndKeepThirtySix();
    void emptyChartDrawsFrameGridScaleAndLegend();
    void curvesAreDrawnInTheirColours();
    void clearKeepsTheScaleUntilTheNextSample();
    void chartLeavesTheSamplerWhenDestroyed();
    void netMonitorPageKeepsItsTitleLine();

private:
    ScopedCmEnvironment m_env{0.01};
};

void TestUsageChart::initTestCase()
{
    // The samples come from the test alone.
    CStatisticsManager::getInstance()->setPolling(false);
}

void TestUsageChart::scaleFollowsThePeak_data()
{
    // Speeds in bits per second; the step is 1, 2 or 5 times a power of ten, so that the labels are
    // whole numbers of the title's unit.
    QTest::addColumn<QList<long long>>("values");
    QTest::addColumn<long long>("step");
    QTest::addColumn<QString>("title");
    QTest::addColumn<long long>("topLabel");
    QTest::addColumn<long long>("labelStep");
    QTest::newRow("nothing yet") << QList<long long>{} << 5000LL << "Speed (kbit/s)" << 60LL << 5LL;
    QTest::newRow("zero") << QList<long long>{0} << 5000LL << "Speed (kbit/s)" << 60LL << 5LL;
    QTest::newRow("60 kbit/s fills the scale") << QList<long long>{60000} << 5000LL << "Speed (kbit/s)" << 60LL << 5LL;
    QTest::newRow("just above") << QList<long long>{60001} << 10000LL << "Speed (kbit/s)" << 120LL << 10LL;
    QTest::newRow("400 kbit/s") << QList<long long>{3, 400000, 7} << 50000LL << "Speed (kbit/s)" << 600LL << 50LL;
    QTest::newRow("12 Mbit/s") << QList<long long>{12000000} << 1000000LL << "Speed (Mbit/s)" << 12LL << 1LL;
    // The peak that once read "179880.0" on the top line.
    QTest::newRow("179.88 Mbit/s") << QList<long long>{179880000} << 20000000LL << "Speed (Mbit/s)" << 240LL << 20LL;
    QTest::newRow("3 Gbit/s") << QList<long long>{3000000000LL} << 500000000LL << "Speed (Mbit/s)" << 6000LL << 500LL;
    QTest::newRow("10 Gbit/s") << QList<long long>{10000000000LL} << 1000000000LL << "Speed (Gbit/s)" << 12LL << 1LL;
    QTest::newRow("negative counts as 0") << QList<long long>{-500} << 5000LL << "Speed (kbit/s)" << 60LL << 5LL;
}

void TestUsageChart::scaleFollowsThePeak()
{
    QFETCH(QList<long long>, values);
    QFETCH(long long, step);
    QFETCH(QString, title);
    QFETCH(long long, topLabel);
    QFETCH(long long, labelStep);
    auto chart = makeChart();
    // Each value once as download and once as upload, so both directions count for the peak.
    for (long long v : values) {
        chart->onNewDataAvailable(v, 0);
        chart->onNewDataAvailable(0, v);
    }
    QCOMPARE(chart->scaleStep(), step);
    QCOMPARE(chart->maxValue(), step * 12);
    QCOMPARE(chart->title(), title);
    QCOMPARE(chart->scaleLabels(), labelsFrom(topLabel, labelStep));
}

void TestUsageChart::hugeSamplesStayDefined()
{
    // Beyond 32 bits the scale is computed in 64 bits; at the type's end it saturates. The
    // sanitizer tree traps any overflow here.
    auto chart = makeChart();
    chart->onNewDataAvailable(std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min());
    QVERIFY(chart->maxValue() > 0);
    QCOMPARE(chart->scaleStep(), chart->maxValue() / 12);
    QCOMPARE(chart->scaleLabels().first(), QStringLiteral("6000000000"));
    QCOMPARE(chart->title(), QStringLiteral("Speed (Gbit/s)"));
    chart->onRefresh();
    // The wide labels move the plot's left edge; the newest sample stays at its right edge.
    const QRect plot = chart->property("paintedParts").toMap().value(QStringLiteral("plot")).toRect();
    QVERIFY(plot.left() > 74);
    const QPoint top = chart->getPointByData(0, std::numeric_limits<long long>::max());
    QCOMPARE(top, QPoint(plot.right(), 30));
    const QPoint below = chart->getPointByData(0, std::numeric_limits<long long>::min());
    QCOMPARE(below.y(), 390 + 360);
}

void TestUsageChart::partsFitAtAnyValue_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<long long>("peak");
    QTest::newRow("skin size, no traffic") << QSize(460, 410) << 0LL;
    QTest::newRow("skin size, 388.7 Mbit/s") << QSize(460, 410) << 388700000LL;
    QTest::newRow("skin size, 999 kbit/s") << QSize(460, 410) << 999000LL;
    QTest::newRow("lower control, 3 Gbit/s") << QSize(460, 380) << 3000000000LL;
    QTest::newRow("lower control, the largest value") << QSize(460, 380) << std::numeric_limits<long long>::max();
}

void TestUsageChart::partsFitAtAnyValue()
{
    // The plot, the title, every scale label and the legend lie inside the control and apart from
    // each other, whatever the scale (the labels once ran over the title and the legend below the
    // control's edge).
    QFETCH(QSize, size);
    QFETCH(long long, peak);
    std::unique_ptr<CStatisticChartWidget> chart(new CStatisticChartWidget(QStringLiteral("CHART"), nullptr));
    chart->resize(size);
    chart->init();
    chart->onNewDataAvailable(peak, peak / 2);
    chart->onRefresh();
    const QVariantMap parts = chart->property("paintedParts").toMap();
    QCOMPARE(parts.size(), 2 + 13 + 1);
    QStringList names = parts.keys();
    for (int i = 0; i < names.size(); ++i) {
        const QRect a = parts.value(names.at(i)).toRect();
        QVERIFY2(chart->rect().contains(a), qPrintable(names.at(i)));
        for (int j = i + 1; j < names.size(); ++j)
            QVERIFY2(!a.intersects(parts.value(names.at(j)).toRect()), qPrintable(names.at(i) + " / " + names.at(j)));
    }
}

void TestUsageChart::samplesGrowFromTheRightAndKeepThirtySix()
{
    auto chart = makeChart();
    chart->onNewDataAvailable(30000, 15000);
    QCOMPARE(chart->getPointByData(0, 30000), QPoint(424, 390 - 180));
    QCOMPARE(chart->getPointByData(0, 15000), QPoint(424, 390 - 90));
    chart->onNewDataAvailable(7000, 0);
    QCOMPARE(chart->getPointByData(0, 0).x(), 414);
    QCOMPARE(chart->getPointByData(1, 0).x(), 424);
    QCOMPARE(chart->getPointByData(1, 0).y(), 390);
    for (int i = 2; i < 37; ++i)
        chart->onNewDataAvailable(i * 1000, 0);
    QCOMPARE(chart->samples().size(), 36);
    QCOMPARE(chart->samples().first().nDownloadSpeed, 7000LL);  // the 37th sample dropped the first
    QCOMPARE(chart->samples().last().nDownloadSpeed, 36000LL);
    QCOMPARE(chart->getPointByData(0, 0).x(), 74);
    QCOMPARE(chart->getPointByData(35, 0).x(), 424);
    // y truncates toward zero: 37 of 60 over 360 pixels is 222.
    QCOMPARE(chart->getPointByData(0, 37000).y(), 390 - 222);
}

void TestUsageChart::emptyChartDrawsFrameGridScaleAndLegend()
{
    auto chart = makeChart();
    QVERIFY(chart->canvas());
    QCOMPARE(chart->canvas()->size(), QSize(460, 420));
    const QImage image = canvasImage(*chart);
    QCOMPARE(image.pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);
    // The frame's corners and a grid line are dark; inside the plot between lines it is white.
    QVERIFY(qGray(image.pixel(74, 30)) < 100);
    QVERIFY(qGray(image.pixel(424, 390)) < 100);
    int dotted = 0;
    for (int x = 80; x < 420; ++x)
        dotted += qGray(image.pixel(x, 30 + 5 * 30)) < 100;
    QVERIFY2(dotted > 50 && dotted < 300, qPrintable(QString::number(dotted)));  // dotted, not solid
    QCOMPARE(image.pixel(200, 45) & 0xFFFFFF, 0xFFFFFFu);
    // No curve before the first sample; the legend's two squares are there.
    QCOMPARE(countColour(image, QRect(75, 31, 349, 358), DOWNLOAD), 0);
    QCOMPARE(countColour(image, QRect(54, 394, 10, 10), UPLOAD), 100);
    QVERIFY(countColour(image, QRect(100, 394, 200, 10), DOWNLOAD) == 100);
    // Scale texts are written left of the plot; the title further left.
    int scaleInk = 0;
    for (int y = 20; y < 395; ++y)
        for (int x = 18; x < 71; ++x)
            scaleInk += qGray(image.pixel(x, y)) < 128;
    QVERIFY(scaleInk > 100);
    QCOMPARE(chart->scaleLabels(), labelsFrom(60, 5));
}

void TestUsageChart::curvesAreDrawnInTheirColours()
{
    auto chart = makeChart();
    chart->onNewDataAvailable(30000, 15000);
    chart->onRefresh();
    // One sample is a path of one point: nothing to see.
    QCOMPARE(countColour(canvasImage(*chart), QRect(75, 31, 349, 358), DOWNLOAD), 0);
    chart->onNewDataAvailable(30000, 15000);
    chart->onRefresh();
    const QImage image = canvasImage(*chart);
    // Download 30 of 60 sits at y = 210, upload 15 at y = 300, from x = 414 to the newest at 424.
    QCOMPARE(image.pixel(420, 210) & 0xFFFFFF, DOWNLOAD & 0xFFFFFF);
    QCOMPARE(image.pixel(424, 210) & 0xFFFFFF, DOWNLOAD & 0xFFFFFF);
    QCOMPARE(image.pixel(420, 300) & 0xFFFFFF, UPLOAD & 0xFFFFFF);
    QCOMPARE(countColour(image, QRect(75, 31, 330, 358), DOWNLOAD), 0);
    // Equal speeds: the upload line lies on the download line, which still shows beside it.
    auto even = makeChart();
    even->onNewDataAvailable(30000, 30000);
    even->onNewDataAvailable(30000, 30000);
    even->onRefresh();
    const QImage evenImage = canvasImage(*even);
    QCOMPARE(evenImage.pixel(420, 210) & 0xFFFFFF, UPLOAD & 0xFFFFFF);
    QVERIFY(countColour(evenImage, QRect(414, 205, 11, 11), DOWNLOAD) >= 10);
    // A paint event copies the canvas as it is.
    chart->show();
    QCOMPARE(chart->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(420, 210) & 0xFFFFFF,
             DOWNLOAD & 0xFFFFFF);
}

void TestUsageChart::clearKeepsTheScaleUntilTheNextSample()
{
    auto chart = makeChart();
    chart->onNewDataAvailable(1000000, 500000);
    chart->onNewDataAvailable(900000, 400000);
    chart->onRefresh();
    chart->onClear();
    QVERIFY(chart->samples().isEmpty());
    QCOMPARE(chart->maxValue(), 1200000LL);
    QCOMPARE(chart->scaleLabels().first(), QStringLiteral("1200"));
    QCOMPARE(countColour(canvasImage(*chart), QRect(75, 31, 349, 358), DOWNLOAD), 0);
    chart->onNewDataAvailable(10000, 2000);
    QCOMPARE(chart->maxValue(), 60000LL);
    QCOMPARE(chart->scaleLabels().first(), QStringLiteral("60"));
}

void TestUsageChart::chartLeavesTheSamplerWhenDestroyed()
{
    CStatisticsManager *manager = CStatisticsManager::getInstance();
    auto older = makeChart();
    QCOMPARE(manager->statisticsChartCallback(), static_cast<IStatisticsChartCallback *>(older.get()));
    auto newer = makeChart();
    QCOMPARE(manager->statisticsChartCallback(), static_cast<IStatisticsChartCallback *>(newer.get()));
    older.reset();  // not the one fed: the sampler keeps the newer
    QCOMPARE(manager->statisticsChartCallback(), static_cast<IStatisticsChartCallback *>(newer.get()));
    newer.reset();
    QVERIFY(!manager->statisticsChartCallback());
}

void TestUsageChart::netMonitorPageKeepsItsTitleLine()
{
    CStatisticsNetMonitorWidget page(QStringLiteral("STATISTICS_NET_MONITOR_WIDGET"), nullptr);
    page.resize(560, 460);
    page.setGeneralTitleID(QStringLiteral("Usage"), QStringLiteral("Net monitor"), QString());
    page.init();
    page.show();
    QVERIFY(page.titleLabel()->isVisible());
    QCOMPARE(page.titleLabel()->text(), QStringLiteral("Usage | Net monitor"));
    QVERIFY(page.helpButton()->isVisible());
    QVERIFY(!page.functionLabel()->isVisible());
}

QTEST_MAIN(TestUsageChart)
#include "tst_usage_chart.moc"
