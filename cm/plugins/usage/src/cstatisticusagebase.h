#ifndef CSTATISTICUSAGEBASE_H
#define CSTATISTICUSAGEBASE_H

#include "cstatisticsfileoperator.h"
#include "cvolumerecordwidget.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class CStatisticsManager;
class CStatisticsUsageWidget;

// One period of the usage page (days of the week, bill months, bill years): its entries read from the
// usage file, their sums for the transfer table, and the running connection's live traffic added on
// top. Objects that are not the page's current period keep their figures without drawing.
class CStatisticUsageBase : public QObject
{
    Q_OBJECT
public:
    enum Type { Daily = 0, Monthly = 1, Yearly = 2 };

    // The row titles: the locale's short names of a week day (0 Sunday to 6 Saturday) and of a
    // month (1 to 12).
    static QString weekDayTitle(int day);
    static QString monthTitle(int month);

    CStatisticUsageBase(CStatisticsUsageWidget *page, int type);

    virtual void setUploadData(long long speed, long long flow);
    virtual void setDownloadData(long long speed, long long flow);
    virtual void setTimeData(int secs);
    // Becomes the page's current period: sets the page's titles and draws.
    virtual void init();
    virtual void loadData();
    virtual void refreshUsageRecord(long long download, long long upload);
    // The period's entries with zero figures, for the first traffic into an empty file.
    virtual void addNewRecord() = 0;
    virtual void saveBillDate(int day);

    int type() const { return m_nType; }
    const QList<VolumeRecord> &entries() const { return m_entries; }
    const VolumeRecord &currentRecord() const { return m_currentRecord; }
    QString specifiedTitleId() const { return m_strSpecifiedTitleId; }
    QString functionTitleId() const { return m_strFunctionTitleId; }

public slots:
    void onDataAvailable(long long downloadSpeed, long long downloadFlow, long long uploadSpeed,
                         long long uploadFlow, int secs);
    void onReloadData();
    void onDateChanged(long long download, long long upload, long long durationSecs, bool updateLastRecord);

protected:
    // Fills the entries from the usage file; without the last record while a connection runs, since
    // its traffic comes in through the live figures.
    virtual void loadDataHelper(bool withoutLastRecord) = 0;
    void loadDataWithoutLastRecord();
    void refreshTableData();
    int getBillDate() const;
    void showBillDateBtn(bool show);
    bool isCurrent() const;
    // Runs a query and, when it answers, adds the record to the sums and the entries.
    void takeQuery(const QString &title, const QString &key1, const QString &key2, int queryType,
                   bool withoutLastRecord);
    void appendEmpty(const QString &title);
    CStatisticsManager *manager() const;

    QString m_strSpecifiedTitleId;
    QString m_strFunctionTitleId;
    VolumeRecord m_currentRecord;
    long long m_nLiveDelta = 0;
    long long m_nCurrentDownloadFlow = 0;
    long long m_nCurrentUploadFlow = 0;
    long long m_nCurrentDuration = 0;
    long long m_nBaseDownload = 0;
    long long m_nBaseUpload = 0;
    long long m_nBaseDuration = 0;
    QPointer<CStatisticsManager> m_pManager;
    QList<VolumeRecord> m_entries;
    int m_nType;
    QPointer<CStatisticsUsageWidget> m_pPage;
    QString m_strTransferTitleId;
};

#endif // CSTATISTICUSAGEBASE_H
