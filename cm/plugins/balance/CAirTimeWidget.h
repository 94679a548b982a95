#ifndef CAIRTIMEWIDGET_H
#define CAIRTIMEWIDGET_H

#include "CUssdPage.h"

#include <QtCore/QPointer>

class CButton;
class CLineEdit;

// Asks for the airtime or loads a voucher of 5 to 16 digits; the replies show in the shared message
// dialog.
class CAirTimeWidget : public CUssdPage
{
    Q_OBJECT
public:
    Q_INVOKABLE CAirTimeWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;

    // Enables the check button, and the load button when the voucher has a valid length; never
    // disables the load button.
    void resetButtonStatus();

public slots:
    void onbtnClickCheck();
    void onbtnClickLoad();
    void ontextChange(QString text);

private:
    void setButtons(bool on);

    QPointer<CButton> m_pCheckButton;
    QPointer<CButton> m_pLoadButton;
    QPointer<CLineEdit> m_pVoucherEdit;
};

#endif // CAIRTIMEWIDGET_H
