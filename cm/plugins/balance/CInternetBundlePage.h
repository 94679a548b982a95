#ifndef CINTERNETBUNDLEPAGE_H
#define CINTERNETBUNDLEPAGE_H

#include "CUssdExchange.h"
#include "SelfServiceControls.h"

#include <CWidget.h>

class QAbstractButton;

// A purchase sub-page of the internet bundle wizard: untitled (the wizard shows the title), one USSD
// exchange under the page's owner tag with the answers in the shared message dialog, a terms line
// and a Back button to the wizard's start page. Being hidden cancels a running request.
class CInternetBundlePage : public CWidget
{
    Q_OBJECT
public:
    CInternetBundlePage(const char *owner, QString strID, CDataValue *pdvModule, QWidget *parent);

    void init() override;
    void reset() override;
    void refreshLanguage() override;

    // Volume-bundle purchase codes, shared with the advisor: volume 0..5 is 10 MB, 75 MB, 300 MB,
    // 500 MB, 1 GB, 2 GB.
    static const int kVolumes = 6;
    static QString volumeCode(int volume, bool onceOff);

public slots:
    virtual void onbtnClickPurchase() = 0;
    void onbtnClickBack();
    void handleUSSDSendCmd(CDataValue *notificationData);
    void handleUSSDReceiveCmd(CDataValue *notificationData);
    void onCancelSend();
    void onNetWorkChanged(CDataValue *data);
    void onlbClickLink();

public:
    void showWaitingIcon(bool show);

protected:
    // The purchase button becomes the exchange's one action button; Back, Purchase and the terms
    // link are connected. Called by the page's init once its controls are found.
    void connectControls(QAbstractButton *back, QAbstractButton *purchase);
    // Nothing while a request of the page is sent or running; otherwise the terms gate.
    bool mayPurchase();

    CUssdExchange m_exchange;
    CTermsLine m_terms;
};

#endif // CINTERNETBUNDLEPAGE_H
