/*
 * Sends the request for one of five bundle sizes, with the text in kSizeNames serving both the
 * control names and the code sent. init() finds the controls, hands the purchase button to the
 * exchange and ties the terms line to it. A click then passes the checks for a running request,
 * the terms and a chosen size before anything is posted. Echo, report and network state are
 * handled by the base page and its exchange.
 */
#include "CSMSWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CLabel.h>
#include <CRadioButton.h>

#include <QtWidgets/QButtonGroup>

namespace {

// The position is also the radio's group id, and there must be kSizes entries.
const char *const kSizeNames[] = {"50", "100", "200", "500", "2000"};

// A free function, because the configuration is needed for the base class before any member of the
// page exists.
CUssdExchange::Config smsConfig()
{
    CUssdExchange::Config config;
    config.owner = QStringLiteral("SelfService_SMS");
    config.view = CUssdExchange::ResultView::MessageDialog;
    config.failedReport = CUssdExchange::FailedReport::EnableButtons;
    return config;
}

} // namespace

CSMSWidget::CSMSWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CUssdPage(smsConfig(), "IDS_SELFSERVICE_SMS_STATIC_SMS_TITLE", strID, pdvModule, parent)
    , m_pGroup(new QButtonGroup(this))
{
}

void CSMSWidget::init()
{
    CUssdPage::init();
    for (int i = 0; i < kSizes; ++i) {
        const QString size = QString::fromLatin1(kSizeNames[i]);
        m_pSizeRadio[i] = findControl<CRadioButton>(QStringLiteral("PLUGINBALANCE_SMS_%1CHECK").arg(size));
        m_pSizeButton[i] = findControl<CButton>(QStringLiteral("PLUGINBALANCE_SMS_%1BUTTON").arg(size));
        if (m_pSizeRadio[i])
            m_pGroup->addButton(m_pSizeRadio[i], i);
    }
    if (m_pSizeRadio[0])
        m_pSizeRadio[0]->setChecked(true);
    m_terms.find("PLUGINBALANCE_SMS_READCHECK", "PLUGINBALANCE_SMS_READLINKLABEL",
                 "PLUGINBALANCE_SMS_SUBMITWARNING_LABEL");
    m_pPurchaseButton = findControl<CButton>(QStringLiteral("PLUGINBALANCE_SMS_PURCHASEBUTTON"));
    // The exchange starts without a ready modem, so this call disables the button until a network
    // state names an operator.
    m_exchange.setActionButtons({m_pPurchaseButton.data()});
    m_terms.gate(m_exchange, this);

    m_terms.layout();
    if (m_pPurchaseButton)
        connect(m_pPurchaseButton, &CButton::clicked, this, &CSMSWidget::onbtnClickPurchase);
    if (m_terms.link())
        connect(m_terms.link(), &CLabel::click, this, &CSMSWidget::onlbClickLink);
}

void CSMSWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
    m_terms.refreshLanguage();
}

void CSMSWidget::onbtnClickPurchase()
{
    if (m_exchange.isBusy() || m_exchange.isSent())
        return;
    if (!m_terms.accepted())
        return;
    const int size = m_pGroup->checkedId();
    if (size < 0)
        return;
    // The group id picks the size text: id 3 gives "500" and the code *141*7*500#.
    m_exchange.send(QStringLiteral("*141*7*%1#").arg(QString::fromLatin1(kSizeNames[size])));
}

void CSMSWidget::onlbClickLink()
{
    openTermsDialog();
}

