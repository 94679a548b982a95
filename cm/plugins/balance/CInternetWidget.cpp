/*
 * Switches between the five sub-pages of a wizard by a message instead of direct calls. A page
 * calls selectInternetPage(), which sends a page number and a title id through the message centre
 * to showSelectWidget(), where the old page is hidden and the new one shown. The start page uses
 * the same route to turn its radio buttons into a page number. Page numbers are positions in
 * kPageIds, so that table and the numbers passed by callers must change together.
 */
#include "CInternetWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CRadioButton.h>
#include <MessageCenter.h>

#include <QtWidgets/QButtonGroup>

namespace {

const char kSelectPage[] = "MODULE_MESSAGE_BALANCEPLUGIN_SELECTINTERNETPAGE";
const char kStartTitle[] = "IDS_SELFSERVICE_INTERNETSTART_STATIC_PURCHASEBUNDLS_TITLE";
const char kBundleTitle[] = "IDS_SELFSERVICE_INTERNETSTART_STATIC_PURCHASEINTERNETBUNDLS_TITLE";
const char kAdvisorTitle[] = "IDS_SELFSERVICE_INTERNETFURTHER_STATIC_WIZARD_TITLE";

// The position is the page number used in messages: 0 is the start page and 4 the one reached by
// asking for advice.
const char *const kPageIds[CInternetWidget::kPages] = {
    "PLUGINBALANCE_INTERNETSTART_PAGE",    "PLUGINBALANCE_INTERNETVOLUME_PAGE",
    "PLUGINBALANCE_INTERNETDURATION_PAGE", "PLUGINBALANCE_INTERNETUNCAPPED_PAGE",
    "PLUGINBALANCE_INTERNETFURTHER_PAGE",
};

// A radio that was not found counts as not checked.
bool checked(const CRadioButton *radio)
{
    return radio && radio->isChecked();
}

} // namespace

void selectInternetPage(int page, const char *titleId)
{
    CDataValue select;
    select.mapSet("Page", CDataValue(page));
    select.mapSet("TitleID", CDataValue(titleId));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(kSelectPage, &select);
}

void showInternetStart()
{
    selectInternetPage(0, kStartTitle);
}

CInternetWidget::CInternetWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setFunctionTitleID(QString::fromLatin1(kStartTitle));
}

void CInternetWidget::init()
{
    CZULWidget::init();
    // Registered by name, so renaming the slot showSelectWidget without changing this string
    // breaks the page switch.
    MessageCenter::defaultCenter()->registerModuleServiceMessage(kSelectPage, "showSelectWidget", this);
    for (int i = 0; i < kPages; ++i)
        m_pPage[i] = findControl<CWidget>(kPageIds[i]);
    // The other sub-pages are described hidden.
    if (m_pPage[0])
        m_pPage[0]->setVisible(true);
    connect(this, &CWidget::onHide, this, &CInternetWidget::onCancelSend);
}

void CInternetWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
}

// Handles the page message. Without data nothing changes, and a number outside 0 to kPages - 1
// leaves the shown page alone.
CDataValue CInternetWidget::showSelectWidget(CDataValue *data)
{
    if (!data)
        return CDataValue();
    const int selected = data->mapGet("Page").asInt();
    setFunctionTitleID(data->mapGet("TitleID").asQString());
    if (selected < 0 || selected >= kPages)
        return CDataValue();
    for (int i = 0; i < kPages; ++i) {
        // isHidden() tells whether the page itself was hidden, not whether it is on screen, so the
        // current page is still found while the whole wizard is out of view. Going from page 1 to
        // page 2 calls hideOperation() on page 1 only.
        if (i == selected || !m_pPage[i] || m_pPage[i]->isHidden())
            continue;
        m_pPage[i]->setVisible(false);
        m_pPage[i]->hideOperation();
    }
    // The old page has been left by now, so its hideOperation() runs before this showOperation().
    // Selecting the page already shown runs showOperation() again.
    if (m_pPage[selected]) {
        m_pPage[selected]->setVisible(true);
        m_pPage[selected]->showOperation();
    }
    return CDataValue();
}

// Leaves the visibility of the sub-pages untouched, so the wizard comes back on the sub-page it
// was left on.
void CInternetWidget::onCancelSend()
{
    for (const QPointer<CWidget> &page : m_pPage)
        if (page)
            page->hideOperation();
}

CInternetStartWidget::CInternetStartWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
    , m_pKindGroup(new QButtonGroup(this))
    , m_pAnswerGroup(new QButtonGroup(this))
{
}

void CInternetStartWidget::init()
{
    CWidget::init();
    m_pVolumeRadio = findControl<CRadioButton>("PLUGINBALANCE_INTERNETSTART_VOLUMERADIO");
    m_pDurationRadio = findControl<CRadioButton>("PLUGINBALANCE_INTERNETSTART_DURATIONRADIO");
    m_pUncappedRadio = findControl<CRadioButton>("PLUGINBALANCE_INTERNETSTART_UNCAPPEDRADIO");
    m_pVolumeButton = findControl<CButton>("PLUGINBALANCE_INTERNETSTART_VOLUMEBUTTON");
    m_pDurationButton = findControl<CButton>("PLUGINBALANCE_INTERNETSTART_DURATIONBUTTON");
    m_pUncappedButton = findControl<CButton>("PLUGINBALANCE_INTERNETSTART_UNCAPPEDBUTTON");
    m_pYesRadio = findControl<CRadioButton>("PLUGINBALANCE_INTERNETSTART_YESRADIO");
    m_pNoRadio = findControl<CRadioButton>("PLUGINBALANCE_INTERNETSTART_NORADIO");
    m_pNextButton = findControl<CButton>("PLUGINBALANCE_INTERNETSTART_NEXTBUTTON");

    // Two groups keep the two questions apart: radio buttons exclude each other within their
    // group, so answering yes or no does not clear the chosen kind.
    for (CRadioButton *kind : {m_pVolumeRadio.data(), m_pDurationRadio.data(), m_pUncappedRadio.data()})
        if (kind)
            m_pKindGroup->addButton(kind);
    for (CRadioButton *answer : {m_pYesRadio.data(), m_pNoRadio.data()})
        if (answer)
            m_pAnswerGroup->addButton(answer);
    if (m_pVolumeRadio)
        m_pVolumeRadio->setChecked(true);
    if (m_pYesRadio)
        m_pYesRadio->setChecked(true);
    if (m_pNextButton)
        connect(m_pNextButton, &CButton::clicked, this, &CInternetStartWidget::onbtnClickNext);
}

// With yes and the uncapped radio checked this selects page 3; with no checked it selects page 4
// whatever the kind. If no radio is checked the start page stays.
void CInternetStartWidget::onbtnClickNext()
{
    // Asking for advice wins over the bundle kind.
    if (checked(m_pNoRadio))
        selectInternetPage(4, kAdvisorTitle);
    else if (checked(m_pVolumeRadio))
        selectInternetPage(1, kBundleTitle);
    else if (checked(m_pDurationRadio))
        selectInternetPage(2, kBundleTitle);
    else if (checked(m_pUncappedRadio))
        selectInternetPage(3, kBundleTitle);
}
