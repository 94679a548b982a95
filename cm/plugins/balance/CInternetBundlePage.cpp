/*
 * Carries the USSD traffic of a purchase page between its notification slots and one exchange. A
 * derived init calls this init first, then finds its controls and terms line, and then calls
 * connectControls. Its purchase slot asks mayPurchase before it sends a code, while echoes,
 * reports and network changes pass straight on to the exchange.
 */
#include "CInternetBundlePage.h"

#include "CInternetWidget.h"

#include <CLabel.h>

#include <QtWidgets/QAbstractButton>

namespace {

CUssdExchange::Config bundleConfig(const char *owner)
{
    CUssdExchange::Config config;
    config.owner = QString::fromLatin1(owner);
    config.view = CUssdExchange::ResultView::MessageDialog;
    config.failedReport = CUssdExchange::FailedReport::Ignored;
    return config;
}

} // namespace

CInternetBundlePage::CInternetBundlePage(const char *owner, QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
    , m_exchange(bundleConfig(owner))
{
}

// Volume 4 once-off gives "*141*6*2*1#", and volume 1 recurring gives "*141*6*75#". An index
// outside 0 to 5 gives a null string, which callers must not send.
QString CInternetBundlePage::volumeCode(int volume, bool onceOff)
{
    static const char *const kAmounts[kVolumes] = {"10", "75", "300", "500", "1", "2"};
    if (volume < 0 || volume >= kVolumes)
        return QString();
    return QStringLiteral("*141*6*%1%2#").arg(onceOff ? QStringLiteral("2*") : QString(),
                                               QString::fromLatin1(kAmounts[volume]));
}

void CInternetBundlePage::init()
{
    CWidget::init();
    CUssdExchange::subscribe(this);
    connect(this, &CWidget::onHide, this, &CInternetBundlePage::onCancelSend);
}

void CInternetBundlePage::connectControls(QAbstractButton *back, QAbstractButton *purchase)
{
    m_exchange.setActionButtons({purchase});
    m_terms.gate(m_exchange, this);
    m_terms.layout();
    if (back)
        connect(back, &QAbstractButton::clicked, this, &CInternetBundlePage::onbtnClickBack);
    // The slot is pure virtual here, so a click reaches the derived page's override. A derived
    // page must not connect the button again, or one click would run the purchase twice.
    if (purchase)
        connect(purchase, &QAbstractButton::clicked, this, &CInternetBundlePage::onbtnClickPurchase);
    if (m_terms.link())
        connect(m_terms.link(), &CLabel::click, this, &CInternetBundlePage::onlbClickLink);
}

void CInternetBundlePage::reset()
{
    CWidget::reset();
    m_exchange.reset();
}

void CInternetBundlePage::refreshLanguage()
{
    m_terms.refreshLanguage();
}

bool CInternetBundlePage::mayPurchase()
{
    // The terms are consulted last, so a click during a sent or running request stops before them.
    return !m_exchange.isBusy() && !m_exchange.isSent() && m_terms.accepted();
}

void CInternetBundlePage::onbtnClickBack()
{
    // The switch hides this page, and the hide cancels a running request.
    showInternetStart();
}

void CInternetBundlePage::handleUSSDSendCmd(CDataValue *notificationData)
{
    m_exchange.takeEcho(notificationData);
}

void CInternetBundlePage::handleUSSDReceiveCmd(CDataValue *notificationData)
{
    m_exchange.takeReport(notificationData);
}

void CInternetBundlePage::onCancelSend()
{
    m_exchange.cancel();
}

void CInternetBundlePage::onNetWorkChanged(CDataValue *data)
{
    m_exchange.takeNetworkState(data);
}

void CInternetBundlePage::onlbClickLink()
{
    openTermsDialog();
}

void CInternetBundlePage::showWaitingIcon(bool show)
{
    CUssdExchange::showWaitingIcon(show);
}
