/*
 * Wraps the day grid in a dialog: init() finds the grid and lets a clicked day accept the dialog,
 * and the day is set before and read after through the same grid.
 */
#include "cstatisticsbilldateselectdialog.h"

#include "controllookup.h"

CStatisticsBillDateSelectDialog::CStatisticsBillDateSelectDialog(QString strID, CDataValue *pdvModule,
                                                                 QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    setTitle(QStringLiteral("Select Bill Date"), QString());
}

CStatisticsBillDateSelectDialog::CStatisticsBillDateSelectDialog(QString strID, CDataValue *pdvModule)
    : CStatisticsBillDateSelectDialog(strID, pdvModule, nullptr)
{
}

// The found grid guards against connecting twice; if none was found, a later call looks again.
void CStatisticsBillDateSelectDialog::init()
{
    if (m_pBillDateWidget)
        return;
    m_pBillDateWidget = UsagePanel::control<CBillDateWidget>("STATISTICS_BILLDATE_WIDGET");
    if (m_pBillDateWidget)
        connect(m_pBillDateWidget, &CBillDateWidget::afterClickDay, this, &QDialog::accept);
}

// Without a grid, so also before init(), the day is dropped.
void CStatisticsBillDateSelectDialog::setSelecteDay(int day)
{
    if (m_pBillDateWidget)
        m_pBillDateWidget->setCurrentSelected(day);
}

int CStatisticsBillDateSelectDialog::getSelectedDay() const
{
    return m_pBillDateWidget ? m_pBillDateWidget->getCurrentSelected() : -1;
}
