/*
 * Polls the connection counters through a message service and turns the answers into record
 * writes, label texts, chart points and signals. getOnTimeFlow() is the hub: it opens a record on
 * the first connected tick, rewrites it every twentieth one, and closes it with a last write on
 * disconnect. checkDate() compares the clock's day with the remembered one and orders its signals
 * around the write that splits the record. Settings and records are saved separately but share one
 * failure notice in noteSave(). Flags, tick counter and last sample carry over between ticks, so
 * the order of steps matters.
 */
#include "cstatisticsmanager.h"

#include "billperiods.h"
#include "cstatisticsclock.h"
#include "istatisticschartcallback.h"

#include <CCreateObject.h>
#include <CLabel.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CResetRegistry.h>
#include <CSpeedText.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <MessageCenter.h>
#include <RecordConverter.h>

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

namespace {

const char kSource[] = "cstatisticsmanager";
const char kMonthAverageService[] = "MODULE_MESSAGE_STATISTICS_MONTH_AVERAGE";
const char kSaveToFileService[] = "MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE";
const char kConnectStatisticsService[] = "MODULE_MESSAGE_CONNECT_STATISTICS";
const int kDefaultBillDay = 31;
// Connected ticks between two rewrites of the current record.
const int kTicksPerWrite = 20;

enum ConnectState { StateConnected = 2, StateDisconnected = 4 };

// Runs at static initialisation; the comma expression only gives the call a value to initialise
// the constant with. The lambda asks getInstanceIfCreated(), so a reset never creates a sampler
// just to delete it, and deleting null does nothing.
const bool s_resetRegistered = (CResetRegistry::add([] { delete CStatisticsManager::getInstanceIfCreated(); }),
                                true);

} // namespace

CStatisticsManager *CStatisticsManager::m_pInstance = nullptr;

const long long CStatisticsManager::VOLUME_WEIGHT[5] = {1LL, 1024LL, 1048576LL, 1073741824LL, 1099511627776LL};
const char *const CStatisticsManager::VOLUME_STR[5] = {"B", "KB", "MB", "GB", "TB"};

CStatisticsManager *CStatisticsManager::getInstance()
{
    if (!m_pInstance)
        m_pInstance = new CStatisticsManager;
    return m_pInstance;
}

CStatisticsManager *CStatisticsManager::getInstanceIfCreated()
{
    return m_pInstance;
}

CStatisticsManager::CStatisticsManager(QObject *parent)
    : QObject(parent), m_pFileOperator(new CStatisticsFileOperator)
{
    // Settings come first, and the day is remembered before the timer starts, so the first tick
    // has a date to compare with. The services are registered by slot name as text, so renaming
    // getMonthAverage() or saveFile() means changing these strings too.
    loadFile();
    m_rememberedDate = CStatisticsClock::instance()->today();
    MessageCenter *center = MessageCenter::defaultCenter();
    center->registerModuleServiceMessage(kMonthAverageService, "getMonthAverage", this);
    center->registerModuleServiceMessage(kSaveToFileService, "saveFile", this);
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CStatisticsManager::onTimer);
    m_pTimer->start(CTimeScale::interval(1000));
}

