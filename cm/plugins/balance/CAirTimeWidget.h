#ifndef CAIRTIMEWIDGET_H
#define CAIRTIMEWIDGET_H

#include "CUssdExchange.h"

#include <CZULWidget.h>

#include <QtCore/QPointer>

class CButton;
class CLineEdit;

// Asks for the airtime or loads a voucher of 5 to 16 digits; the replies show in the shared message
// dialog.
class CAirTimeWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CAirTimeWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;
    void reset() override;

    void showWaitingIcon(bool show);
    // Enables the check button, and the load button when the voucher has a valid length; never
    // disables the load button.
    void resetButtonStatus();

public slots:
    void onbtnClickCheck();
    void onbtnClickLoad();
    void ontextChange(QString text);
    void handleUSSDSendCmd(CDataValue *data);
    void handleUSSDReceiveCmd(CDataValue *data);
    void onCancelSend();

private:
    void setButtons(bool on);

    QPointer<CButton> m_pCheckButton;
    QPointer<CButton> m_pLoadButton;
    QPointer<CLineEdit> m_pVoucherEdit;
    CUssdExchange m_exchange;
};

#endif // CAIRTIMEWIDGET_H
