#ifndef CINTERNETDURATIONWIDGET_H
#define CINTERNETDURATIONWIDGET_H

#include "CInternetBundlePage.h"

#include <QtCore/QPointer>

class CButton;
class CRadioButton;
class QButtonGroup;

// A wizard page that sells one bundle, once-off or recurring. The duration and the uncapped pages
// are this page with their own identifiers, owner tag and codes.
class CInternetPeriodWidget : public CInternetBundlePage
{
    Q_OBJECT
public:
    struct Ids {
        const char *owner;
        const char *onceOffCode;
        const char *recurringCode;
        const char *bundleRadio;
        const char *onceOffRadio;
        const char *recurringRadio;
        const char *backButton;
        const char *purchaseButton;
        const char *readCheck;
        const char *readLink;
        const char *warning;
    };

    CInternetPeriodWidget(const Ids &ids, QString strID, CDataValue *pdvModule, QWidget *parent);

    void init() override;

public slots:
    void onbtnClickPurchase() override;

private:
    const Ids &m_ids;
    QPointer<CRadioButton> m_pBundleRadio;
    CPeriodChoice m_period;
    QPointer<CButton> m_pBackButton;
    QPointer<CButton> m_pPurchaseButton;
    QButtonGroup *m_pBundleGroup;
};

// Wizard page 2: the duration bundle.
class CInternetDurationWidget : public CInternetPeriodWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CInternetDurationWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CInternetDurationWidget(QString strID, CDataValue *pdvModule);
};

// Wizard page 3: the uncapped bundle.
class CInternetUncappedWidget : public CInternetPeriodWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CInternetUncappedWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CInternetUncappedWidget(QString strID, CDataValue *pdvModule);
};

#endif // CINTERNETDURATIONWIDGET_H
