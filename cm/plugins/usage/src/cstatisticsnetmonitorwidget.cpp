#include "cstatisticsnetmonitorwidget.h"

#include <CZULFunctionLabel.h>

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
    // Titled like every other page; the chart takes the room of the description line.
    functionLabel()->hide();
}
