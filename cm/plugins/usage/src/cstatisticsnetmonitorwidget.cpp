#include "cstatisticsnetmonitorwidget.h"

#include <CZULFunctionLabel.h>
#include <CZULHelpButton.h>
#include <CZULTitleLabel.h>

CStatisticsNetMonitorWidget::CStatisticsNetMonitorWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
}

CStatisticsNetMonitorWidget::CStatisticsNetMonitorWidget(QString strID, CDataValue *pdvModule)
    : CZULWidget(strID, pdvModule)
{
}

void CStatisticsNetMonitorWidget::init()
{
    titleLabel()->hide();
    helpButton()->hide();
    functionLabel()->hide();
}
