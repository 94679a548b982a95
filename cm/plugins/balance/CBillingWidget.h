#ifndef CBILLINGWIDGET_H
#define CBILLINGWIDGET_H

#include "CUssdPage.h"
#include "SelfServiceControls.h"

#include <QtCore/QPointer>

class CButton;
class CLabel;
class CRadioButton;
class QButtonGroup;

// Shows how the account is billed (queried each time the page is shown) and submits a check or a
// change of the billing; submission replies show in the shared message dialog.
class CBillingWidget : public CUssdPage
{
    Q_OBJECT
public:
    Q_INVOKABLE CBillingWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;
    void refreshLanguage() override;


public slots:
    void onbtnClickSubmit();
    void onPageShow();
    void onlbClickLink();

private:
    void setBillingLine(const QString &text);
    bool takeResult(CUssdExchange::Outcome outcome, const QString &text);

    QPointer<CLabel> m_pBillingLabel;
    QPointer<CRadioButton> m_pCheckRadio;
    QPointer<CRadioButton> m_pChangeRadio;
    CTermsLine m_terms;
    QPointer<CButton> m_pSubmitButton;
    QButtonGroup *m_pGroup;
    bool m_bQueryPending = false;  // the request in flight is the billing query
};

#endif // CBILLINGWIDGET_H
