#ifndef CTRANSFERDATATABLE_H
#define CTRANSFERDATATABLE_H

#include <CTableWidget.h>

// The fixed 3 x 3 table of upload, download and connection time, each with a speed and a data
// column. Speeds in bits per second, volumes in bytes, durations in seconds.
class CTransferDataTable : public CTableWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CTransferDataTable(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CTransferDataTable(QString strID, CDataValue *pdvModule);

    enum Row { UploadRow = 0, DownloadRow = 1, TimeRow = 2 };

    // Builds the rows, columns and headers and shows zeros.
    void initTableTransData();
    void setData(int row, const QString &col1, const QString &col2);
    void setUploadData(long long speed, long long volume);
    void setDownloadData(long long speed, long long volume);
    // Hours are not limited to two digits.
    void setTimeData(int seconds);

private:
    void setCellText(int row, int column, const QString &text);
};

#endif // CTRANSFERDATATABLE_H
