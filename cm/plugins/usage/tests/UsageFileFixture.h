#ifndef USAGEFILEFIXTURE_H
#define USAGEFILEFIXTURE_H

#include "cstatisticsfileoperator.h"

#include <CDataValue.h>

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QMetaType>

// One usage record of a hand-made history: volumes in bytes, speeds in bytes per second.
struct UsageRow
{
    QDate date;
    qint64 down;
    qint64 up;
    qint64 secs;
    qint64 maxDown;
    qint64 maxUp;
};
Q_DECLARE_METATYPE(UsageRow)

// Writes the usage file of the current user data folder, oldest record first.
inline bool writeUsageFile(const QList<UsageRow> &rows)
{
    CDataValue records(VALUE_TYPE_ARRAY);
    for (const UsageRow &r : rows) {
        CDataValue record(VALUE_TYPE_MAP);
        record.mapSet("Date", CDataValue(r.date));
        record.mapSet("DownloadVolume", CDataValue(r.down));
        record.mapSet("Duration", CDataValue(r.secs));
        record.mapSet("EndTime", CDataValue("12:00:00"));
        record.mapSet("MaxDownloadSpeed", CDataValue(r.maxDown));
        record.mapSet("MaxSendSpeed", CDataValue(r.maxUp));
        record.mapSet("SendVolume", CDataValue(r.up));
        record.mapSet("StartTime", CDataValue("11:00:00"));
        record.mapSet("TotalVolume", CDataValue(r.down + r.up));
        records.arrayAppend(record);
    }
    return records.saveFileAs(CStatisticsFileOperator::fileName());
}

#endif // USAGEFILEFIXTURE_H
