#include "CBundlesWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CRadioButton.h>
#include <MessageCenter.h>

#include <QtWidgets/QButtonGroup>

namespace {

CUssdExchange::Config bundlesConfig()
{
    CUssdExchange::Config config;
    config.owner = QStringLiteral("SelfService_Bundle");
    config.view = CUssdExchange::ResultView::MessageDialog;
    config.failedReport = CUssdExchange::FailedReport::Ignored;
    return config;
}

} // namespace

CBundlesWidget::CBundlesWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
    , m_pGroup(new QButtonGroup(this))
    , m_exchange(bundlesConfig())
{
    setFunctionTitleID(QStringLiteral("IDS_SELFSERVICE_BUNDLES_STATIC_BUNDLES_TITLE"));
}

void CBundlesWidget::init()
{
    CZULWidget::init();
    MessageCenter *center = MessageCenter::defaultCenter();
    center->registerDeviceMessage("MESSAGE_USSD_SENDCMD", "handleUSSDSendCmd", this);
    center->registerDeviceMessage("MESSAGE_RPT_RECEIVE_USSD", "handleUSSDReceiveCmd", this);

    m_pActiveButton = findControl<CButton>("PLUGINBALANCE_BUNDLES_ACTIVEBUTTON");
    m_pDeactiveButton = findControl<CButton>("PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON");
    m_pSelectRadio = findControl<CRadioButton>("PLUGINBALANCE_BUNDLES_SELECTRADIO");
    m_exchange.setActionButtons({m_pActiveButton.data(), m_pDeactiveButton.data()});
    if (m_pSelectRadio) {
        m_pGroup->addButton(m_pSelectRadio);
        m_pSelectRadio->setChecked(true);
    }
    if (m_pActiveButton)
        connect(m_pActiveButton, &CButton::clicked, this, &CBundlesWidget::onbtnClickActive);
    if (m_pDeactiveButton)
        connect(m_pDeactiveButton, &CButton::clicked, this, &CBundlesWidget::onbtnClickDeactive);
    connect(this, &CWidget::onHide, this, &CBundlesWidget::onCancelSend);
}

void CBundlesWidget::reset()
{
    CZULWidget::reset();
    m_exchange.reset(true);
}

void CBundlesWidget::onbtnClickActive()
{
    m_exchange.send(QStringLiteral("*141*6*5*3*1#"));
}

void CBundlesWidget::onbtnClickDeactive()
{
    m_exchange.send(QStringLiteral("*141*6*5*3*2#"));
}

void CBundlesWidget::handleUSSDSendCmd(CDataValue *data)
{
    m_exchange.takeEcho(data);
}

void CBundlesWidget::handleUSSDReceiveCmd(CDataValue *data)
{
    m_exchange.takeReport(data);
}

void CBundlesWidget::onCancelSend()
{
    m_exchange.cancel();
}

void CBundlesWidget::showWaitingIcon(bool show)
{
    CUssdExchange::showWaitingIcon(show);
}
