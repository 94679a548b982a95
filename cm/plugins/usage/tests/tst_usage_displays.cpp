// The usage displays: the transfer table's texts, the record list's bars and the volume split,
// read from their items or from the picture they draw.
#include "cavailablevolumewidget.h"
#include "cstatisticsmanager.h"
#include "ctransferdatatable.h"
#include "cvolumerecordwidget.h"
#include "UsageTexts.h"

#include <CZULHelpButton.h>
#include <ScopedCmEnvironment.h>

#include <QtGui/QPainter>
#include <QtTest/QtTest>
#include <QtWidgets/QHeaderView>

namespace {

// Colours of the available and the used part in the volume split. qRgb sets the alpha byte to
// 0xFF, so comparisons mask both sides with 0xFFFFFF and look at red, green and blue alone.
const QRgb BLUE = qRgb(4, 85, 138);
const QRgb RED = qRgb(187, 4, 0);

// The bars are a gradient, so this accepts a range of greens instead of one colour. White fails on
// its blue of 255 and black text on its red of 0.
bool isBarOrange(QRgb p)
{
    return qRed(p) >= 250 && qGreen(p) >= 150 && qGreen(p) <= 200 && qBlue(p) <= 12;
}

// The first x of the row's band (y .. y + 11) that is no longer bar orange, from x = 45.
int barEnd(const QImage &image, int y)
{
    // Without a bar at x = 45 the loop stops at once and 45 comes back, which the tests read as
    // "no bar". The width is tested before the pixel, so a bar reaching the edge never causes a
    // read outside the image.
    int x = 45;
    while (x < image.width() && isBarOrange(image.pixel(x, y + 5)))
        ++x;
    return x;
}

// The room the list keeps right of its bars: its widest figure between gap and margin, 80 at least.
int figureRoom(const CVolumeRecordWidget &list, const QString &widestFigure)
{
    // The pixmap is only a device to measure text on, so its size does not matter.
    QPixmap canvas(1, 1);
    QPainter painter(&canvas);
    painter.setFont(list.font());
    // Short figures get the floor of 80. In a list 400 wide whose bars start at 45 that leaves 400
    // - 45 - 80 = 275 pixels for the largest bar.
    return std::max(80, CVolumeRecordWidget::FIGURE_GAP + painter.fontMetrics().horizontalAdvance(widestFigure)
                            + CVolumeRecordWidget::RIGHT_MARGIN);
}

// Row i of the list shows volumes[i]. The title is the same short one in each record, so the bars
// start at x = 45, where barEnd() begins.
QList<DateVolumeRecord> records(const QList<long long> &volumes)
{
    QList<DateVolumeRecord> list;
    for (long long v : volumes) {
        DateVolumeRecord record;
        record.title = QStringLiteral("Jan");
        record.volume = v;
        list << record;
    }
    return list;
}

// Reduces the laid out parts to their strings, so that one comparison covers number, order and
// wording of the shares.
QStringList texts(const QVector<CAvailableVolumeWidget::Layout::Text> &parts)
{
    QStringList out;
    for (const auto &part : parts)
        out << part.text;
    return out;
}

} // namespace

// QtTest runs initTestCase() first and calls a slot ending in _data before the test of the same
// name, which then runs once per row. Each test builds its own widget, so they share only the
// texts loaded at the start.
class TestUsageDisplays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void transferTableStartsWithZeros();
    void transferTableTexts_data();
    void transferTableTexts();
    void recordBarsFollowTheLargestVolume();
    void emptyAndAllZeroRecordLists();
    void recordTitlesKeepClearOfTheirBars();
    void recordFiguresShareAUnitClearOfTheEdge_data();
    void recordFiguresShareAUnitClearOfTheEdge();
    void volumeSplitTexts_data();
    void volumeSplitTexts();
    void volumeSplitPicture();

private:
    // As a member it exists before initTestCase() asks for its root path and lives until the last
    // test has run.
    ScopedCmEnvironment m_env{0.01};
};

