// Screenshots of the usage pages built from the shipped description and default skin: the monthly
// usage with its bars, the net monitor with a running chart, the available volume with scripted
// figures, and the bill-day picker with its confirmation box. Each shot must show pixels that
// only the skin and the content can put there, so that a blank or unskinned window fails.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "UsageFileFixture.h"
#include "UsageSamples.h"
#include "UsageTestClock.h"
#include "cavailablevolumewidget.h"
#include "cbilldatewidget.h"
#include "cstatisticchartwidget.h"
#include "cstatisticsbilldateselectdialog.h"
#include "cstatisticsmanager.h"
#include "cstatisticsusagewidget.h"
#include "cvolumerecordwidget.h"
#include "pluginstatistic.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/ConnectionRecords.h>
#include <NetworkState.h>
#include <records/UssdRecords.h>

#include <QtCore/QDir>
#include <QtTest/QtTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidget>

#include <memory>

namespace {

const QRgb DOWNLOAD = qRgb(255, 178, 0);
const QRgb AVAILABLE = qRgb(4, 85, 138);
const QRgb USED = qRgb(187, 4, 0);
const QRgb PAGE_BACKGROUND = qRgb(0xF4, 0xF6, 0xFA);

template <class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

// Pixels of the widget's area in the image (taken of the widget's window) that pass the test.
template <class Test>
int pixelsIn(const QImage &image, QWidget *widget, Test test)
{
    const QRect area = QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()).intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

auto exactly(QRgb colour)
{
    return [colour](QRgb p) { return (p & 0xFFFFFF) == (colour & 0xFFFFFF); };
}

bool barOrange(QRgb p)
{
    return qRed(p) >= 250 && qGreen(p) >= 150 && qGreen(p) <= 200 && qBlue(p) <= 12;
}

bool ink(QRgb p)
{
    return qGray(p) < 110;
}

// Dark pixels of a screen area, leaving out what lies in except.
int inkOnScreen(const QImage &screen, const QRect &area, const QRect &except = QRect())
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += !except.contains(x, y) && screen.rect().contains(x, y) && ink(screen.pixel(x, y));
    return n;
}

// Shows the page in the main window's page area and saves its window.
QImage shoot(MainWindowDouble *main, QWidget *page, const char *name)
{
    main->showPage(page);
    if (!QTest::qWaitForWindowExposed(page->window()))
        return QImage();
    if (!PluginTestHost::saveScreenshot(page->window(), QString::fromLatin1(name)))
        return QImage();
    return PluginTestHost::grabWidget(page->window()).toImage().convertToFormat(QImage::Format_RGB32);
}

// What a table's header draws in the image besides its texts: a pixel column that differs from its
// section's own ground must run the header's whole height and lie on the grid line of the cells
// below, or it reads as a stray character.
QStringList strayHeaderMarks(const QImage &image, QTableWidget *table)
{
    QStringList marks;
    QHeaderView *header = table->horizontalHeader();
    const QPoint origin = header->mapTo(header->window(), QPoint());
    const QFontMetrics metrics(header->font());
    const int h = header->height();
    for (int section = 0; section < header->count(); ++section) {
        const int left = header->sectionViewportPosition(section);
        const int width = header->sectionSize(section);
        const int textWidth = metrics.horizontalAdvance(table->horizontalHeaderItem(section)->text());
        const int textLeft = left + (width - textWidth) / 2 - 3;
        const int textRight = left + (width + textWidth) / 2 + 3;
        const int gridLine = table->columnViewportPosition(section) + table->columnWidth(section) - 1;
        // A section may run on past the header's end: only what the header shows counts.
        for (int x = left; x < std::min(left + width, header->width()); ++x) {
            if (x >= textLeft && x <= textRight)
                continue;
            int marked = 0;
            for (int y = 0; y < h; ++y)
                marked += image.pixel(origin + QPoint(x, y)) != image.pixel(origin + QPoint(left + 2, y));
            if (marked && !(marked == h && x == gridLine))
                marks << QStringLiteral("%1, section %2, x %3: %4 of %5 rows")
                             .arg(table->objectName()).arg(section).arg(x).arg(marked).arg(h);
        }
    }
    return marks;
}

BLGetStatisticsCnf connected(qint64 secs, qint64 downSpeed, qint64 upSpeed)
{
    return usageSample(2, secs, downSpeed * secs, upSpeed * secs, downSpeed, upSpeed);
}

} // namespace

class TestUsageScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void monthlyUsage();
    void netMonitorRunning();
    void availableVolume();
    void billDayPicker();
    void transferTableHeaders();

private:
    ScopedCmEnvironment m_env{0.01};
    UsageTestClock m_clock{QDateTime(QDate(2012, 5, 20), QTime(10, 0))};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<ServiceRecorder> m_connection;
    CDataValue m_sample;
    std::unique_ptr<PluginTestHost> m_host;
    PluginStatistic m_plugin;
};

void TestUsageScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    // A short history of this bill year, with calendar months (bill day 31).
    QVERIFY(writeUsageFile({{QDate(2012, 1, 14), 300 << 20, 40 << 20, 3600, 90000, 9000},
                            {QDate(2012, 2, 3), 120 << 20, 10 << 20, 1800, 80000, 8000},
                            {QDate(2012, 3, 30), 0, 0, 0, 0, 0},
                            {QDate(2012, 4, 2), 610 << 20, 80 << 20, 7200, 120000, 12000},
                            {QDate(2012, 5, 19), 200 << 20, 25 << 20, 2400, 100000, 10000}}));
    m_device.reset(new FakeDeviceHost);
    m_device->script("MESSAGE_USSD_SENDCMD", IpcReplyCode::Success);
    m_connection.reset(new ServiceRecorder);
    m_connection->provide("MODULE_MESSAGE_CONNECT_STATISTICS", [this](const CDataValue *) { return m_sample; });
    m_host.reset(new PluginTestHost);
    m_host->addPlugin(&m_plugin);
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // Ticks come from the test only.
    CStatisticsManager::getInstance()->setPolling(false);
    postNetworkState();
    // Pictures of the skin are found relative to the resource tree, as Hubcontroller sets it.
    QVERIFY(QDir::setCurrent(m_env.resourcePath()));
}

void TestUsageScreens::monthlyUsage()
{
    auto *page = control<CStatisticsUsageWidget>("STATISTICS_USAGE_MAIN_WIDGET");
    QVERIFY(page);
    page->onMonthlyBtnClick();
    QCOMPARE(page->shownRecords().size(), 5);
    auto *list = control<CVolumeRecordWidget>("STATISTICS_USAGE_VOLUME_RECORD_WIDGET");
    QVERIFY(list);
    const QImage image = shoot(m_host->mainWindow(), page, "usage-monthly");
    QVERIFY(!image.isNull());
    // Four months with traffic draw their bars; the page keeps its skin's background.
    QVERIFY(pixelsIn(image, list, barOrange) > 4 * 2 * 12);
    const QPoint corner = page->mapTo(page->window(), QPoint(page->width() - 5, page->height() - 5));
    QCOMPARE(image.pixel(corner) & 0xFFFFFF, PAGE_BACKGROUND & 0xFFFFFF);
    // Below the list its group shows the page's ground, not the bottom of a frame.
    QWidget *group = control<QWidget>("STATISTICS_USAGE_DATE_RECORD_GROUP");
    QVERIFY(group && group->height() > list->height());
    const QRect below(group->mapTo(page->window(), QPoint(0, list->height())),
                      QSize(group->width(), group->height() - list->height()));
    int marked = 0;
    for (int y = below.top(); y <= below.bottom(); ++y)
        for (int x = below.left(); x <= below.right(); ++x)
            marked += (image.pixel(x, y) & 0xFFFFFF) != (PAGE_BACKGROUND & 0xFFFFFF);
    QCOMPARE(marked, 0);
    QWidget *table = control<QWidget>("STATISTICS_USAGE_TRANSFER_DATA_TABLE");
    QVERIFY(table);
    QVERIFY(pixelsIn(image, table, ink) > 100);
}

void TestUsageScreens::netMonitorRunning()
{
    QWidget *page = control<QWidget>("STATISTICS_NET_MONITOR_WIDGET");
    auto *chart = control<CStatisticChartWidget>("STATISTICS_NET_MONITOR_CHART");
    QVERIFY(page);
    QVERIFY(chart);
    // Half a minute of a connection whose speeds rise and fall.
    for (int secs = 1; secs <= 30; ++secs) {
        // Up to about 50 MB/s: the scale's labels grow to six digits ("388800.0") and must still
        // clear the axis title.
        GetDataValueFromStruct(connected(secs, 30000000 + (secs * 997) % 6000 * 3000, 3000000 + (secs * 331) % 1500 * 4000),
                               m_sample);
        CStatisticsManager::getInstance()->getOnTimeFlow();
    }
    QCOMPARE(chart->samples().size(), 30);
    const QImage image = shoot(m_host->mainWindow(), page, "usage-netmonitor");
    QVERIFY(!image.isNull());
    QVERIFY(pixelsIn(image, chart, exactly(DOWNLOAD)) > 200);  // the curve, beside the legend's square
    const QPoint corner = page->mapTo(page->window(), QPoint(page->width() - 5, page->height() - 5));
    QCOMPARE(image.pixel(corner) & 0xFFFFFF, PAGE_BACKGROUND & 0xFFFFFF);
    // The connection ends: the chart is emptied for the next one.
    BLGetStatisticsCnf ended = connected(31, 0, 0);
    ended.connectState.nState = 4;
    GetDataValueFromStruct(ended, m_sample);
    CStatisticsManager::getInstance()->getOnTimeFlow();
    QVERIFY(chart->samples().isEmpty());
}

