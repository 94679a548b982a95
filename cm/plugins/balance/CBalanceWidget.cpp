/*
 * Builds two self-service pages that each send one fixed USSD code from a button and show the
 * answer in a text view. Each subclass passes a constant identifier table to the shared base,
 * whose init looks up the controls, hands the view and the action button to the exchange, and lets
 * the subclass connect the button to its own slot. That slot leads back to sendQuery, which takes
 * the code from the same table. The control pointers are null until init has run.
 */
#include "CBalanceWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CDataValue.h>
#include <CScrollbarSmallStyle.h>
#include <CTextEdit.h>
#include <MessageCenter.h>

namespace {

const CContentQueryWidget::Ids kBalanceIds = {
    "IDS_SELFSERVICE_BALANCE_STATIC_ENQUIRY_TITLE", "SelfService_Balance", "*141*1*3#",
    "IDS_SELFSERVICE_BALANCE_CONTENT_VIEW", "PLUGINBALANCE_BALANCE_CONTENTVIEW",
    "PLUGINBALANCE_BALANCE_BALANCEBUTTON", "PLUGINBALANCE_BALANCE_PURCHASEBUTTON"};

const CContentQueryWidget::Ids kLimitIds = {
    "IDS_SELFSERVICE_LIMIT_STATIC_LIMIT_TITLE", "SelfService_Limit", "*141*6*5*2*2#",
    "IDS_SELFSERVICE_LIMIT_CONTENT_VIEW", "PLUGINBALANCE_CHECK_CONTENTVIEW",
    "PLUGINBALANCE_CHECK_LIMITBUTTON", "PLUGINBALANCE_CHECK_PURCHASEBUTTON"};

CUssdExchange::Config contentConfig(const CContentQueryWidget::Ids &ids)
{
    CUssdExchange::Config config;
    config.owner = QString::fromLatin1(ids.owner);
    config.view = CUssdExchange::ResultView::ContentView;
    config.failedReport = CUssdExchange::FailedReport::EnableButtons;
    config.initialTextId = QString::fromLatin1(ids.initialTextId);
    return config;
}

} // namespace

// The base is constructed before m_ids, so the exchange settings and the title must be read from
// the argument, not from the member.
CContentQueryWidget::CContentQueryWidget(const Ids &ids, QString strID, CDataValue *pdvModule, QWidget *parent)
    : CUssdPage(contentConfig(ids), ids.titleId, strID, pdvModule, parent)
    , m_ids(ids)
{
}

void CContentQueryWidget::init()
{
    CUssdPage::init();
    m_pContentView = findControl<CTextEdit>(m_ids.contentView);
    m_pActionButton = findControl<CButton>(m_ids.actionButton);
    m_pPurchaseButton = findControl<CButton>(m_ids.purchaseButton);
    m_exchange.setContentView(m_pContentView);
    m_exchange.setActionButtons({m_pActionButton.data()});
    if (m_pContentView) {
        m_exchange.showIdleText();
        m_pContentView->setReadOnly(true);
        (new CScrollbarSmallStyle)->installOn(m_pContentView);
    }
    // Runs the subclass's override, which tests and connects m_pActionButton, so the button has to
    // be looked up before this call.
    connectActionButton();
    if (m_pPurchaseButton)
        connect(m_pPurchaseButton, &CButton::clicked, this, &CContentQueryWidget::onbtnClickPurchase);
}

void CContentQueryWidget::sendQuery()
{
    m_exchange.send(QString::fromLatin1(m_ids.code));
}

void CContentQueryWidget::onbtnClickPurchase()
{
    // Lives on the stack, so the pointer handed to the message center is valid only until this
    // method returns.
    CDataValue select;
    select.mapSet("Index", CDataValue(1), true);
    select.mapSet("ButtonName", CDataValue("PLUGINBALANCE_INTERNET_BUTTON"), true);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &select);
}

CBalanceWidget::CBalanceWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CContentQueryWidget(kBalanceIds, strID, pdvModule, parent)
{
}

void CBalanceWidget::connectActionButton()
{
    if (m_pActionButton)
        connect(m_pActionButton, &CButton::clicked, this, &CBalanceWidget::onbtnClickBalance);
}

void CBalanceWidget::onbtnClickBalance()
{
    sendQuery();
}

CLimitWidget::CLimitWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CContentQueryWidget(kLimitIds, strID, pdvModule, parent)
{
}

void CLimitWidget::connectActionButton()
{
    if (m_pActionButton)
        connect(m_pActionButton, &CButton::clicked, this, &CLimitWidget::onbtnClickCheck);
}

void CLimitWidget::onbtnClickCheck()
{
    sendQuery();
}
