/*
 * Keeps the traffic history as an array of records and writes it to the user's file at each change
 * made by writeInfoToFile(). Samples hold a connection's running counters: they start a record,
 * update the last one or, on a new date, close it and open another. From then on a baseline is
 * subtracted, so that the new day counts only its own traffic; reset() drops it and belongs before
 * the next connection's first record. The queries read the same array and add matching records
 * into a caller's VolumeRecord.
 */
#include "cstatisticsfileoperator.h"

#include "cstatisticsclock.h"

#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>

#include <QtCore/QFileInfo>

#include <algorithm>
#include <climits>

namespace {

const char kSource[] = "cstatisfileoperator";
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

QString timeText()
{
    return CStatisticsClock::instance()->now().time().toString(QStringLiteral("hh:mm:ss"));
}

// A record's day; read as a value rather than as text, since the queries scan whole histories.
QDate recordDate(const CDataValue &entry)
{
    return entry.mapGet("Date").asDate();
}

} // namespace

// Without a file the history starts empty and nothing is written yet. A file is accepted only if
// it reads as a list of records.
CStatisticsFileOperator::CStatisticsFileOperator() : m_pRecords(new CDataValue(VALUE_TYPE_ARRAY))
{
    const QString name = fileName();
    if (!QFileInfo::exists(name))
        return;
    m_bFileLoaded = m_pRecords->readFileOfShape(name, &CDataValue::isRecordListShape);
    if (!m_bFileLoaded) {
        CLogFile(kSource, "CStatisticsFileOperator") << "Read statistic file fail!";
        // Start from an empty history, the unreadable file kept aside at once, not left in the way,
        // and the user told where it went.
        m_pRecords.reset(new CDataValue(VALUE_TYPE_ARRAY));
        if (QFileInfo::exists(name))
            save();
        CMMessageBox::tellKeptAside(name, QStringLiteral("IDS_STATISTICS_SET_ASIDE"));
    }
}

CStatisticsFileOperator::~CStatisticsFileOperator() = default;

QString CStatisticsFileOperator::fileName()
{
    return CMainAppGlobal::getUserDataPath() + QStringLiteral("/Statistic.config");
}

int CStatisticsFileOperator::recordCount() const
{
    return static_cast<int>(m_pRecords->arrayCount());
}

// Start and end time are the same at first; fillRecord() later moves the end and leaves StartTime
// alone. The speeds come from the maxima members, so these must be set before the call.
CDataValue CStatisticsFileOperator::newRecord(long long download, long long upload, long long duration,
                                              long long total) const
{
    const QString now = timeText();
    CDataValue record(VALUE_TYPE_MAP);
    record.mapSet("Date", CDataValue(CStatisticsClock::instance()->today()));
    record.mapSet("DownloadVolume", CDataValue(qint64(download)));
    record.mapSet("Duration", CDataValue(qint64(duration)));
    record.mapSet("EndTime", CDataValue(now));
    record.mapSet("MaxDownloadSpeed", CDataValue(qint64(m_nMaxDownloadSpeed)));
    record.mapSet("MaxSendSpeed", CDataValue(qint64(m_nMaxUploadSpeed)));
    record.mapSet("SendVolume", CDataValue(qint64(upload)));
    record.mapSet("StartTime", CDataValue(now));
    record.mapSet("TotalVolume", CDataValue(qint64(total)));
    return record;
}

// Volumes and duration replace the stored ones, because a sample carries running totals and not
// increments. Only the speeds are kept as maxima. The date is set to today, which a caller closing
// an older day has to undo.
void CStatisticsFileOperator::fillRecord(CDataValue &record, const BLGetStatisticsCnf &sample)
{
    const BLConnectionStatistics &s = sample.statistics;
    m_nMaxDownloadSpeed = std::max(m_nMaxDownloadSpeed, static_cast<long long>(s.nDownloadSpeed));
    m_nMaxUploadSpeed = std::max(m_nMaxUploadSpeed, static_cast<long long>(s.nUploadSpeed));
    record.mapSet("Date", CDataValue(CStatisticsClock::instance()->today()));
    record.mapSet("DownloadVolume", CDataValue(qint64(s.nReceivedBytes)));
    record.mapSet("Duration", CDataValue(qint64(s.nDuration)));
    record.mapSet("EndTime", CDataValue(timeText()));
    record.mapSet("MaxDownloadSpeed", CDataValue(qint64(m_nMaxDownloadSpeed)));
    record.mapSet("MaxSendSpeed", CDataValue(qint64(m_nMaxUploadSpeed)));
    record.mapSet("SendVolume", CDataValue(qint64(s.nSentBytes)));
    record.mapSet("TotalVolume", CDataValue(qint64(s.nTotalBytes)));
}

