/*
 * Binds five button and body pairs, looked up by ID, and switches between them. Every switch,
 * including those made from code, goes through a button's click() into onbtnSelectPanel(), so the
 * shown body can refuse however the request came. A refused request is parked in m_pPendingButton,
 * and changePage() clicks it again. init() has to run before pages are added, because it fills the
 * pointer arrays and gives the bodies the text ID that page titles are built from.
 */
#include "CMainPanel.h"

#include "CPanelBody.h"
#include "CPanelButton.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <MessageCenter.h>

#include <QtWidgets/QButtonGroup>

namespace {
// Entry i here and entry i in kBodyIds form one panel, and kDevicePanel and kSetupPanel are
// positions in both tables, so a reorder has to change all of them together.
const char *const kButtonIds[CMainPanel::kPanelCount] = {
    "PLUGINMAIN_MAIN_MAINPANEL_BUTTONUSAGE", "PLUGINMAIN_MAIN_MAINPANEL_BUTTONSELFSERVICE",
    "PLUGINMAIN_MAIN_MAINPANEL_BUTTONDEVICE", "PLUGINMAIN_MAIN_MAINPANEL_BUTTONSETUP",
    "PLUGINMAIN_MAIN_MAINPANEL_BUTTONHELP"};
const char *const kBodyIds[CMainPanel::kPanelCount] = {
    "PLUGINMAIN_MAIN_MAINPANEL_BODYUSAGE", "PLUGINMAIN_MAIN_MAINPANEL_BODYSELFSERVICE",
    "PLUGINMAIN_MAIN_MAINPANEL_BODYDEVICE", "PLUGINMAIN_MAIN_MAINPANEL_BODYSETUP",
    "PLUGINMAIN_MAIN_MAINPANEL_BODYHELP"};
const int kDevicePanel = 2;
const int kSetupPanel = 3;

bool validIndex(int index)
{
    return index >= 0 && index < CMainPanel::kPanelCount;
}
} // namespace

CMainPanel::CMainPanel(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent), m_pButtonGroup(new QButtonGroup(this))
{
    m_pButtonGroup->setExclusive(true);
}

CMainPanel::~CMainPanel() = default;

void CMainPanel::init()
{
    MessageCenter::defaultCenter()->registerModuleServiceMessage("MODULE_MESSAGE_TAB_CHANGEPAGE", "changePage",
                                                                 this);
    QHash<QString, QWidget *> *table = globalControlList();
    for (int i = 0; i < kPanelCount; ++i)
        m_pButtons[i] = qobject_cast<CButton *>(table->value(QString::fromLatin1(kButtonIds[i])));
    for (int i = 0; i < kPanelCount; ++i)
        m_pBodies[i] = qobject_cast<CWidget *>(table->value(QString::fromLatin1(kBodyIds[i])));
    for (int i = 0; i < kPanelCount; ++i) {
        // A pair with a missing half is never connected or grouped, so clicking its lone button
        // switches nothing.
        if (!m_pButtons[i] || !m_pBodies[i])
            continue;
        connect(m_pButtons[i].data(), &QAbstractButton::clicked, this, &CMainPanel::onbtnSelectPanel);
        m_pButtonGroup->addButton(m_pButtons[i]);
        CPanelBody *body = qobject_cast<CPanelBody *>(m_pBodies[i].data());
        CPanelButton *button = qobject_cast<CPanelButton *>(m_pButtons[i].data());
        if (body)
            body->setPanelTextID(button ? button->panelNameID() : QString());
    }
    if (m_pButtons[0] && m_pBodies[0])
        m_pButtons[0]->click();
}

CButton *CMainPanel::panelButton(int index) const
{
    return validIndex(index) ? m_pButtons[index].data() : nullptr;
}

QWidget *CMainPanel::panelBody(int index) const
{
    return validIndex(index) ? m_pBodies[index].data() : nullptr;
}