void TestUsageDisplays::initTestCase()
{
    // The tests compare whole strings, so the texts must be fixed before a widget is built. If
    // loading them fails, QtTest runs none of the test functions.
    QVERIFY(useEnglishTexts(m_env.rootPath(), {{"IDS_STATISTICS_TABLE_UPLOAD", "Upload"},
                                               {"IDS_STATISTICS_TABLE_DOWNLOAD", "Download"},
                                               {"IDS_STATISTICS_TABLE_TIME", "Time"},
                                               {"IDS_STATISTICS_TABLE_TITLE_TRANSFER_RATE", "Transfer"},
                                               {"IDS_STATISTICS_TABLE_TITLE_SPEED", "Speed"},
                                               {"IDS_STATISTICS_TABLE_TITLE_DATA", "Data"},
                                               {"IDS_STATISTICS_AVAILABLE_VOLUME", "available"},
                                               {"IDS_STATISTICS_AVAILABLE_USED_VOLUME", "used"}}));
}

void TestUsageDisplays::transferTableStartsWithZeros()
{
    CTransferDataTable table(QStringLiteral("TABLE"), nullptr);
    // The size is set before the table is filled because the column widths come from it: 300 over
    // 3 columns gives the 100 expected below.
    table.resize(300, 100);
    table.initTableTransData();
    QCOMPARE(table.rowCount(), 3);
    QCOMPARE(table.columnCount(), 3);
    const QStringList headers{QStringLiteral("Transfer"), QStringLiteral("Speed"), QStringLiteral("Data")};
    const QStringList rows{QStringLiteral("Upload"), QStringLiteral("Download"), QStringLiteral("Time")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(table.horizontalHeaderItem(i)->text(), headers.at(i));
        QCOMPARE(table.horizontalHeaderItem(i)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(table.columnWidth(i), 100);
        QCOMPARE(table.rowHeight(i), 26);
        QCOMPARE(table.item(i, 0)->text(), rows.at(i));
    }
    QCOMPARE(table.horizontalHeader()->height(), 19);
    QVERIFY(table.verticalHeader()->isHidden());
    QCOMPARE(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table.item(0, 1)->text(), QStringLiteral("0.00 kbit/s"));
    QCOMPARE(table.item(0, 2)->text(), QStringLiteral("0.00 KB"));
    QCOMPARE(table.item(1, 1)->text(), QStringLiteral("0.00 kbit/s"));
    QCOMPARE(table.item(1, 2)->text(), QStringLiteral("0.00 KB"));
    QCOMPARE(table.item(2, 1)->text(), QStringLiteral("00:00:00"));
    // The cell has no text but must have an item, since item() returns null for a cell without
    // one.
    QCOMPARE(table.item(2, 2)->text(), QString());
}

void TestUsageDisplays::transferTableTexts_data()
{
    // For the two transfer rows "first" is a speed in bits per second and "second" a volume in
    // bytes. For the time row "first" is seconds and "second" is not used.
    QTest::addColumn<int>("row");
    QTest::addColumn<long long>("first");
    QTest::addColumn<long long>("second");
    QTest::addColumn<QString>("col1");
    QTest::addColumn<QString>("col2");
    // Speeds divide by 1000 and volumes by 1024: 8000 bit/s reads 8.00 kbit/s, 1536 bytes read
    // 1.50 KB.
    QTest::newRow("upload") << 0 << 8000LL << 1536LL << "8.00 kbit/s" << "1.50 KB";
    QTest::newRow("download") << 1 << 500LL << 512LL << "0.50 kbit/s" << "0.50 KB";
    QTest::newRow("download under a kilobyte") << 1 << 0LL << 1000LL << "0.00 kbit/s" << "0.98 KB";
    // 3145728 / 1000000 = 3.145728 rounds to 3.15 Mbit/s, while 3221225472 is exactly 3 times 1024
    // cubed.
    QTest::newRow("download mb") << 1 << 3145728LL << 3221225472LL << "3.15 Mbit/s" << "3.00 GB";
    // 3725 = 1 * 3600 + 2 * 60 + 5.
    QTest::newRow("time") << 2 << 3725LL << 0LL << "01:02:05" << "";
    // 360000 / 3600 = 100: the hours do not wrap into days, the field grows to three digits.
    QTest::newRow("time beyond 99 hours") << 2 << 360000LL << 0LL << "100:00:00" << "";
    QTest::newRow("time under a minute") << 2 << 59LL << 0LL << "00:00:59" << "";
}

void TestUsageDisplays::transferTableTexts()
{
    QFETCH(int, row);
    QFETCH(long long, first);
    QFETCH(long long, second);
    QFETCH(QString, col1);
    QFETCH(QString, col2);
    CTransferDataTable table(QStringLiteral("TABLE"), nullptr);
    table.initTableTransData();
    // The time setter takes an int, so a time in the data rows must stay within its range.
    if (row == CTransferDataTable::UploadRow)
        table.setUploadData(first, second);
    else if (row == CTransferDataTable::DownloadRow)
        table.setDownloadData(first, second);
    else
        table.setTimeData(int(first));
    QCOMPARE(table.item(row, 1)->text(), col1);
    QCOMPARE(table.item(row, 2)->text(), col2);
    // The other rows keep their zeros.
    for (int other = 0; other < 2; ++other) {
        // Only the volume column of the two transfer rows is compared. For the time row both of
        // them are checked, as neither is the row that was set.
        if (other != row)
            QCOMPARE(table.item(other, 2)->text(), QStringLiteral("0.00 KB"));
    }
}

void TestUsageDisplays::recordBarsFollowTheLargestVolume()
{
    CVolumeRecordWidget list(QStringLiteral("LIST"), nullptr);
    list.resize(400, 50);
    // The bars scale against the largest volume, here the third, so the first two rows prove that
    // the scale is not taken from the order.
    list.setRecordList(records({0, 1, 1000, 500}));
    const int space = 400 - 45 - figureRoom(list, QStringLiteral("0.98 KB"));  // 275 with a small font
    // Setting the records changes the height from 50 to 22 per row plus 10 and leaves the width
    // alone. The rows therefore start at y = 10, 32, 54 and 76.
    QCOMPARE(list.size(), QSize(400, 4 * 22 + 10));
    const QImage image = list.canvas().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(400, 98));
    QCOMPARE(barEnd(image, 10), 45);          // 0 bytes: no bar, a "-" instead
    int dash = 0;
    for (int y = 10; y < 22; ++y)
        for (int x = 45; x < 50; ++x)
            dash += qGray(image.pixel(x, y)) < 200;
    QVERIFY(dash > 0);
    // With 275 pixels for 1000 bytes, 1 byte would be 0.275 pixels and truncate to nothing; the
    // minimum keeps it apart from a volume of 0.
    QCOMPARE(barEnd(image, 32), 45 + 2);      // the smallest volume still gets 2 pixels
    QCOMPARE(barEnd(image, 54), 45 + space);      // the largest fills the bar space
    QCOMPARE(barEnd(image, 76), 45 + space / 2);  // half of it, truncated
    // The gradient runs from yellow-orange to orange along the bar.
    QVERIFY(qGreen(image.pixel(46, 59)) > qGreen(image.pixel(45 + space - 2, 59)));
    // The volume text follows its bar 10 pixels on.
    int ink = 0;
    // One pixel line through the middle of the row's band is enough to meet the strokes of the
    // figure.
    for (int x = 45 + space + 10; x < 400; ++x)
        ink += qGray(image.pixel(x, 54 + 6)) < 128;
    QVERIFY(ink > 0);
    // A paint event shows the canvas.
    QCOMPARE(list.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(100, 59), image.pixel(100, 59));
}