// With a baseline of 700 down and 100 up, a sample of 1000 and 150 becomes 300 and 50. The total
// is built from these two, 350, so it needs no baseline of its own.
BLGetStatisticsCnf CStatisticsFileOperator::sinceBaseline(const BLGetStatisticsCnf &sample) const
{
    BLGetStatisticsCnf result = sample;
    BLConnectionStatistics &s = result.statistics;
    s.nReceivedBytes -= m_nBaseDownload;
    s.nSentBytes -= m_nBaseUpload;
    s.nDuration -= m_nBaseDuration;
    s.nTotalBytes = s.nReceivedBytes + s.nSentBytes;
    return result;
}

bool CStatisticsFileOperator::writeInfoToFile(const BLGetStatisticsCnf &sample, int mode)
{
    if (mode != NewRecord && mode != UpdateRecord) {
        CLogFile(kSource, "writeInfoToFile") << "writeInfoToFile parameter error!!";
        return false;
    }
    const BLConnectionStatistics &s = sample.statistics;
    // An update before anything was written (the final save before the first sample) starts the record.
    if (mode == NewRecord || recordCount() == 0) {
        // The maxima restart with the new record, and before newRecord() reads them. The baseline
        // is left as it is; only reset() clears it.
        m_nMaxDownloadSpeed = s.nDownloadSpeed;
        m_nMaxUploadSpeed = s.nUploadSpeed;
        m_pRecords->arrayAppend(newRecord(s.nReceivedBytes, s.nSentBytes, s.nDuration, s.nTotalBytes));
        return save();
    }

    const unsigned int last = m_pRecords->arrayCount() - 1;
    CDataValue record = m_pRecords->arrayGet(last);
    // Worked out with the old baseline, before a new date replaces it below. A connection that
    // runs over two midnights thus closes its second day with that day's traffic alone.
    const BLGetStatisticsCnf counted = m_bBaselineActive ? sinceBaseline(sample) : sample;
    if (recordDate(record) == CStatisticsClock::instance()->today()) {
        fillRecord(record, counted);
        m_pRecords->arraySet(last, record);
        return save();
    }

    // A new date: the record closes with its own day, and today's starts from here.
    const CDataValue ownDate = record.mapGet("Date");
    // fillRecord() stamps today's date, so the record's own date is put back afterwards; otherwise
    // the closed day's traffic would move to today.
    fillRecord(record, counted);
    record.mapSet("Date", ownDate);
    m_pRecords->arraySet(last, record);

    // The raw counters, not the counted ones, become the baseline, since later samples still run
    // from the start of the connection.
    m_bBaselineActive = true;
    m_nBaseDownload = s.nReceivedBytes;
    m_nBaseUpload = s.nSentBytes;
    m_nBaseDuration = s.nDuration;
    m_nMaxDownloadSpeed = s.nDownloadSpeed;
    m_nMaxUploadSpeed = s.nUploadSpeed;
    // Today's record opens with one second at the current speeds as its volumes. The next update
    // on the same day overwrites them with the figures since the baseline.
    m_pRecords->arrayAppend(newRecord(s.nDownloadSpeed, s.nUploadSpeed, 1, s.nDownloadSpeed + s.nUploadSpeed));
    return save();
}

bool CStatisticsFileOperator::save()
{
    // A history read from the file is saved back to it; one that started empty has to name its
    // path. The error reason is emptied by a successful save, so it describes the last attempt
    // only.
    const bool saved = m_bFileLoaded ? m_pRecords->saveFile() : m_pRecords->saveFileAs(fileName());
    m_lastSaveError = saved ? QString() : CDataValue::lastErrorReason();
    if (!saved)
        CLogFile(kSource, "writeInfoToFile") << "Static create and save file error!";
    return saved;
}

// Raises the maxima in memory only; they reach the record when writeInfoToFile() next updates it.
void CStatisticsFileOperator::updateCurrentSpeed(long long download, long long upload)
{
    m_nMaxDownloadSpeed = std::max(m_nMaxDownloadSpeed, download);
    m_nMaxUploadSpeed = std::max(m_nMaxUploadSpeed, upload);
}

// Leaves the speed maxima alone, as a new record sets them itself.
void CStatisticsFileOperator::reset()
{
    m_bBaselineActive = false;
    m_nBaseDownload = 0;
    m_nBaseUpload = 0;
    m_nBaseDuration = 0;
}

// Adds to what the record already holds, so the caller must pass a cleared one or mean to
// accumulate. Speeds are stored in bytes and handed out in bits: 1000 becomes 8000. Volumes stay
// in bytes.
void CStatisticsFileOperator::addRecord(const CDataValue &entry, VolumeRecord &record)
{
    record.nDownload += entry.mapGet("DownloadVolume").asInt64();
    record.nUpload += entry.mapGet("SendVolume").asInt64();
    record.nDuration += entry.mapGet("Duration").asInt64();
    record.nMaxDownloadSpeed = std::max(record.nMaxDownloadSpeed, entry.mapGet("MaxDownloadSpeed").asInt64() * 8);
    record.nMaxUploadSpeed = std::max(record.nMaxUploadSpeed, entry.mapGet("MaxSendSpeed").asInt64() * 8);
}

