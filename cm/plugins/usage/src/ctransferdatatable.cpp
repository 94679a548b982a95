/*
 * Builds and fills a small read-only table of transfer figures. initTableTransData() sets the
 * size, headers and row names and creates the cells; after that the three setters format their
 * values and pass them through setData() to setCellText(), which reuses the existing cells. Column
 * 0 keeps the row names and is not touched by the setters.
 */
#include "ctransferdatatable.h"

#include "cstatisticsmanager.h"

#include <CMutiLanguage.h>
#include <CSpeedText.h>

#include <QtWidgets/QHeaderView>

namespace {

const int COLUMNS = 3;
const int ROWS = 3;
// The header and three rows of 26 pixels make 97 pixels in height; scroll bars are off, so a lower
// control would cut off the last row.
const int HEADER_HEIGHT = 19;
const int ROW_HEIGHT = 26;
const char *const HEADER_IDS[COLUMNS] = {"IDS_STATISTICS_TABLE_TITLE_TRANSFER_RATE",
                                         "IDS_STATISTICS_TABLE_TITLE_SPEED", "IDS_STATISTICS_TABLE_TITLE_DATA"};
// The order must match the Row enum, since the setters address rows by its values.
const char *const ROW_IDS[ROWS] = {"IDS_STATISTICS_TABLE_UPLOAD", "IDS_STATISTICS_TABLE_DOWNLOAD",
                                   "IDS_STATISTICS_TABLE_TIME"};

} // namespace

CTransferDataTable::CTransferDataTable(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CTableWidget(strID, pdvModule, parent)
{
}

CTransferDataTable::CTransferDataTable(QString strID, CDataValue *pdvModule)
    : CTableWidget(strID, pdvModule, nullptr)
{
}

void CTransferDataTable::initTableTransData()
{
    setShowGrid(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Removes old items and headers, so a second call starts from an empty table.
    clear();
    setColumnCount(COLUMNS);
    setRowCount(ROWS);

    // Integer division may leave up to two pixels unused: a width of 310 gives three columns of
    // 103.
    const int columnWidth = width() / COLUMNS;
    for (int column = 0; column < COLUMNS; ++column) {
        // The table takes ownership of the header and cell items set here.
        auto *header = new QTableWidgetItem(localizedString(QString::fromLatin1(HEADER_IDS[column])));
        header->setTextAlignment(Qt::AlignCenter);
        setHorizontalHeaderItem(column, header);
        setColumnWidth(column, columnWidth);
    }
    horizontalHeader()->setFixedHeight(HEADER_HEIGHT);

    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column)
            setItem(row, column, new QTableWidgetItem(QString()));
        item(row, 0)->setText(localizedString(QString::fromLatin1(ROW_IDS[row])));
        setRowHeight(row, ROW_HEIGHT);
    }

    // Comes last because the cells must exist to receive the zeros.
    setUploadData(0, 0);
    setDownloadData(0, 0);
    setTimeData(0);
}

// Reuses a cell if there is one and creates it if it is missing within the table. Text for a row
// or column beyond the current size is dropped.
void CTransferDataTable::setCellText(int row, int column, const QString &text)
{
    QTableWidgetItem *cell = item(row, column);
    if (cell)
        cell->setText(text);
    else if (row < rowCount() && column < columnCount())
        setItem(row, column, new QTableWidgetItem(text));
}

void CTransferDataTable::setData(int row, const QString &col1, const QString &col2)
{
    setCellText(row, 1, col1);
    setCellText(row, 2, col2);
}

// Kilobytes at least, as the usage lists count: a few hundred bytes beside an idle "0.00 KB" would read
// as two scales.
static QString transferVolume(long long volume)
{
    // The unit follows from this one volume, so the upload and download rows may show different
    // units.
    return CStatisticsManager::getVolumeString(volume, CStatisticsManager::listVolumeUnit(volume));
}

void CTransferDataTable::setUploadData(long long speed, long long volume)
{
    setData(UploadRow, CSpeedText::bits(speed), transferVolume(volume));
}

void CTransferDataTable::setDownloadData(long long speed, long long volume)
{
    setData(DownloadRow, CSpeedText::bits(speed), transferVolume(volume));
}

void CTransferDataTable::setTimeData(int seconds)
{
    // Two digits are the minimum width: 3725 seconds give 01:02:05 and 360000 give 100:00:00. The
    // data column stays empty, as time has no volume.
    setData(TimeRow, QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60, seconds % 60),
            QString());
}
