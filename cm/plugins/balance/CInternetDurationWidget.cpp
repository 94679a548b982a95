/*
 * Sells a single bundle from a wizard page, where the chosen period selects one of two fixed USSD
 * codes. The two concrete pages share their behaviour and differ in the constant table each passes
 * to the base. init finds the controls by the names in that table, and a click on Purchase goes
 * through mayPurchase and the period choice to the exchange.
 */
#include "CInternetDurationWidget.h"

#include <CButton.h>
#include <CRadioButton.h>

#include <QtWidgets/QButtonGroup>

namespace {

// Entries are matched to the fields of Ids by position. Swapping the two codes would still
// compile, but would buy the other period.
const CInternetPeriodWidget::Ids kDurationIds = {
    "SelfService_InternetDuration",
    "*141*6*3*2#",
    "*141*6*3*1#",
    "PLUGINBALANCE_INTERNETDURATION_ZUL90M_RADIO",
    "PLUGINBALANCE_INTERNETDURATION_ONCEOFF_RADIO",
    "PLUGINBALANCE_INTERNETDURATION_RECURRING_RADIO",
    "PLUGINBALANCE_INTERNETDURATION_BACK_BUTTON",
    "PLUGINBALANCE_INTERNETDURATION_PURCHASE_BUTTON",
    "PLUGINBALANCE_INTERNETDURATION_READ_CHECK",
    "PLUGINBALANCE_INTERNETDURATION_READLINK_LABEL",
    "PLUGINBALANCE_INTERNETDURATION_WARNING_LABEL",
};

// The uncapped page's controls carry the "PLUNINBALANCE_" prefix in the GUI description, all but
// its warning label.
const CInternetPeriodWidget::Ids kUncappedIds = {
    "SelfService_InternetUncapped",
    "*141*6*4*2#",
    "*141*6*4*1#",
    "PLUNINBALANCE_INTERNETUNCAPPED_ZUL90M_RADIO",
    "PLUNINBALANCE_INTERNETUNCAPPED_ONCEOFF_RADIO",
    "PLUNINBALANCE_INTERNETUNCAPPED_RECURRING_RADIO",
    "PLUNINBALANCE_INTERNETUNCAPPED_BACK_BUTTON",
    "PLUNINBALANCE_INTERNETUNCAPPED_PURCHASE_BUTTON",
    "PLUNINBALANCE_INTERNETUNCAPPED_READ_CHECK",
    "PLUNINBALANCE_INTERNETUNCAPPED_READLINK_LABEL",
    "PLUGINBALANCE_INTERNETUNCAPPED_WARNING_LABEL",
};

} // namespace

// m_ids is a reference, so the table must outlive the page. The constants above do; a temporary
// would leave it dangling.
CInternetPeriodWidget::CInternetPeriodWidget(const Ids &ids, QString strID, CDataValue *pdvModule, QWidget *parent)
    : CInternetBundlePage(ids.owner, strID, pdvModule, parent)
    , m_ids(ids)
    , m_pBundleGroup(new QButtonGroup(this))
{
}

void CInternetPeriodWidget::init()
{
    CInternetBundlePage::init();
    m_pBundleRadio = findControl<CRadioButton>(m_ids.bundleRadio);
    m_pBackButton = findControl<CButton>(m_ids.backButton);
    m_pPurchaseButton = findControl<CButton>(m_ids.purchaseButton);
    m_terms.find(m_ids.readCheck, m_ids.readLink, m_ids.warning);

    if (m_pBundleRadio) {
        m_pBundleGroup->addButton(m_pBundleRadio);
        m_pBundleRadio->setChecked(true);
    }
    m_period.find(m_ids.onceOffRadio, m_ids.recurringRadio);
    // Comes last because it hands the purchase button to the exchange and lays out the terms line,
    // so both must have been found by now.
    connectControls(m_pBackButton, m_pPurchaseButton);
}

void CInternetPeriodWidget::onbtnClickPurchase()
{
    if (!mayPurchase())
        return;
    // With neither period chosen, no code is sent.
    if (m_period.onceOff())
        m_exchange.send(QString::fromLatin1(m_ids.onceOffCode));
    else if (m_period.recurring())
        m_exchange.send(QString::fromLatin1(m_ids.recurringCode));
}

CInternetDurationWidget::CInternetDurationWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CInternetPeriodWidget(kDurationIds, strID, pdvModule, parent)
{
}

// Without a parent, Qt does not delete the page along with another widget, so the caller owns it
// until it is given one.
CInternetDurationWidget::CInternetDurationWidget(QString strID, CDataValue *pdvModule)
    : CInternetDurationWidget(strID, pdvModule, nullptr)
{
}

CInternetUncappedWidget::CInternetUncappedWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CInternetPeriodWidget(kUncappedIds, strID, pdvModule, parent)
{
}

CInternetUncappedWidget::CInternetUncappedWidget(QString strID, CDataValue *pdvModule)
    : CInternetUncappedWidget(strID, pdvModule, nullptr)
{
}