void TestUsageDisplays::emptyAndAllZeroRecordLists()
{
    CVolumeRecordWidget list(QStringLiteral("LIST"), nullptr);
    // The height starts well above what the records need, so the checks below also prove that the
    // list shrinks.
    list.resize(400, 200);
    list.setRecordList({});
    QCOMPARE(list.height(), 10);
    // All zero: no bar and no 0/0 (the sanitizer tree traps a NaN cast to int).
    list.setRecordList(records({0, 0}));
    QCOMPARE(list.height(), 54);
    const QImage image = list.canvas().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(barEnd(image, 10), 45);
    QCOMPARE(barEnd(image, 32), 45);
}

void TestUsageDisplays::recordTitlesKeepClearOfTheirBars()
{
    // Years are wider than the day and month names the bars' place was made for.
    CVolumeRecordWidget list(QStringLiteral("LIST"), nullptr);
    list.resize(400, 50);
    // The empty year comes first: row 0, from y = 10, shows the "-" and row 1, from y = 32, shows
    // the full bar.
    list.setRecordList({{QStringLiteral("2026"), 0}, {QStringLiteral("2027"), 1000}});
    const QImage image = list.canvas().toImage().convertToFormat(QImage::Format_RGB32);
    // The columns of a row's band that hold ink, as runs [first, last].
    auto inkRuns = [&](int top, int right) {
        // Neighbouring inked columns join into one run and a blank column ends it: ink at x = 3,
        // 4, 5 and 9 gives [3, 5] and [9, 9].
        QList<QPair<int, int>> runs;
        for (int x = 0; x < right; ++x) {
            bool ink = false;
            for (int y = top; y < top + 12 && !ink; ++y)
                ink = qGray(image.pixel(x, y)) < 200;
            if (!ink)
                continue;
            // The list must be tested for emptiness first, as last() may not be called on an empty
            // one.
            if (!runs.isEmpty() && runs.last().second == x - 1)
                runs.last().second = x;
            else
                runs.append({x, x});
        }
        return runs;
    };
    // The distance is measured between inked pixels, which can differ a little from the text's
    // advance width.
    const int gap = CVolumeRecordWidget::TITLE_GAP - 2;   // less the glyphs' side bearings
    // The bar starts after the title.
    int barStart = 0;
    // The search starts at x = 0, not at 45, because a wide title moves the start of the bar.
    while (barStart < image.width() && !isBarOrange(image.pixel(barStart, 32 + 5)))
        ++barStart;
    // Stopping at the bar's first column keeps the bar out of the runs, so the last run is the end
    // of the title.
    const auto titleRow = inkRuns(32, barStart);
    QVERIFY(!titleRow.isEmpty());
    QVERIFY2(barStart - titleRow.last().second > gap, qPrintable(QStringLiteral("bar at %1").arg(barStart)));
    // The "-" of the empty year, where a bar would start, is its own mark after the title (the
    // volume text follows 15 pixels on).
    const auto dashRow = inkRuns(10, barStart + 12);
    // The next check reads the last run and the one before it, so two are needed. The scan ends 12
    // pixels past the bar's start, short of the volume text, which leaves the "-" as the last run.
    QVERIFY(dashRow.size() >= 2);
    QVERIFY2(dashRow.last().first - dashRow.at(dashRow.size() - 2).second > gap,
             qPrintable(QStringLiteral("dash at %1").arg(dashRow.last().first)));
    // This variable hides the helper of the same name, which assumes bars that start at x = 45.
    int barEnd = barStart;
    while (barEnd < image.width() && isBarOrange(image.pixel(barEnd, 32 + 5)))
        ++barEnd;
    // The largest still fills the bar space, shorter by the shift.
    QCOMPARE(barEnd, 400 - figureRoom(list, QStringLiteral("0.98 KB")));
}

