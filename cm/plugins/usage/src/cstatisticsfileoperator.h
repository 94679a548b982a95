#ifndef CSTATISTICSFILEOPERATOR_H
#define CSTATISTICSFILEOPERATOR_H

#include <CDataValue.h>
#include <records/ConnectionRecords.h>

#include <QtCore/QString>

#include <memory>

// The sums of a query. Speeds in bits per second, volumes in bytes, duration in seconds. The queries
// add to what the record holds; the title is the caller's.
struct VolumeRecord
{
    QString strTitle;
    long long nMaxDownloadSpeed = 0;
    long long nMaxUploadSpeed = 0;
    long long nDownload = 0;
    long long nUpload = 0;
    long long nDuration = 0;
};

// The usage history "Statistic.config" in the user data folder: one record per connection and per
// calendar day of a connection, only ever appended. Written by the sampler, read by the usage pages.
class CStatisticsFileOperator
{
public:
    enum WriteMode { NewRecord = 0, UpdateRecord = 1 };
    enum QueryType { ByDay = 0, ByMonth = 1, ByYear = 2, ByDateRange = 3 };

    CStatisticsFileOperator();
    ~CStatisticsFileOperator();
    CStatisticsFileOperator(const CStatisticsFileOperator &) = delete;
    CStatisticsFileOperator &operator=(const CStatisticsFileOperator &) = delete;

    static QString fileName();

    // Mode 0 appends a record for a new connection, mode 1 updates the last one (splitting it when
    // the date has changed). False for a wrong mode or when the file could not be written.
    bool writeInfoToFile(const BLGetStatisticsCnf &sample, int mode);
    // Speeds in bytes per second; keeps the maxima of the current record.
    void updateCurrentSpeed(long long download, long long upload);
    // The end of a connection: the midnight baselines go.
    void reset();

    // Keys: a day "dd/MM/yyyy" (type 0), a month "MM/yyyy" (1), a year "yyyy" (2), or the first and
    // the last day "dd/MM/yyyy" (3). False when there is no record or the type is unknown.
    bool queryFlowInfo(const QString &key1, const QString &key2, int type, VolumeRecord &record,
                       bool withoutLastRecord) const;
    // The first and the last year of the records; the current year for both when there is none.
    void getYearRange(int &firstYear, int &lastYear) const;
    // Bytes per calendar month from the first record's month to the last one's.
    long long queryDataMonthAverage() const;

    int recordCount() const;
    // Why the last write failed, in the user's words; empty after one that worked.
    QString lastSaveError() const { return m_lastSaveError; }

private:
    void fillRecord(CDataValue &record, const BLGetStatisticsCnf &sample);
    CDataValue newRecord(long long download, long long upload, long long duration, long long total) const;
    BLGetStatisticsCnf sinceBaseline(const BLGetStatisticsCnf &sample) const;
    bool save();
    static void addRecord(const CDataValue &entry, VolumeRecord &record);
    void queryByDay(const QString &day, int count, VolumeRecord &record) const;
    void queryByMonth(const QString &month, int count, VolumeRecord &record) const;
    void queryByYear(const QString &year, int count, VolumeRecord &record) const;
    void queryByDateRange(const QString &from, const QString &to, int count, VolumeRecord &record) const;

    std::unique_ptr<CDataValue> m_pRecords;
    long long m_nBaseDownload = 0;
    long long m_nBaseUpload = 0;
    long long m_nBaseDuration = 0;
    long long m_nMaxDownloadSpeed = 0;
    long long m_nMaxUploadSpeed = 0;
    bool m_bBaselineActive = false;
    bool m_bFileLoaded = false;
    QString m_lastSaveError;
};

#endif // CSTATISTICSFILEOPERATOR_H
