/*
 * Combines stored usage entries with the running connection's counters and sends the result to the
 * usage page. Loading fills m_entries and keeps their sums in m_currentRecord; each
 * onDataAvailable() then stores the newest counters and draws them only while this period is
 * current. The counters run on across a date change, so onDateChanged() keeps their values at that
 * moment as base figures, which are subtracted again wherever live traffic is added. init() draws
 * what is already held and loads nothing itself.
 */
#include "cstatisticusagebase.h"

#include "cstatisticsmanager.h"
#include "cstatisticsusagewidget.h"

#include <CMutiLanguage.h>

#include <QtCore/QLocale>

#include <algorithm>

// QLocale counts Monday as 1 to Sunday as 7, so only Sunday, 0 here, needs mapping; 1 to 6 pass
// through unchanged.
QString CStatisticUsageBase::weekDayTitle(int day)
{
    return QLocale().dayName(day == 0 ? 7 : day, QLocale::ShortFormat);
}

QString CStatisticUsageBase::monthTitle(int month)
{
    return QLocale().monthName(month, QLocale::ShortFormat);
}

// The manager and the page are held in QPointers, which turn null when either object is deleted;
// the other methods therefore test them before use.
CStatisticUsageBase::CStatisticUsageBase(CStatisticsUsageWidget *page, int type)
    : m_pManager(CStatisticsManager::getInstance()), m_nType(type), m_pPage(page)
{
}

CStatisticsManager *CStatisticUsageBase::manager() const
{
    return m_pManager;
}

// Also false once the page is gone, so code behind this check may use m_pPage without another
// test.
bool CStatisticUsageBase::isCurrent() const
{
    return m_pPage && m_pPage->getCurrentUsageType() == m_nType;
}

int CStatisticUsageBase::getBillDate() const
{
    // Without a manager the bill day falls back to 31.
    return m_pManager ? m_pManager->getBillDay() : 31;
}

void CStatisticUsageBase::saveBillDate(int day)
{
    if (m_pManager)
        m_pManager->setBillDay(day);
}

void CStatisticUsageBase::showBillDateBtn(bool show)
{
    if (m_pPage)
        m_pPage->setBillDateBtnVisible(show);
}

void CStatisticUsageBase::init()
{
    // Only the monthly period offers the button for choosing the bill day.
    showBillDateBtn(m_nType == Monthly);
    if (m_pPage) {
        m_pPage->setSpecifiedTitleID(2, m_strSpecifiedTitleId);
        m_pPage->setFunctionTitleID(m_strFunctionTitleId);
        m_currentRecord.strTitle = localizedString(m_strTransferTitleId);
        m_pPage->setTransferDataTitle(m_currentRecord.strTitle);
    }
    refreshTableData();
    refreshUsageRecord(m_nCurrentDownloadFlow, m_nCurrentUploadFlow);
}

void CStatisticUsageBase::loadData()
{
    m_entries.clear();
    // The title comes from init(), not from the usage file, so it has to survive the reset of the
    // record.
    const QString title = m_currentRecord.strTitle;
    m_currentRecord = VolumeRecord();
    m_currentRecord.strTitle = title;
    m_nLiveDelta = 0;
    m_nCurrentDownloadFlow = 0;
    m_nCurrentUploadFlow = 0;
    m_nCurrentDuration = 0;
}

// Resets the volume and duration sums but leaves the peak speeds, which takeQuery() can only
// raise.
void CStatisticUsageBase::loadDataWithoutLastRecord()
{
    m_entries.clear();
    m_currentRecord.nDownload = 0;
    m_currentRecord.nUpload = 0;
    m_currentRecord.nDuration = 0;
    loadDataHelper(true);
}

// Appends exactly one entry whether or not the query answers, so the list keeps its place for the
// period. Volumes and durations add up, while peak speeds take the larger value.
void CStatisticUsageBase::takeQuery(const QString &title, const QString &key1, const QString &key2, int queryType,
                                    bool withoutLastRecord)
{
    VolumeRecord record;
    record.strTitle = title;
    // Without any usage yet the period still lists its days, months or years, each with zero, so
    // that the list shows what it counts rather than an empty strip.
    if (!m_pManager || !m_pManager->queryFlowInfo(key1, key2, queryType, record, withoutLastRecord)) {
        m_entries.append(record);
        return;
    }
    m_currentRecord.nMaxDownloadSpeed = std::max(m_currentRecord.nMaxDownloadSpeed, record.nMaxDownloadSpeed);
    m_currentRecord.nMaxUploadSpeed = std::max(m_currentRecord.nMaxUploadSpeed, record.nMaxUploadSpeed);
    m_currentRecord.nDownload += record.nDownload;
    m_currentRecord.nUpload += record.nUpload;
    m_currentRecord.nDuration += record.nDuration;
    m_entries.append(record);
}