void TestUsageDisplays::recordFiguresShareAUnitClearOfTheEdge_data()
{
    QTest::addColumn<QList<long long>>("volumes");
    QTest::addColumn<QStringList>("figures");
    // The type keeps the products below in 64 bits: 5 * 1024 * MB is 5368709120, more than 32 bits
    // hold.
    const long long MB = 1048576;
    // The largest volume picks the unit for all rows, so the 0 is written in KB as well.
    QTest::newRow("bytes beside nothing") << QList<long long>{0, 1000} << QStringList{"0.00 KB", "0.98 KB"};
    QTest::newRow("nothing at all") << QList<long long>{0, 0} << QStringList{"0.00 KB", "0.00 KB"};
    // 1057709097 bytes stay just below 1 GB (1073741824), which gives the widest kind of figure,
    // 1008.71 MB. In that unit 2048 bytes round to 0.00.
    QTest::newRow("megabytes, four digits")
        << QList<long long>{0, 211109806, 1057709097, 2048}
        << QStringList{"0.00 MB", "201.33 MB", "1008.71 MB", "0.00 MB"};
    QTest::newRow("gigabytes") << QList<long long>{5 * 1024 * MB, 512 * MB} << QStringList{"5.00 GB", "0.50 GB"};
}

void TestUsageDisplays::recordFiguresShareAUnitClearOfTheEdge()
{
    QFETCH(QList<long long>, volumes);
    QFETCH(QStringList, figures);
    // As wide as the usage page's list, in its frame of the same width.
    CVolumeRecordWidget list(QStringLiteral("LIST"), nullptr);
    list.resize(520, 50);
    list.setRecordList(records(volumes));
    // The strings are compared apart from the picture, so a failure tells a wrong text from a
    // wrong position.
    QCOMPARE(list.figures(), figures);
    const QImage image = list.canvas().toImage().convertToFormat(QImage::Format_RGB32);
    // The figure after the largest bar ends clear of the right edge: no ink in the margin.
    for (int row = 0; row < volumes.size(); ++row) {
        const int top = CVolumeRecordWidget::TOP_MARGIN + CVolumeRecordWidget::ROW_SPACING * row;
        // Stays -1 when the row has no dark pixel at all; otherwise it ends as the rightmost dark
        // column outside the bar over the band's 12 lines.
        int lastInk = -1;
        for (int y = top; y < top + 12; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 160 && !isBarOrange(image.pixel(x, y)))
                    lastInk = std::max(lastInk, x);
        QVERIFY2(lastInk >= 0, qPrintable(QStringLiteral("row %1 shows no figure").arg(row)));
        // The margin begins at width - RIGHT_MARGIN; the 2 lets a glyph's edge reach two pixels
        // into it.
        QVERIFY2(lastInk < image.width() - CVolumeRecordWidget::RIGHT_MARGIN + 2,
                 qPrintable(QStringLiteral("row %1: ink at x = %2 of %3").arg(row).arg(lastInk).arg(image.width())));
    }
}