void TestUsageScreens::availableVolume()
{
    QWidget *page = control<QWidget>("STATISTICS_AVAILABLE_WIDGET");
    auto *split = control<CAvailableVolumeWidget>("STATISTICS_VOLUME_WIDGET");
    QVERIFY(page);
    QVERIFY(split);
    m_host->mainWindow()->showPage(page);
    m_device->deliverAll();
    const BLUssdReport report{0, QStringLiteral("Total volume loaded:2GB Current Balance:1.5GB"),
                              QStringLiteral("STATISTICS_AVAILABLE")};
    CDataValue value;
    GetDataValueFromStruct(report, value);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", value);
    m_device->deliverAll();
    QCOMPARE(split->availableVolume(), 3LL << 29);
    QCOMPARE(split->totalVolume(), 1LL << 31);
    const QImage image = shoot(m_host->mainWindow(), page, "usage-available");
    QVERIFY(!image.isNull());
    QVERIFY(pixelsIn(image, split, exactly(AVAILABLE)) > 200);
    QVERIFY(pixelsIn(image, split, exactly(USED)) > 100);
    const QPoint corner = page->mapTo(page->window(), QPoint(page->width() - 5, page->height() - 5));
    QCOMPARE(image.pixel(corner) & 0xFFFFFF, PAGE_BACKGROUND & 0xFFFFFF);
}

void TestUsageScreens::billDayPicker()
{
    auto *page = control<CStatisticsUsageWidget>("STATISTICS_USAGE_MAIN_WIDGET");
    auto *dialog = control<CStatisticsBillDateSelectDialog>("STATISTICS_BILLDATE_SELECT_DIALOG");
    auto *grid = control<CBillDateWidget>("STATISTICS_BILLDATE_WIDGET");
    QVERIFY(page);
    QVERIFY(dialog);
    QVERIFY(grid);
    m_host->mainWindow()->showPage(page);
    page->onMonthlyBtnClick();
    page->onBillDateBtnClick();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->getSelectedDay(), 31);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(4, 1)).center());
    CMMessageBox *box = grid->confirmBox();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // Both windows painted and flushed to the X server before the screen is read back.
    dialog->repaint();
    box->repaint();
    QCoreApplication::processEvents();
    const QPixmap screen = PluginTestHost::grabScreen();
    QVERIFY(screen.save(PluginTestHost::screenshotPath(QStringLiteral("usage-billday"))));
    const QImage image = screen.toImage().convertToFormat(QImage::Format_RGB32);
    // The grid's day numbers and the box's text are on screen.
    const QRect gridArea(grid->mapToGlobal(QPoint(0, 0)), grid->size());
    const QRect boxArea(box->mapToGlobal(QPoint(0, 0)), box->size());
    const int gridInk = inkOnScreen(image, gridArea, boxArea);
    QVERIFY2(gridInk > 100, qPrintable(QString::number(gridInk)));
    const int boxInk = inkOnScreen(image, boxArea);
    QVERIFY2(boxInk > 100, qPrintable(QString::number(boxInk)));
    // Yes takes day 30 into the settings.
    box->getButton(0)->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(CStatisticsManager::getInstance()->getBillDay(), 30);
}


void TestUsageScreens::transferTableHeaders()
{
    const struct
    {
        const char *page;
        const char *table;
    } tables[] = {{"STATISTICS_AVAILABLE_WIDGET", "STATISTICS_AVAILABLE_SESSION_TABLE"},
                  {"STATISTICS_USAGE_MAIN_WIDGET", "STATISTICS_USAGE_TRANSFER_DATA_TABLE"}};
    for (const auto &one : tables) {
        QWidget *page = control<QWidget>(one.page);
        auto *table = control<QTableWidget>(one.table);
        QVERIFY(page && table);
        m_host->mainWindow()->showPage(page);
        QVERIFY(QTest::qWaitForWindowExposed(page->window()));
        const QImage image = PluginTestHost::grabWidget(page->window()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(table->horizontalHeader()->count(), 3);
        // The header is drawn at all: its sections' ground is not the page's.
        QVERIFY(image.pixel(table->horizontalHeader()->mapTo(page->window(), QPoint(2, 2))) != image.pixel(
                    page->mapTo(page->window(), QPoint(2, page->height() - 3))));
        const QStringList marks = strayHeaderMarks(image, table);
        QVERIFY2(marks.isEmpty(), qPrintable(marks.join(QLatin1Char('\n'))));
    }
}

QTEST_MAIN(TestUsageScreens)
#include "tst_usage_screens.moc"
