/*
 * Connects the sampler's signals to three period objects, one each for day, month and year, and
 * shows the figures handed to its setters in a list and a transfer table. The constructor builds
 * the periods and connects the date changes; init() binds the controls, loads all three periods
 * and connects the live data. Live figures and reloads reach all three, while
 * setCurrentUsageType() picks which one is current. A bill day chosen in the dialog goes to the
 * monthly and yearly periods.
 */
#include "cstatisticsusagewidget.h"

#include "cbilldatewidget.h"
#include "controllookup.h"
#include "cstatisticperiodusage.h"
#include "cstatisticsbilldateselectdialog.h"
#include "cstatisticsmanager.h"
#include "ctransferdatatable.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CGroupBox.h>
#include <CLabel.h>

using UsagePanel::control;

CStatisticsUsageWidget::CStatisticsUsageWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    m_usage[Daily].reset(new CStatisticDailyUsage(this));
    m_usage[Monthly].reset(new CStatisticMonthlyUsage(this));
    m_usage[Yearly].reset(new CStatisticYearlyUsage(this));
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    // Each period hears only the change of its own length. Direct connections run the slot inside
    // the emit, which checkDate() in the sampler relies on: for a move to the next day the slots
    // must finish before the record is written.
    connect(sampler, &CStatisticsManager::sigDayChanged, m_usage[Daily].get(), &CStatisticUsageBase::onDateChanged,
            Qt::DirectConnection);
    connect(sampler, &CStatisticsManager::sigMonthChanged, m_usage[Monthly].get(),
            &CStatisticUsageBase::onDateChanged, Qt::DirectConnection);
    connect(sampler, &CStatisticsManager::sigYearChanged, m_usage[Yearly].get(), &CStatisticUsageBase::onDateChanged,
            Qt::DirectConnection);
}

CStatisticsUsageWidget::CStatisticsUsageWidget(QString strID, CDataValue *pdvModule)
    : CStatisticsUsageWidget(strID, pdvModule, nullptr)
{
}

// Defaulted here because the header only forward-declares CStatisticUsageBase, and unique_ptr
// needs the complete type to delete it.
CStatisticsUsageWidget::~CStatisticsUsageWidget() = default;

// A repeated init() does not double the slot calls, because each connection made here is unique.
void CStatisticsUsageWidget::init()
{
    m_pTransferLabel = control<CLabel>("STATISTICS_USAGE_TRANSFER_LABEL");
    m_pTransferTable = control<CTransferDataTable>("STATISTICS_USAGE_TRANSFER_DATA_TABLE");
    m_pBillDateButton = control<CButton>("STATISTICS_USAGE_TRANSFER_BILL_DATE_BTN");
    m_pBillDateDialog = control<CStatisticsBillDateSelectDialog>("STATISTICS_BILLDATE_SELECT_DIALOG");
    m_pRecordGroup = control<CGroupBox>("STATISTICS_USAGE_DATE_RECORD_GROUP");
    m_pRecordList = control<CVolumeRecordWidget>("STATISTICS_USAGE_VOLUME_RECORD_WIDGET");
    m_pTransferDataWidget = control<CWidget>("STATISTICS_USAGE_TRANSFER_DATA_WIDGET");
    if (m_pTransferTable)
        m_pTransferTable->initTableTransData();
    if (m_pBillDateButton)
        connect(m_pBillDateButton, &QAbstractButton::clicked, this, &CStatisticsUsageWidget::onBillDateBtnClick,
                Qt::UniqueConnection);
    if (m_pBillDateDialog)
        connect(m_pBillDateDialog, &QDialog::finished, this, &CStatisticsUsageWidget::onSelectBillDate,
                Qt::UniqueConnection);
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    for (const auto &usage : m_usage) {
        usage->loadData();
        connect(sampler, &CStatisticsManager::sigDataAvailable, usage.get(), &CStatisticUsageBase::onDataAvailable,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
        connect(sampler, &CStatisticsManager::sigDisconnected, usage.get(), &CStatisticUsageBase::onReloadData,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
        connect(sampler, &CStatisticsManager::sigReloadData, usage.get(), &CStatisticUsageBase::onReloadData,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    }
}

void CStatisticsUsageWidget::setCurrentUsageType(UsageType type)
{
    // Set before the period's init(), so getCurrentUsageType() already answers the new type there.
    m_currentType = type;
    m_usage[type]->init();
}

void CStatisticsUsageWidget::onDailyBtnClick()
{
    setCurrentUsageType(Daily);
}

void CStatisticsUsageWidget::onMonthlyBtnClick()
{
    setCurrentUsageType(Monthly);
}

void CStatisticsUsageWidget::onYearlyBtnClick()
{
    setCurrentUsageType(Yearly);
}

void CStatisticsUsageWidget::onBillDateBtnClick()
{
    if (!m_pBillDateDialog)
        return;
    m_pBillDateDialog->setSelecteDay(CStatisticsManager::getInstance()->getBillDay());
    m_pBillDateDialog->show();
}

// Yearly gets the day as well, since the sampler signals a year's end only together with the end
// of a bill month.
void CStatisticsUsageWidget::onSelectBillDate(int)
{
    if (!m_pBillDateDialog)
        return;
    const int day = m_pBillDateDialog->getSelectedDay();
    m_usage[Monthly]->saveBillDate(day);
    m_usage[Yearly]->saveBillDate(day);
}

// Like the setters below, does nothing without its control: the pointers are null until init() and
// again once a control is destroyed.
void CStatisticsUsageWidget::setBillDateBtnVisible(bool visible)
{
    if (m_pBillDateButton)
        m_pBillDateButton->setVisible(visible);
}

void CStatisticsUsageWidget::setDownloadData(long long maxSpeed, long long volume)
{
    if (m_pTransferTable)
        m_pTransferTable->setDownloadData(maxSpeed, volume);
}

void CStatisticsUsageWidget::setUploadData(long long maxSpeed, long long volume)
{
    if (m_pTransferTable)
        m_pTransferTable->setUploadData(maxSpeed, volume);
}

void CStatisticsUsageWidget::setTimeData(int secs)
{
    if (m_pTransferTable)
        m_pTransferTable->setTimeData(secs);
}

void CStatisticsUsageWidget::setTransferDataTitle(const QString &title)
{
    if (m_pTransferLabel)
        m_pTransferLabel->setText(title);
}

void CStatisticsUsageWidget::refreshDateRecord(QList<DateVolumeRecord> &records)
{
    m_shownRecords = records;
    // Three records give 22 * 3 + 16 = 82 pixels, an empty list 15.
    const int height = records.isEmpty() ? 15 : 22 * records.size() + 16;
    if (m_pTransferDataWidget) {
        // With the group at y 100 and a height of 82, the transfer block moves to 202. The page
        // height is read from its new position, so the move must come before the resize: a block
        // 150 high gives 202 + 150 + 20 = 372.
        const int groupTop = m_pRecordGroup ? m_pRecordGroup->y() : 0;
        m_pTransferDataWidget->move(m_pTransferDataWidget->x(), groupTop + height + 20);
        resize(width(), m_pTransferDataWidget->y() + m_pTransferDataWidget->height() + 20);
    }
    if (m_pRecordGroup)
        m_pRecordGroup->resize(m_pRecordGroup->width(), height);
    if (m_pRecordList)
        m_pRecordList->setRecordList(records);
}