void CStatisticUsageBase::appendEmpty(const QString &title)
{
    VolumeRecord record;
    record.strTitle = title;
    m_entries.append(record);
}

// The peak and the flow are stored even when another period is shown, so that switching here finds
// them up to date. The volume shown is sum minus base plus flow: with a sum of 500 that already
// holds 200 of this connection, and a counter now at 260, the page gets 560 and not 760.
void CStatisticUsageBase::setDownloadData(long long speed, long long flow)
{
    m_currentRecord.nMaxDownloadSpeed = std::max(m_currentRecord.nMaxDownloadSpeed, speed);
    m_nCurrentDownloadFlow = flow;
    if (isCurrent())
        m_pPage->setDownloadData(m_currentRecord.nMaxDownloadSpeed,
                                 m_currentRecord.nDownload - m_nBaseDownload + flow);
}

void CStatisticUsageBase::setUploadData(long long speed, long long flow)
{
    m_currentRecord.nMaxUploadSpeed = std::max(m_currentRecord.nMaxUploadSpeed, speed);
    m_nCurrentUploadFlow = flow;
    if (isCurrent())
        m_pPage->setUploadData(m_currentRecord.nMaxUploadSpeed, m_currentRecord.nUpload - m_nBaseUpload + flow);
}

void CStatisticUsageBase::setTimeData(int secs)
{
    m_nCurrentDuration = secs;
    if (isCurrent())
        m_pPage->setTimeData(static_cast<int>(m_currentRecord.nDuration - m_nBaseDuration + secs));
}

// Redraws the table from the stored figures. The speed of 0 changes nothing, as the setters keep
// the larger of old and new peak.
void CStatisticUsageBase::refreshTableData()
{
    setDownloadData(0, m_nCurrentDownloadFlow);
    setUploadData(0, m_nCurrentUploadFlow);
    setTimeData(static_cast<int>(m_nCurrentDuration));
}

// Draws without asking isCurrent(), so callers must check that first or they overwrite another
// period's list.
void CStatisticUsageBase::refreshUsageRecord(long long download, long long upload)
{
    if (!m_pPage)
        return;
    if (m_entries.isEmpty() && (download > 0 || upload > 0))
        addNewRecord();
    // Both directions count from the base figures: from 100 down and 20 up to 150 and 30 gives 60.
    // Only the last entry, the running period, receives it, and only in the copied list, so
    // repeated ticks do not pile up in m_entries.
    m_nLiveDelta = (download - m_nBaseDownload) + (upload - m_nBaseUpload);
    QList<DateVolumeRecord> list;
    for (const VolumeRecord &entry : qAsConst(m_entries))
        list.append({entry.strTitle, entry.nDownload + entry.nUpload});
    if (!list.isEmpty())
        list.last().volume += m_nLiveDelta;
    m_pPage->refreshDateRecord(list);
}

void CStatisticUsageBase::onDataAvailable(long long downloadSpeed, long long downloadFlow, long long uploadSpeed,
                                          long long uploadFlow, int secs)
{
    setDownloadData(downloadSpeed, downloadFlow);
    setUploadData(uploadSpeed, uploadFlow);
    setTimeData(secs);
    if (isCurrent())
        refreshUsageRecord(downloadFlow, uploadFlow);
}

void CStatisticUsageBase::onReloadData()
{
    // The reloaded entries start a new count, so nothing of the connection is held back from the
    // live figures.
    m_nBaseDownload = 0;
    m_nBaseUpload = 0;
    m_nBaseDuration = 0;
    loadData();
    if (isCurrent()) {
        refreshTableData();
        refreshUsageRecord(m_nCurrentDownloadFlow, m_nCurrentUploadFlow);
    }
}

void CStatisticUsageBase::onDateChanged(long long download, long long upload, long long durationSecs,
                                        bool updateLastRecord)
{
    loadData();
    m_nBaseDownload = download;
    m_nBaseUpload = upload;
    m_nBaseDuration = durationSecs;
    // The last entry is the new period and the one before it has just ended, hence the need for
    // two.
    if (updateLastRecord && m_entries.size() >= 2) {
        // The period that just ended takes the connection's figures at the change.
        VolumeRecord &ended = m_entries[m_entries.size() - 2];
        // Only the difference goes into the sum, which keeps it in step with the entry: an entry
        // of 300 that becomes 500 adds 200.
        m_currentRecord.nDownload += download - ended.nDownload;
        ended.nDownload = download;
        m_currentRecord.nUpload += upload - ended.nUpload;
        ended.nUpload = upload;
        m_currentRecord.nDuration += durationSecs - ended.nDuration;
        ended.nDuration = durationSecs;
    }
    if (isCurrent()) {
        refreshTableData();
        refreshUsageRecord(m_nCurrentDownloadFlow, m_nCurrentUploadFlow);
    }
}
