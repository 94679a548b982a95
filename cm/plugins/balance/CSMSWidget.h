#ifndef CSMSWIDGET_H
#define CSMSWIDGET_H

#include "CUssdPage.h"
#include "SelfServiceControls.h"

#include <QtCore/QPointer>

class CButton;
class CRadioButton;
class QButtonGroup;

// Buys one of five SMS bundles once the user has ticked that the terms were read; the reply shows
// in the shared message dialog.
class CSMSWidget : public CUssdPage
{
    Q_OBJECT
public:
    Q_INVOKABLE CSMSWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;
    void refreshLanguage() override;

public slots:
    void onbtnClickPurchase();
    void onlbClickLink();

private:
    static const int kSizes = 5;

    QPointer<CRadioButton> m_pSizeRadio[kSizes];
    QPointer<CButton> m_pSizeButton[kSizes];
    CTermsLine m_terms;
    QPointer<CButton> m_pPurchaseButton;
    QButtonGroup *m_pGroup;
};

#endif // CSMSWIDGET_H
