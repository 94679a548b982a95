/*
 * Turns the checked volume and period into one purchase request: init() makes each radio's group
 * id its volume index, and onbtnClickPurchase() reads that id back and passes the resulting code
 * to the exchange.
 */
#include "CInternetVolumeWidget.h"

#include <CButton.h>
#include <CRadioButton.h>

#include <QtWidgets/QButtonGroup>

CInternetVolumeWidget::CInternetVolumeWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CInternetBundlePage("SelfService_InternetVolume", strID, pdvModule, parent)
    , m_pVolumeGroup(new QButtonGroup(this))
{
}

void CInternetVolumeWidget::init()
{
    CInternetBundlePage::init();
    static const char *const kVolumeIds[kVolumes] = {
        "PLUGINBALANCE_INTERNETVOLUME_10MB_RADIO",  "PLUGINBALANCE_INTERNETVOLUME_75MB_RADIO",
        "PLUGINBALANCE_INTERNETVOLUME_300MB_RADIO", "PLUGINBALANCE_INTERNETVOLUME_500MB_RADIO",
        "PLUGINBALANCE_INTERNETVOLUME_1GB_RADIO",   "PLUGINBALANCE_INTERNETVOLUME_2GB_RADIO",
    };
    for (int i = 0; i < kVolumes; ++i) {
        // The loop index becomes the button id, so the order of the names decides which volume is
        // bought: the 75MB radio is entry 1 and gets id 1. A radio that is not found leaves a null
        // entry and its id unused.
        m_pVolumeRadio[i] = findControl<CRadioButton>(kVolumeIds[i]);
        if (m_pVolumeRadio[i])
            m_pVolumeGroup->addButton(m_pVolumeRadio[i], i);
    }
    m_pBackButton = findControl<CButton>("PLUGINBALANCE_INTERNETVOLUME_BACK_BUTTON");
    m_pPurchaseButton = findControl<CButton>("PLUGINBALANCE_INTERNETVOLUME_PURCHASE_BUTTON");
    m_terms.find("PLUGINBALANCE_INTERNETVOLUME_READ_CHECK", "PLUGINBALANCE_INTERNETVOLUME_READLINK_LABEL",
                 "PLUGINBALANCE_INTERNETVOLUME_WARNING_LABEL");

    if (m_pVolumeRadio[0])
        m_pVolumeRadio[0]->setChecked(true);
    m_period.find("PLUGINBALANCE_INTERNETVOLUME_ONCEOFF_RADIO", "PLUGINBALANCE_INTERNETVOLUME_RECURRING_RADIO");
    connectControls(m_pBackButton, m_pPurchaseButton);
}

void CInternetVolumeWidget::onbtnClickPurchase()
{
    if (!mayPurchase())
        return;
    const int volume = m_pVolumeGroup->checkedId();
    const bool onceOff = m_period.onceOff();
    // checkedId() is -1 when no volume is checked, and nothing is sent then or without a period.
    // Past this test a false onceOff can only mean recurring, so that one flag is enough for
    // volumeCode().
    if (volume < 0 || (!onceOff && !m_period.recurring()))
        return;
    m_exchange.send(volumeCode(volume, onceOff));
}
