/*
 * Sends one of two fixed USSD codes, one for each of its two buttons. init registers both buttons
 * with the same exchange, and each click slot hands its code straight to it. The radio button is
 * preselected for display, and neither code depends on it.
 */
#include "CBundlesWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CRadioButton.h>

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
    : CUssdPage(bundlesConfig(), "IDS_SELFSERVICE_BUNDLES_STATIC_BUNDLES_TITLE", strID, pdvModule, parent)
    , m_pGroup(new QButtonGroup(this))
{
}

void CBundlesWidget::init()
{
    CUssdPage::init();
    m_pActiveButton = findControl<CButton>("PLUGINBALANCE_BUNDLES_ACTIVEBUTTON");
    m_pDeactiveButton = findControl<CButton>("PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON");
    m_pSelectRadio = findControl<CRadioButton>("PLUGINBALANCE_BUNDLES_SELECTRADIO");
    // A control that was not found appears in this list as a null pointer.
    m_exchange.setActionButtons({m_pActiveButton.data(), m_pDeactiveButton.data()});
    if (m_pSelectRadio) {
        // As the one member of an exclusive group, the checked radio cannot be cleared by clicking
        // it.
        m_pGroup->addButton(m_pSelectRadio);
        m_pSelectRadio->setChecked(true);
    }
    if (m_pActiveButton)
        connect(m_pActiveButton, &CButton::clicked, this, &CBundlesWidget::onbtnClickActive);
    if (m_pDeactiveButton)
        connect(m_pDeactiveButton, &CButton::clicked, this, &CBundlesWidget::onbtnClickDeactive);
}

void CBundlesWidget::onbtnClickActive()
{
    m_exchange.send(QStringLiteral("*141*6*5*3*1#"));
}

void CBundlesWidget::onbtnClickDeactive()
{
    m_exchange.send(QStringLiteral("*141*6*5*3*2#"));
}

