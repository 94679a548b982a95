#ifndef CBUNDLESWIDGET_H
#define CBUNDLESWIDGET_H

#include "CUssdExchange.h"

#include <CZULWidget.h>

#include <QtCore/QPointer>

class CButton;
class CRadioButton;
class QButtonGroup;

// Switches the operator's bundle on or off; the reply shows in the shared message dialog.
class CBundlesWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CBundlesWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;
    void reset() override;

    CUssdExchange &exchange() { return m_exchange; }

public slots:
    void onbtnClickActive();
    void onbtnClickDeactive();
    void handleUSSDSendCmd(CDataValue *data);
    void handleUSSDReceiveCmd(CDataValue *data);
    void onCancelSend();
    void showWaitingIcon(bool show);

private:
    QPointer<CButton> m_pActiveButton;
    QPointer<CButton> m_pDeactiveButton;
    QPointer<CRadioButton> m_pSelectRadio;
    QButtonGroup *m_pGroup;
    CUssdExchange m_exchange;
};

#endif // CBUNDLESWIDGET_H
