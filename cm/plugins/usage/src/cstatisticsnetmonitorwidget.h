#ifndef CSTATISTICSNETMONITORWIDGET_H
#define CSTATISTICSNETMONITORWIDGET_H

#include <CZULWidget.h>

// The net monitor page: the page title and help button, and what its description places in it (the
// live chart), without a function line.
class CStatisticsNetMonitorWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CStatisticsNetMonitorWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CStatisticsNetMonitorWidget(QString strID, CDataValue *pdvModule);

    void init() override;
};

#endif // CSTATISTICSNETMONITORWIDGET_H
