/*
 * Connects a page to its exchange by forwarding the message centre's echoes, reports and network
 * states, and cancels a running request when the page is hidden.
 */
#include "CUssdPage.h"

CUssdPage::CUssdPage(const CUssdExchange::Config &config, const char *titleId, QString strID, CDataValue *pdvModule,
                     QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
    , m_exchange(config)
{
    setFunctionTitleID(QString::fromLatin1(titleId));
}

void CUssdPage::init()
{
    CZULWidget::init();
    // The message centre finds the three handlers below by name, so their names must match the
    // strings in subscribe().
    CUssdExchange::subscribe(this);
    connect(this, &CWidget::onHide, this, &CUssdPage::onCancelSend);
}

void CUssdPage::reset()
{
    CZULWidget::reset();
    m_exchange.reset();
}

void CUssdPage::handleUSSDSendCmd(CDataValue *data)
{
    m_exchange.takeEcho(data);
}

void CUssdPage::handleUSSDReceiveCmd(CDataValue *data)
{
    m_exchange.takeReport(data);
}

void CUssdPage::onNetWorkChanged(CDataValue *data)
{
    m_exchange.takeNetworkState(data);
}

void CUssdPage::onCancelSend()
{
    m_exchange.cancel();
}

void CUssdPage::showWaitingIcon(bool show)
{
    CUssdExchange::showWaitingIcon(show);
}