void TestUsageDisplays::volumeSplitTexts_data()
{
    // The used volume is not a column of its own: it is total minus available, as in 120 - 30 =
    // 90. Legends whose unit is not the point of a row are built with the manager's own formatter.
    QTest::addColumn<long long>("available");
    QTest::addColumn<long long>("total");
    QTest::addColumn<QStringList>("shares");
    QTest::addColumn<QString>("availableLegend");
    QTest::addColumn<QString>("usedLegend");
    QTest::newRow("a quarter") << 30LL << 120LL << QStringList{"25%", "75%"}
                               << CStatisticsManager::getAvailableVolumeString(30) + " available"
                               << CStatisticsManager::getAvailableVolumeString(90) + " used";
    // Unlike the record list, each legend picks its own unit: 1610612736 bytes are 1.50 GB and the
    // remaining 536870912 are 512.00 MB.
    QTest::newRow("gigabytes") << 1610612736LL << 2147483648LL << QStringList{"75%", "25%"}
                               << "1.50 GB available" << "512.00 MB used";
    // A total of 0 counts as 100 % available, so there is no division by it.
    QTest::newRow("no total") << 0LL << 0LL << QStringList{"100%"} << "0.00 MB available" << "0.00 MB used";
    // A share of 0% gets no text, so the single "100%" here belongs to the used part.
    QTest::newRow("nothing left") << 0LL << 1048576LL << QStringList{"100%"} << "0.00 MB available"
                                  << "1.00 MB used";
    // A share is dropped by its rounded value: the used 0.4 % would read "0%" and goes, while the
    // legends still give both volumes.
    QTest::newRow("99.6 rounds to 100") << 996LL << 1000LL << QStringList{"100%"}
                                        << CStatisticsManager::getAvailableVolumeString(996) + " available"
                                        << CStatisticsManager::getAvailableVolumeString(4) + " used";
    QTest::newRow("0.4 rounds to 0") << 4LL << 1000LL << QStringList{"100%"}
                                     << CStatisticsManager::getAvailableVolumeString(4) + " available"
                                     << CStatisticsManager::getAvailableVolumeString(996) + " used";
}

void TestUsageDisplays::volumeSplitTexts()
{
    QFETCH(long long, available);
    QFETCH(long long, total);
    QFETCH(QStringList, shares);
    QFETCH(QString, availableLegend);
    QFETCH(QString, usedLegend);
    CAvailableVolumeWidget split(QStringLiteral("SPLIT"), nullptr);
    split.resize(420, 100);
    split.setVolumeData(available, total);
    // The layout depends on the metrics passed in, so they are taken from the widget's own font.
    const QFontMetrics metrics(split.font());
    const CAvailableVolumeWidget::Layout layout = split.layout(metrics);
    QCOMPARE(texts(layout.shares), shares);
    QCOMPARE(layout.availableLegend.text, availableLegend);
    QCOMPARE(layout.usedLegend.text, usedLegend);
    // The used legend follows the available one.
    QCOMPARE(layout.usedSquare.left(), layout.availableLegend.box.width() + 37);
    // The used text starts 54 - 37 = 17 pixels after the left edge of its square.
    QCOMPARE(layout.usedLegend.box.left(), layout.availableLegend.box.width() + 54);
}

