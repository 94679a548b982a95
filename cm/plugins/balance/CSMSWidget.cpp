#include "CSMSWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CRadioButton.h>
#include <MessageCenter.h>

#include <QtWidgets/QButtonGroup>

namespace {

const char *const kSizeNames[] = {"50", "100", "200", "500", "2000"};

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
    : CZULWidget(strID, pdvModule, parent)
    , m_pGroup(new QButtonGroup(this))
    , m_exchange(smsConfig())
{
    setFunctionTitleID(QStringLiteral("IDS_SELFSERVICE_SMS_STATIC_SMS_TITLE"));
}

void CSMSWidget::init()
{
    CZULWidget::init();
    MessageCenter *center = MessageCenter::defaultCenter();
    center->registerDeviceMessage("MESSAGE_USSD_SENDCMD", "handleUSSDSendCmd", this);
    center->registerDeviceMessage("MESSAGE_RPT_RECEIVE_USSD", "handleUSSDReceiveCmd", this);

    for (int i = 0; i < kSizes; ++i) {
        const QString size = QString::fromLatin1(kSizeNames[i]);
        m_pSizeRadio[i] = findControl<CRadioButton>(QStringLiteral("PLUGINBALANCE_SMS_%1CHECK").arg(size));
        m_pSizeButton[i] = findControl<CButton>(QStringLiteral("PLUGINBALANCE_SMS_%1BUTTON").arg(size));
        if (m_pSizeRadio[i])
            m_pGroup->addButton(m_pSizeRadio[i], i);
    }
    if (m_pSizeRadio[0])
        m_pSizeRadio[0]->setChecked(true);
    m_pReadCheck = findControl<CCheckBox>(QStringLiteral("PLUGINBALANCE_SMS_READCHECK"));
    m_pLinkLabel = findControl<CLabel>(QStringLiteral("PLUGINBALANCE_SMS_READLINKLABEL"));
    m_pWarningLabel = findControl<CLabel>(QStringLiteral("PLUGINBALANCE_SMS_SUBMITWARNING_LABEL"));
    m_pPurchaseButton = findControl<CButton>(QStringLiteral("PLUGINBALANCE_SMS_PURCHASEBUTTON"));
    m_exchange.setActionButtons({m_pPurchaseButton.data()});

    if (m_pReadCheck && m_pLinkLabel) {
        m_pLinkLabel->setWordWrap(false);
        m_pLinkLabel->setOpenExternalLinks(true);
        layoutTermsLine(m_pReadCheck, m_pLinkLabel);
    }
    if (m_pPurchaseButton)
        connect(m_pPurchaseButton, &CButton::clicked, this, &CSMSWidget::onbtnClickPurchase);
    if (m_pLinkLabel)
        connect(m_pLinkLabel, &CLabel::click, this, &CSMSWidget::onlbClickLink);
    connect(this, &CWidget::onHide, this, &CSMSWidget::onCancelSend);
}

void CSMSWidget::reset()
{
    CZULWidget::reset();
    m_exchange.reset(true);
}

void CSMSWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
    if (m_pReadCheck && m_pLinkLabel) {
        m_pReadCheck->refreshLanguage();
        m_pLinkLabel->refreshLanguage();
        layoutTermsLine(m_pReadCheck, m_pLinkLabel);
    }
}

void CSMSWidget::onbtnClickPurchase()
{
    if (m_exchange.isBusy() || m_exchange.isSent())
        return;
    if (m_pReadCheck && !m_pReadCheck->isChecked()) {
        if (m_pWarningLabel)
            m_pWarningLabel->show();
        return;
    }
    const int size = m_pGroup->checkedId();
    if (size < 0)
        return;
    if (m_pWarningLabel)
        m_pWarningLabel->hide();
    m_exchange.send(QStringLiteral("*141*7*%1#").arg(QString::fromLatin1(kSizeNames[size])));
}

void CSMSWidget::onlbClickLink()
{
    if (CDialog *terms = findControl<CDialog>(QStringLiteral("PLUGINBALANCE_TERM_DIALOG"))) {
        terms->center();
        terms->show();
    }
}

void CSMSWidget::handleUSSDSendCmd(CDataValue *data)
{
    m_exchange.takeEcho(data);
}

void CSMSWidget::handleUSSDReceiveCmd(CDataValue *data)
{
    m_exchange.takeReport(data);
}

void CSMSWidget::onCancelSend()
{
    m_exchange.cancel();
}

void CSMSWidget::showWaitingIcon(bool show)
{
    CUssdExchange::showWaitingIcon(show);
}
