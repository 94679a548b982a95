#ifndef CSTATISTICSBILLDATESELECTDIALOG_H
#define CSTATISTICSBILLDATESELECTDIALOG_H

#include "cbilldatewidget.h"

#include <CZULDialog.h>

#include <QtCore/QPointer>

// The bill-day picker: holds the day grid of its description and is accepted by a chosen day.
class CStatisticsBillDateSelectDialog : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CStatisticsBillDateSelectDialog(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CStatisticsBillDateSelectDialog(QString strID, CDataValue *pdvModule);

    void init() override;

    void setSelecteDay(int day);
    // -1 when the description has no grid.
    int getSelectedDay() const;

    CBillDateWidget *billDateWidget() const { return m_pBillDateWidget; }

private:
    QPointer<CBillDateWidget> m_pBillDateWidget;
};

#endif // CSTATISTICSBILLDATESELECTDIALOG_H
