#ifndef CSTATISTICSMANAGER_H
#define CSTATISTICSMANAGER_H

#include "cstatisticsfileoperator.h"

#include <CDataValue.h>
#include <records/ConnectionRecords.h>

#include <QtCore/QDate>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class CLabel;
class CMMessageBox;
class IStatisticsChartCallback;
class QTimer;

// The model of the usage pages: polls the connection page's counters once a second, keeps the
// usage file up to date, detects the change of day, bill month and bill year, and tells the pages
// through its signals. It also shows the current speeds in the main window's labels, keeps the small
// settings file "Statistics_Saved.xml" and formats volumes and speeds for the usage widgets.
class CStatisticsManager : public QObject
{
    Q_OBJECT
public:
    // Volume prefixes, powers of 1024 (speeds are CSpeedText's).
    static const long long VOLUME_WEIGHT[5];
    static const char *const VOLUME_STR[5];

    // The process's one sampler, created on first use.
    static CStatisticsManager *getInstance();
    // The process's sampler when one exists, else null (never creates one).
    static CStatisticsManager *getInstanceIfCreated();

    // A sampler of its own (tests); it registers the module services like the process's one.
    explicit CStatisticsManager(QObject *parent = nullptr);
    ~CStatisticsManager() override;

    // The one-second poll runs from construction; tests stop it and call getOnTimeFlow() themselves.
    void setPolling(bool on);
    bool isPolling() const;

    // Binds the main window's four speed labels; a missing one is logged and never updated.
    void initExternWidget();

    void setStatisticsChartCallback(IStatisticsChartCallback *callback);
    // Forgets the callback when it is the current one (a chart being destroyed).
    void removeStatisticsChartCallback(IStatisticsChartCallback *callback);
    IStatisticsChartCallback *statisticsChartCallback() const { return m_pChartCallback; }
    // The device went away: the chart is emptied, nothing else changes.
    void handleUnpluginDevice();
    bool isConnected() const { return m_bConnectedSeen; }

    // Settings; each setter writes the whole settings file.
    static QString settingsFileName();
    int getBillDay() const;
    // Takes only 1 to 31.
    void setBillDay(int day);
    long long getSavedTotalVolume() const;
    void saveTotalVolume(long long volume);
    long long getSavedAvailableVolume() const;
    void saveAvailableVolume(long long volume);

    // Forwarded to the usage file.
    bool queryFlowInfo(const QString &key1, const QString &key2, int type, VolumeRecord &record,
                       bool withoutLastRecord) const;
    void getYearRangeFromStatisticFile(int &firstYear, int &lastYear) const;
    long long queryDataMonthAverage() const;

    // Texts of volumes (bytes).
    static QString getVolumeString(long long bytes);
    // A list of volumes reads in one unit, an index into VOLUME_STR: the one getVolumeString takes
    // for the largest of them, kilobytes at least (a zero reads in kilobytes).
    static int listVolumeUnit(long long largest);
    static QString getVolumeString(long long bytes, int unit);
    static QString getAvailableVolumeString(long long bytes);

    // One poll tick.
    void getOnTimeFlow();

signals:
    void sigDataAvailable(long long downloadSpeed, long long downloadFlow, long long uploadSpeed,
                          long long uploadFlow, int secs);
    void sigDayChanged(long long download, long long upload, long long durationSecs, bool updateLastRecord);
    void sigMonthChanged(long long download, long long upload, long long durationSecs, bool updateLastRecord);
    void sigYearChanged(long long download, long long upload, long long durationSecs, bool updateLastRecord);
    void sigReloadData();
    void sigDisconnected();

public slots:
    // Module services "MODULE_MESSAGE_STATISTICS_MONTH_AVERAGE" and "MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE".
    CDataValue getMonthAverage(CDataValue *data);
    CDataValue saveFile(CDataValue *data);

private slots:
    void onTimer();

private:
    void loadFile();
    void saveSettings();
    // Writes a sample into the usage records and tells a failure.
    void writeRecord(const BLGetStatisticsCnf &sample, int mode);
    // A failed write of the records or settings is told once, until a write works again.
    void noteSave(bool saved, const QString &reason);
    void checkDate(const BLGetStatisticsCnf &sample);
    void reloadDataIfDateChanged();
    void updateCurrSpeed(long long downloadSpeed, long long uploadSpeed);
    void resetWidget();

    QPointer<CLabel> m_pMainDownloadLabel;
    QPointer<CLabel> m_pMainDownIconLabel;
    QPointer<CLabel> m_pMainUpIconLabel;
    QPointer<CLabel> m_pMainUploadLabel;
    std::unique_ptr<CStatisticsFileOperator> m_pFileOperator;
    CDataValue m_dvSaved;
    IStatisticsChartCallback *m_pChartCallback = nullptr;
    QTimer *m_pTimer = nullptr;
    int m_nFirstWrite = 0;
    int m_nTickCount = 0;
    bool m_bDisconnectHandled = true;
    bool m_bConnectedSeen = false;
    BLGetStatisticsCnf m_lastSample;
    QDate m_rememberedDate;
    // The connection service was missing at the last tick; its log line is written once per outage.
    bool m_bServiceMissing = false;
    bool m_bSaveFailureTold = false;
    QPointer<CMMessageBox> m_pNoticeBox;

    static CStatisticsManager *m_pInstance;
};

#endif // CSTATISTICSMANAGER_H
