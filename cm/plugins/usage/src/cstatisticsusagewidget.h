#ifndef CSTATISTICSUSAGEWIDGET_H
#define CSTATISTICSUSAGEWIDGET_H

#include "cvolumerecordwidget.h"

#include <CZULWidget.h>

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <memory>

class CButton;
class CGroupBox;
class CLabel;
class CStatisticUsageBase;
class CStatisticsBillDateSelectDialog;
class CTransferDataTable;

// The usage page: one of the daily, monthly and yearly periods at a time, as a list of volumes and a
// transfer table, with the bill-day picker on the monthly period.
class CStatisticsUsageWidget : public CZULWidget
{
    Q_OBJECT
public:
    enum UsageType { Daily = 0, Monthly = 1, Yearly = 2 };
    Q_ENUM(UsageType)

    Q_INVOKABLE CStatisticsUsageWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CStatisticsUsageWidget(QString strID, CDataValue *pdvModule);
    ~CStatisticsUsageWidget() override;

    void init() override;

    void setCurrentUsageType(UsageType type);
    UsageType getCurrentUsageType() const { return m_currentType; }
    CStatisticUsageBase *usage(UsageType type) const { return m_usage[type].get(); }

    void setBillDateBtnVisible(bool visible);
    // Speeds in bits per second, volumes in bytes.
    void setDownloadData(long long maxSpeed, long long volume);
    void setUploadData(long long maxSpeed, long long volume);
    void setTimeData(int secs);
    void setTransferDataTitle(const QString &title);
    // Lays the page out for the entries and hands them to the list.
    void refreshDateRecord(QList<DateVolumeRecord> &records);
    // The entries last handed to the list.
    const QList<DateVolumeRecord> &shownRecords() const { return m_shownRecords; }

public slots:
    void onDailyBtnClick();
    void onMonthlyBtnClick();
    void onYearlyBtnClick();
    void onBillDateBtnClick();
    void onSelectBillDate(int result);

private:
    QPointer<CLabel> m_pTransferLabel;
    QPointer<CTransferDataTable> m_pTransferTable;
    std::unique_ptr<CStatisticUsageBase> m_usage[3];
    UsageType m_currentType = Daily;
    QPointer<CButton> m_pBillDateButton;
    QPointer<CStatisticsBillDateSelectDialog> m_pBillDateDialog;
    QPointer<CGroupBox> m_pRecordGroup;
    QPointer<CVolumeRecordWidget> m_pRecordList;
    QPointer<CWidget> m_pTransferDataWidget;
    QList<DateVolumeRecord> m_shownRecords;
};

#endif // CSTATISTICSUSAGEWIDGET_H