void TestUsageDisplays::volumeSplitPicture()
{
    CAvailableVolumeWidget split(QStringLiteral("SPLIT"), nullptr);
    split.resize(420, 100);  // a bar of 400 pixels from x = 10
    split.init();
    split.show();
    QVERIFY(split.helpButton()->isHidden());
    const QFontMetrics metrics(split.font());
    // A line inside the bar: 10 of margin, the percentage text, a gap of 5, then 6 pixels into the
    // bar. It follows the font, so the test does not depend on one text height.
    const int barY = 10 + metrics.height() + 5 + 6;

    // Before any figures: 0 % available, all red under a single "100%".
    QImage image = split.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.pixel(11, barY) & 0xFFFFFF, RED & 0xFFFFFF);
    QCOMPARE(image.pixel(409, barY) & 0xFFFFFF, RED & 0xFFFFFF);

    split.setVolumeData(30, 120);
    // The image is a snapshot, so a new one is grabbed after each change of the figures.
    image = split.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // 30 of 120 is a quarter of 400 pixels: blue covers x = 10 to 109 and red 110 to 409. The
    // pixels on both sides of each border are checked, so a shift by one fails.
    QCOMPARE(image.pixel(10, barY) & 0xFFFFFF, BLUE & 0xFFFFFF);
    QCOMPARE(image.pixel(109, barY) & 0xFFFFFF, BLUE & 0xFFFFFF);
    QCOMPARE(image.pixel(110, barY) & 0xFFFFFF, RED & 0xFFFFFF);
    QCOMPARE(image.pixel(409, barY) & 0xFFFFFF, RED & 0xFFFFFF);
    QVERIFY((image.pixel(410, barY) & 0xFFFFFF) != (RED & 0xFFFFFF));
    // 25 % centred over the blue quarter, 75 % over the red rest.
    const CAvailableVolumeWidget::Layout layout = split.layout(metrics);
    // Each text is centred over its own part, 100 pixels wide from x = 10 and 300 wide from x =
    // 110.
    QCOMPARE(layout.shares.at(0).box.left(), 10 + (100 - metrics.horizontalAdvance("25%")) / 2);
    QCOMPARE(layout.shares.at(1).box.left(), 110 + (300 - metrics.horizontalAdvance("75%")) / 2);
    // The legend's squares.
    QCOMPARE(image.pixel(layout.availableSquare.center()) & 0xFFFFFF, BLUE & 0xFFFFFF);
    // The layout was computed with the same figures as the grabbed image, so its squares can be
    // looked up there.
    QCOMPARE(image.pixel(layout.usedSquare.center()) & 0xFFFFFF, RED & 0xFFFFFF);

    // No total: all blue.
    split.setVolumeData(0, 0);
    QCOMPARE(split.percentage(), 100.0);
    image = split.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.pixel(409, barY) & 0xFFFFFF, BLUE & 0xFFFFFF);
    // 99.6 %: the text says 100 % but a thin red part stays.
    split.setVolumeData(996, 1000);
    image = split.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // 99.6 % of 400 is 398.4 pixels, which puts the border near x = 408. That column is left out,
    // so the test does not fix how the fraction is rounded.
    QCOMPARE(image.pixel(407, barY) & 0xFFFFFF, BLUE & 0xFFFFFF);
    QCOMPARE(image.pixel(409, barY) & 0xFFFFFF, RED & 0xFFFFFF);
    // More available than the total is drawn as all blue, without overflowing the bar.
    split.setVolumeData(1LL << 62, 1);
    // 2 to the power of 62 fits the 64-bit parameter, but as a multiple of the total it would give
    // a width far beyond an int, so the share has to be limited before drawing.
    image = split.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.pixel(409, barY) & 0xFFFFFF, BLUE & 0xFFFFFF);
    QCOMPARE(texts(split.layout(metrics).shares), QStringList{"100%"});
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestUsageDisplays)
#include "tst_usage_displays.moc"