// True means that the query ran, not that it found anything; an unreadable key also gives true
// with the record unchanged. False stands for an empty history or an unknown type. The second key
// matters only for a date range.
bool CStatisticsFileOperator::queryFlowInfo(const QString &key1, const QString &key2, int type,
                                            VolumeRecord &record, bool withoutLastRecord) const
{
    if (!m_pRecords || !m_pRecords->isArray() || m_pRecords->arrayCount() == 0)
        return false;
    // Leaving out the last record of a history of one gives 0, and the loops then do nothing.
    const int count = recordCount() - (withoutLastRecord ? 1 : 0);
    switch (type) {
    case ByDay:
        queryByDay(key1, count, record);
        return true;
    case ByMonth:
        queryByMonth(key1, count, record);
        return true;
    case ByYear:
        queryByYear(key1, count, record);
        return true;
    case ByDateRange:
        queryByDateRange(key1, key2, count, record);
        return true;
    default:
        return false;
    }
}

// Goes through all counted records instead of stopping at a match, because each new record started
// on the same day adds another entry for it.
void CStatisticsFileOperator::queryByDay(const QString &day, int count, VolumeRecord &record) const
{
    const QDate wanted = QDate::fromString(day, kDateFormat);
    if (!wanted.isValid())
        return;
    for (int i = count - 1; i >= 0; --i) {
        const CDataValue &entry = m_pRecords->arrayGet(i);
        if (recordDate(entry) == wanted)
            addRecord(entry, record);
    }
}

// The key is MM/yyyy; the day put before it makes it fit kDateFormat. Comparing the year as well
// keeps the same month of other years out.
void CStatisticsFileOperator::queryByMonth(const QString &month, int count, VolumeRecord &record) const
{
    const QDate wanted = QDate::fromString(QStringLiteral("01/") + month, kDateFormat);
    if (!wanted.isValid())
        return;
    for (int i = 0; i < count; ++i) {
        const CDataValue &entry = m_pRecords->arrayGet(i);
        const QDate date = recordDate(entry);
        if (date.year() == wanted.year() && date.month() == wanted.month())
            addRecord(entry, record);
    }
}

void CStatisticsFileOperator::queryByYear(const QString &year, int count, VolumeRecord &record) const
{
    const QDate wanted = QDate::fromString(QStringLiteral("01/01/") + year, kDateFormat);
    if (!wanted.isValid())
        return;
    for (int i = 0; i < count; ++i) {
        const CDataValue &entry = m_pRecords->arrayGet(i);
        if (recordDate(entry).year() == wanted.year())
            addRecord(entry, record);
    }
}

// Both ends belong to the range. The scan runs from the newest record back and stops at the first
// one before the range, so it relies on the records standing in date order.
void CStatisticsFileOperator::queryByDateRange(const QString &from, const QString &to, int count,
                                               VolumeRecord &record) const
{
    const QDate first = QDate::fromString(from, kDateFormat);
    const QDate last = QDate::fromString(to, kDateFormat);
    bool added = false;
    for (int i = count - 1; i >= 0; --i) {
        const CDataValue &entry = m_pRecords->arrayGet(i);
        const QDate date = recordDate(entry);
        if (date > last)
            continue;
        if (date < first) {
            if (!added)
                CLogFile(kSource, "queryByDateRange") << "Get no recode!";
            return;
        }
        addRecord(entry, record);
        added = true;
    }
}

void CStatisticsFileOperator::getYearRange(int &firstYear, int &lastYear) const
{
    firstYear = INT_MAX;
    lastYear = INT_MIN;
    for (int i = 0; i < recordCount(); ++i) {
        // A record without a readable date would stretch the yearly page back to year 0.
        const QDate date = recordDate(m_pRecords->arrayGet(i));
        if (!date.isValid())
            continue;
        firstYear = std::min(firstYear, date.year());
        lastYear = std::max(lastYear, date.year());
    }
    // INT_MAX is still there only if no record had a readable date; the range is then the current
    // year alone.
    if (firstYear == INT_MAX)
        firstYear = lastYear = CStatisticsClock::instance()->today().year();
}

long long CStatisticsFileOperator::queryDataMonthAverage() const
{
    const int count = recordCount();
    long long sum = 0;
    for (int i = 0; i < count; ++i) {
        const CDataValue &entry = m_pRecords->arrayGet(i);
        sum += entry.mapGet("DownloadVolume").asInt64() + entry.mapGet("SendVolume").asInt64();
    }
    // With one record or none there is no span of months to divide by.
    if (count <= 1)
        return sum;
    const QDate first = recordDate(m_pRecords->arrayGet(0));
    const QDate last = recordDate(m_pRecords->arrayGet(count - 1));
    // Counts calendar months with both ends included: from November to the next February is 12 + 2
    // - 11 + 1 = 4, so a sum of 4000 gives 1000. Months without records lower the average too.
    const long long months = (last.year() - first.year()) * 12LL + last.month() - first.month() + 1;
    // A clock set back can put the last record before the first one.
    return sum / std::max(1LL, months);
}