CStatisticsManager::~CStatisticsManager()
{
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

void CStatisticsManager::setPolling(bool on)
{
    if (on)
        m_pTimer->start(CTimeScale::interval(1000));
    else
        m_pTimer->stop();
}

bool CStatisticsManager::isPolling() const
{
    return m_pTimer->isActive();
}

void CStatisticsManager::initExternWidget()
{
    QHash<QString, QWidget *> *controls = globalControlList();
    const struct
    {
        const char *id;
        QPointer<CLabel> *member;
        const char *missing;
    } labels[] = {
        {"PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL", &m_pMainDownloadLabel, "Init m_pMainDownloadLabel failed!!!"},
        {"PLUGINMAIN_MAIN_DOWNLOADICONLABEL", &m_pMainDownIconLabel, "Init m_pMainDownIconLabel failed!!!"},
        {"PLUGINMAIN_MAIN_UPLOADICONLABEL", &m_pMainUpIconLabel, "Init m_pMainUpIconLabel failed!!!"},
        {"PLUGINMAIN_MAIN_UPLOADTEXTLABEL", &m_pMainUploadLabel, "Init m_pMainUploadLabel failed!!!"},
    };
    for (const auto &label : labels) {
        *label.member = qobject_cast<CLabel *>(controls->value(QString::fromLatin1(label.id)));
        if (!*label.member)
            CLogFile(kSource, "initExternWidget") << label.missing;
    }
    // Until the first sample the arrows stand beside no traffic, not beside nothing.
    for (CLabel *label : {m_pMainDownloadLabel.data(), m_pMainUploadLabel.data()}) {
        if (label)
            label->setText(CSpeedText::bits(0));
    }
}

void CStatisticsManager::setStatisticsChartCallback(IStatisticsChartCallback *callback)
{
    m_pChartCallback = callback;
}

void CStatisticsManager::removeStatisticsChartCallback(IStatisticsChartCallback *callback)
{
    // A chart destroyed after another took its place must not unhook the newer one.
    if (m_pChartCallback == callback)
        m_pChartCallback = nullptr;
}

void CStatisticsManager::handleUnpluginDevice()
{
    if (m_pChartCallback)
        m_pChartCallback->onClear();
}

// ---- settings

QString CStatisticsManager::settingsFileName()
{
    return CMainAppGlobal::getUserDataPath() + QStringLiteral("/Statistics_Saved.xml");
}

void CStatisticsManager::loadFile()
{
    m_dvSaved = CDataValue(VALUE_TYPE_MAP);
    m_dvSaved.mapSet("BILL_DAY", CDataValue(kDefaultBillDay));
    m_dvSaved.mapSet("AVAILABLE_VOLUME", CDataValue(qint64(0)));
    m_dvSaved.mapSet("TOTAL_VOLUME", CDataValue(qint64(0)));
    const QString name = settingsFileName();
    if (!QFileInfo::exists(name)) {
        saveSettings();
        return;
    }
    CDataValue read;
    // The map read replaces the defaults as a whole, they are not merged. A key absent from the
    // file is then absent here too, which is why getBillDay() checks for null.
    if (read.readFileOfShape(name, &CDataValue::isMapShape))
        m_dvSaved = read;
    else
        saveSettings();  // the defaults, also where a file of the wrong shape was moved aside on reading
    CMMessageBox::tellKeptAside(name, QStringLiteral("IDS_STATISTICS_SETTINGS_SET_ASIDE"));
}

void CStatisticsManager::saveSettings()
{
    const bool saved = m_dvSaved.saveFileAs(settingsFileName());
    if (!saved)
        CLogFile(kSource, "saveSettings") << "Save " << settingsFileName() << " failed: " << CDataValue::lastError();
    noteSave(saved, saved ? QString() : CDataValue::lastErrorReason());
}

void CStatisticsManager::writeRecord(const BLGetStatisticsCnf &sample, int mode)
{
    const bool saved = m_pFileOperator->writeInfoToFile(sample, mode);
    noteSave(saved, m_pFileOperator->lastSaveError());
}

// The flag is shared by records and settings: a success of either arms the notice again, so a
// settings save between two failing record writes leads to a second notice. An empty reason shows
// nothing and leaves the flag unset, so a later failure that has a reason is still told.
void CStatisticsManager::noteSave(bool saved, const QString &reason)
{
    if (saved) {
        m_bSaveFailureTold = false;
        return;
    }
    // The sampler writes every few seconds: one box per failing stretch, not one per write.
    if (m_bSaveFailureTold || reason.isEmpty())
        return;
    m_bSaveFailureTold = true;
    if (!m_pNoticeBox) {
        m_pNoticeBox = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(),
                                        globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN")));
        m_pNoticeBox->setWarning(true);
    }
    m_pNoticeBox->setButtonStyle(4);
    m_pNoticeBox->setText(CTextFormat::fill(localizedString(QStringLiteral("IDS_STATISTICS_NOT_SAVED")), {reason}));
    m_pNoticeBox->show();
    m_pNoticeBox->center();
}

int CStatisticsManager::getBillDay() const
{
    const CDataValue &value = m_dvSaved.mapGet("BILL_DAY");
    const int day = value.asInt();
    // A stored 0 or 40 reads as 31, and the stored value stays until setBillDay() replaces it.
    return !value.isNull() && day >= 1 && day <= 31 ? day : kDefaultBillDay;
}

void CStatisticsManager::setBillDay(int day)
{
    if (day < 1 || day > 31)
        return;
    m_dvSaved.mapSet("BILL_DAY", CDataValue(day));
    saveSettings();
}

long long CStatisticsManager::getSavedTotalVolume() const
{
    return m_dvSaved.mapGet("TOTAL_VOLUME").asInt64();
}

void CStatisticsManager::saveTotalVolume(long long volume)
{
    m_dvSaved.mapSet("TOTAL_VOLUME", CDataValue(qint64(volume)));
    saveSettings();
}

long long CStatisticsManager::getSavedAvailableVolume() const
{
    return m_dvSaved.mapGet("AVAILABLE_VOLUME").asInt64();
}

void CStatisticsManager::saveAvailableVolume(long long volume)
{
    m_dvSaved.mapSet("AVAILABLE_VOLUME", CDataValue(qint64(volume)));
    saveSettings();
}

// ---- queries and services

bool CStatisticsManager::queryFlowInfo(const QString &key1, const QString &key2, int type, VolumeRecord &record,
                                       bool withoutLastRecord) const
{
    return m_pFileOperator->queryFlowInfo(key1, key2, type, record, withoutLastRecord);
}

void CStatisticsManager::getYearRangeFromStatisticFile(int &firstYear, int &lastYear) const
{
    m_pFileOperator->getYearRange(firstYear, lastYear);
}

long long CStatisticsManager::queryDataMonthAverage() const
{
    return m_pFileOperator->queryDataMonthAverage();
}

CDataValue CStatisticsManager::getMonthAverage(CDataValue *)
{
    return CDataValue(getVolumeString(m_pFileOperator->queryDataMonthAverage()));
}

// Goes through writeRecord() in update mode, so the service continues the last record instead of
// opening one for a new connection. Data that is null or does not convert writes nothing; the
// caller gets the same empty value either way.
CDataValue CStatisticsManager::saveFile(CDataValue *data)
{
    if (data && !data->isNull()) {
        BLGetStatisticsCnf record;
        if (GetStructFromDataValue(*data, record))
            writeRecord(record, CStatisticsFileOperator::UpdateRecord);
    }
    return CDataValue();
}

// ---- formatters

QString CStatisticsManager::getVolumeString(long long bytes)
{
    // The integer quotient is first non-zero at the largest unit that fits: 1536 gives 0 at TB, GB
    // and MB and 1 at KB, so the text is "1.50 KB". Rounding comes after the choice, so 1048575
    // reads "1024.00 KB". Only 0 passes the whole loop, as the weight 1 catches the rest.
    for (int i = 4; i >= 0; --i) {
        if (bytes / VOLUME_WEIGHT[i] != 0)
            return QString::asprintf("%0.2f %s", double(bytes) / double(VOLUME_WEIGHT[i]), VOLUME_STR[i]);
    }
    return QStringLiteral("0.00 KB");
}

int CStatisticsManager::listVolumeUnit(long long largest)
{
    for (int i = 4; i >= 2; --i) {
        if (largest / VOLUME_WEIGHT[i] != 0)
            return i;
    }
    return 1;
}

QString CStatisticsManager::getVolumeString(long long bytes, int unit)
{
    unit = qBound(0, unit, 4);
    return QString::asprintf("%0.2f %s", double(bytes) / double(VOLUME_WEIGHT[unit]), VOLUME_STR[unit]);
}

QString CStatisticsManager::getAvailableVolumeString(long long bytes)
{
    for (int i = 4; i >= 2; --i) {
        if (bytes / VOLUME_WEIGHT[i] != 0)
            return QString::asprintf("%0.2f %s", double(bytes) / double(VOLUME_WEIGHT[i]), VOLUME_STR[i]);
    }
    if (bytes > 0)
        return QString::asprintf("%0.2f MB", double(bytes) / double(VOLUME_WEIGHT[2]));
    return QStringLiteral("0.00 MB");
}

// ---- the tick

void CStatisticsManager::onTimer()
{
    getOnTimeFlow();
}

void CStatisticsManager::getOnTimeFlow()
{
    const CDataValue answer = MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(kConnectStatisticsService);
    if (answer.isNull()) {
        // Once per outage, not every second while the connection page is absent.
        if (!m_bServiceMissing)
            CLogFile(kSource, "getOnTimeFlow") << "Get the connected flow statistic failed!!!";
        m_bServiceMissing = true;
        return;
    }
    if (m_bServiceMissing) {
        CLogFile(kSource, "getOnTimeFlow") << "Get the connected flow statistic again";
        m_bServiceMissing = false;
    }
    BLGetStatisticsCnf sample;
    GetStructFromDataValue(answer, sample);
    BLConnectionStatistics &counters = sample.statistics;

    switch (sample.connectState.nState) {
    case StateConnected: {
        if (counters.nDuration < 0)
            counters.nDuration = 0;
        m_bDisconnectHandled = false;
        // The first connected tick has no record of this connection yet for checkDate() to update;
        // the date is compared from the second on.
        if (!m_bConnectedSeen)
            m_bConnectedSeen = true;
        else
            checkDate(sample);
        // Written on tick 1, then on 21, 41 and so on: tick 1 leaves the count at 1, tick 21 finds
        // 20, writes and sets 0, and the increment below makes it 1 again. When checkDate() has
        // just written, it has also set 0, so the same tick does not write twice.
        if (m_nFirstWrite == 0) {
            writeRecord(sample, CStatisticsFileOperator::NewRecord);
            ++m_nFirstWrite;
        } else if (m_nTickCount == kTicksPerWrite) {
            writeRecord(sample, CStatisticsFileOperator::UpdateRecord);
            m_nTickCount = 0;
        }
        ++m_nTickCount;
        if (m_pChartCallback) {
            m_pChartCallback->onNewDataAvailable(CSpeedText::bitsOf(counters.nDownloadSpeed),
                                                 CSpeedText::bitsOf(counters.nUploadSpeed));
            m_pChartCallback->onRefresh();
        }
        m_pFileOperator->updateCurrentSpeed(counters.nDownloadSpeed, counters.nUploadSpeed);
        updateCurrSpeed(counters.nDownloadSpeed, counters.nUploadSpeed);
        m_lastSample = sample;
        emit sigDataAvailable(counters.nDownloadSpeed * 8, counters.nReceivedBytes, counters.nUploadSpeed * 8,
                              counters.nSentBytes, static_cast<int>(counters.nDuration));
        break;
    }
    case StateDisconnected:
        if (!m_bDisconnectHandled) {
            // Only a sample with both counters above zero replaces the last connected one. After a
            // last tick with 5000 bytes received, an answer of 0 and 0 still writes the 5000.
            if (counters.nReceivedBytes > 0 && counters.nSentBytes > 0) {
                m_lastSample = sample;
                m_lastSample.connectState.nState = StateDisconnected;
            }
            // The write must come before resetWidget(), which resets the file operator and with it
            // the midnight baselines, and before the signal, whose directly connected page slots
            // run inside the emit.
            writeRecord(m_lastSample, CStatisticsFileOperator::UpdateRecord);
            resetWidget();
            emit sigDisconnected();
            m_bDisconnectHandled = true;
        }
        if (m_bConnectedSeen)
            m_bConnectedSeen = false;
        else
            reloadDataIfDateChanged();
        break;
    default:
        reloadDataIfDateChanged();
        break;
    }
}

void CStatisticsManager::checkDate(const BLGetStatisticsCnf &sample)
{
    const QDate today = CStatisticsClock::instance()->today();
    const QDate remembered = m_rememberedDate;
    if (remembered == today)
        return;
    const BLConnectionStatistics &c = sample.statistics;
    // From 31 May to 1 June takes this branch; 2 June, or a clock set back to 30 May, takes the
    // one below. The order here holds because the usage page's slots are connected directly and
    // finish inside each emit; a queued connection would run them after the write.
    if (remembered.addDays(1) == today) {
        // The pages read the ended period before the record is split.
        emit sigDayChanged(c.nReceivedBytes, c.nSentBytes, c.nDuration, true);
        // The month signal follows the bill day, not the calendar, and the year one is nested in
        // it: a year ends only with a bill month that closes in December.
        if (BillPeriods::endsBillMonth(remembered, getBillDay())) {
            emit sigMonthChanged(c.nReceivedBytes, c.nSentBytes, c.nDuration, true);
            if (remembered.month() == 12)
                emit sigYearChanged(c.nReceivedBytes, c.nSentBytes, c.nDuration, true);
        }
        writeRecord(sample, CStatisticsFileOperator::UpdateRecord);
        m_nTickCount = 0;
        m_rememberedDate = today;
        return;
    }
    // Days were skipped or the clock went back, so no period can be said to have just ended: the
    // record is written first and all three periods are told with false.
    writeRecord(sample, CStatisticsFileOperator::UpdateRecord);
    m_nTickCount = 0;
    m_rememberedDate = today;
    emit sigDayChanged(c.nReceivedBytes, c.nSentBytes, c.nDuration, false);
    emit sigMonthChanged(c.nReceivedBytes, c.nSentBytes, c.nDuration, false);
    emit sigYearChanged(c.nReceivedBytes, c.nSentBytes, c.nDuration, false);
}

// Writes nothing, unlike checkDate(). The new day is remembered before the signal, so one change
// of date gives one reload.
void CStatisticsManager::reloadDataIfDateChanged()
{
    const QDate today = CStatisticsClock::instance()->today();
    if (today == m_rememberedDate)
        return;
    m_rememberedDate = today;
    emit sigReloadData();
}

void CStatisticsManager::updateCurrSpeed(long long downloadSpeed, long long uploadSpeed)
{
    if (m_pMainDownloadLabel)
        m_pMainDownloadLabel->setText(CSpeedText::bytes(downloadSpeed));
    if (m_pMainUploadLabel)
        m_pMainUploadLabel->setText(CSpeedText::bytes(uploadSpeed));
    for (CLabel *label : {m_pMainDownloadLabel.data(), m_pMainDownIconLabel.data(), m_pMainUpIconLabel.data(),
                          m_pMainUploadLabel.data()}) {
        if (label && label->isHidden())
            label->show();
    }
}

void CStatisticsManager::resetWidget()
{
    const QString zero = CSpeedText::bits(0);
    if (m_pMainDownloadLabel)
        m_pMainDownloadLabel->setText(zero);
    if (m_pMainUploadLabel)
        m_pMainUploadLabel->setText(zero);
    if (m_pChartCallback)
        m_pChartCallback->onClear();
    m_pFileOperator->reset();
    // At 0 the next connected tick opens a new record; otherwise the next connection would be
    // written into the old one.
    m_nFirstWrite = 0;
    m_nTickCount = 0;
}