int CMainPanel::currentIndex() const
{
    for (int i = 0; i < kPanelCount; ++i) {
        // Without the null test, an empty slot would equal a null m_pSelectedButton and be
        // reported as the current panel.
        if (m_pSelectedButton && m_pButtons[i] == m_pSelectedButton)
            return i;
    }
    return -1;
}

void CMainPanel::onbtnSelectPanel()
{
    CButton *sender = qobject_cast<CButton *>(this->sender());
    int chosen = -1;
    for (int i = 0; i < kPanelCount; ++i) {
        if (m_pButtons[i] && m_pButtons[i] == sender)
            chosen = i;
    }
    // Only the bound panels take part; an unbound one (no body) never shows.
    if (chosen < 0 || !m_pBodies[chosen])
        return;
    for (int i = 0; i < kPanelCount; ++i) {
        CWidget *body = m_pBodies[i];
        // isHidden() stays false for a shown body while the window around it is hidden, so that
        // body is still asked before it is left.
        if (!body || body->isHidden() || m_pButtons[i] == sender)
            continue;
        body->hideOperation();
        if (!body->isHideSuccess()) {
            m_pPendingButton = sender;
            // The click has already moved the exclusive check mark; this moves it back.
            // setChecked() emits no clicked(), so the slot is not entered again.
            if (m_pButtons[i])
                m_pButtons[i]->setChecked(true);
            return;
        }
        body->hide();
    }

    CWidget *body = m_pBodies[chosen];
    // Runs before the body is shown, and also when the chosen panel is already in front: clicking
    // it again returns to its default page.
    if (CPanelBody *panelBody = qobject_cast<CPanelBody *>(body))
        panelBody->showDefaultPage();
    m_pPendingButton = nullptr;
    m_pSelectedButton = sender;
    sender->setChecked(true);
    body->show();

    // Folder tabs: the chosen one on top, its neighbours overlapping towards it.
    for (int i = 0; i < chosen; ++i) {
        if (m_pButtons[i])
            m_pButtons[i]->raise();
    }
    // With chosen = 2 the raises run 0, 1, 4, 3, 2: panel 2 ends on top, 1 lies above 0 and 3
    // above 4.
    for (int i = kPanelCount - 1; i >= chosen; --i) {
        if (m_pButtons[i])
            m_pButtons[i]->raise();
    }
}

void CMainPanel::addPage(int index, QWidget *entry)
{
    if (!validIndex(index))
        return;
    if (CPanelBody *body = qobject_cast<CPanelBody *>(m_pBodies[index].data())) {
        body->addPageButton(entry);
        body->showDefaultPage();
    }
    // Clicked whichever panel received the page, so a series of additions ends on the device panel
    // unless a page refuses to be left.
    if (m_pButtons[kDevicePanel])
        m_pButtons[kDevicePanel]->click();
}

void CMainPanel::addSpecifiedChildButton(CPageGroupItem *item, ZUL_PAGESELECT_STRUCT record)
{
    if (CPanelBody *body = qobject_cast<CPanelBody *>(m_pBodies[kSetupPanel].data()))
        body->addSpecifiedChildButton(item, record);
}

void CMainPanel::selectPage(int index, QString buttonName)
{
    if (!validIndex(index))
        return;
    // The panel goes first because its click runs showDefaultPage(), which could otherwise replace
    // the page chosen by name.
    if (m_pButtons[index])
        m_pButtons[index]->click();
    if (CPanelBody *body = qobject_cast<CPanelBody *>(m_pBodies[index].data()))
        body->selectPageByButtonName(buttonName);
}

CDataValue CMainPanel::changePage(CDataValue *data)
{
    if (!data)
        return CDataValue();
    // A waiting panel switch takes precedence; page switches waiting inside the bodies are
    // replayed only when there is none.
    if (m_pPendingButton) {
        m_pPendingButton->click();
        return CDataValue();
    }
    for (int i = 0; i < kPanelCount; ++i) {
        if (CPanelBody *body = qobject_cast<CPanelBody *>(m_pBodies[i].data()))
            body->changeToNextPage();
    }
    return CDataValue();
}
