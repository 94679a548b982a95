/*
 * Builds the main window from its XML description and hands the plug-in's own pages to it through
 * module messages. registerObject() makes the widget classes known, init() then creates the
 * controls and enters them in the global control list, and combine() looks them up there by id and
 * sends them on. That lookup is the only link between the steps, so the ids here must match the
 * description and the order must be kept.
 */
#include "PluginZULMain.h"

#include "CAboutWidget.h"
#include "CAutoConnectionWidget.h"
#include "CMainDialog.h"
#include "CMainPanel.h"
#include "COverviewWidget.h"
#include "CPanelBody.h"
#include "CPanelButton.h"
#include "CStartUpWidget.h"
#include "CStatusWidget.h"
#include "MainSettings.h"

#include <CChildButton.h>
#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CPageGroupItem.h>
#include <CSingleButton.h>
#include <CZULPageGroup.h>
#include <MessageCenter.h>
#include <OperatorWidgetClasses.h>

namespace {

// Gives null both when no control has this id and when the control is of another class.
template <class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

void addWidget(int index, QWidget *button)
{
    CDataValue data;
    data.addressMapSet("Index", index);
    // The widget travels as a bare address: the message neither keeps it alive nor tells its type.
    // It is converted to QWidget first, so the receiver should read it back as that.
    data.addressMapSet("Button", static_cast<const void *>(button));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &data);
}

void addSettingWidget(QWidget *button, QWidget *page)
{
    CDataValue data;
    data.addressMapSet("Button", static_cast<const void *>(button));
    data.addressMapSet("Page", static_cast<const void *>(page));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET",
                                                                 &data);
}

// A single button bound to its page, handed to a panel; nothing without the button.
void addSinglePage(int index, const char *buttonId, const char *pageId)
{
    CSingleButton *button = control<CSingleButton>(buttonId);
    if (!button)
        return;
    // A missing page does not stop this: the button is then given a null widget and still added.
    button->setWidget(control<QWidget>(pageId));
    addWidget(index, button);
}

} // namespace

PluginZULMain::PluginZULMain()
{
    m_bMainFrame = true;
    m_bChangeSkin = true;
}

PluginZULMain::~PluginZULMain() = default;

QString PluginZULMain::getGUIFileName()
{
    return QStringLiteral("/PluginMain.xml");
}

QString PluginZULMain::title()
{
    return QStringLiteral("PluginMain");
}

QString PluginZULMain::pluginName()
{
    return QStringLiteral("PluginMain");
}

void PluginZULMain::loadSkin(CDataValue *skin)
{
    if (!skin)
        return;
    // These two come before the icon check, so a skin without a tray icon still sets the page
    // group icons and the message box look.
    CZULPageGroup::initIcon(skin->mapGet("PageGroupParam"));
    CMMessageBox::loadMessageBoxSkin(*skin);
    const CDataValue &icon = skin->mapGet("SysTrayIcon");
    if (!icon.isString())
        return;
    // The window is found only after init() has created it; before that the icon is dropped.
    if (CMainDialog *dialog = control<CMainDialog>("PLUGINMAIN_MAIN"))
        dialog->setTrayIcon(icon.asQString());
}

void PluginZULMain::init()
{
    const QString path = CMainAppGlobal::getSkinPath() + getGUIFileName();
    CLogFile("shellpanel", __FUNCTION__) << "description " << path;
    createControl(&m_dvGUI, path, globalControlList(), &m_ctrlList);
    // Stays null if the description did not yield the main window.
    m_pWidget = control<QWidget>("PLUGINMAIN_MAIN");
}

void PluginZULMain::combine()
{
    // The index picks the panel, counted from 0: 3 is SETUP and 4 is HELP. Each of the two
    // receives two items here, while setting pages go by their own message without an index.
    addWidget(3, control<CPageGroupItem>("PLUGINMAIN_SETTINGGROUPITEM"));
    addSettingWidget(control<CChildButton>("PLUGINMAIN_STARTUPBUTTON"), control<QWidget>("PLUGINMAIN_STARTUPPAGE"));
    addSinglePage(3, "PLUGINMAIN_STATUSBUTTON", "PLUGINMAIN_STATUSPAGE");
    addSinglePage(4, "PLUGINMAIN_ABOUTBUTTON", "PLUGINMAIN_ABOUTPAGE");
    addSinglePage(4, "PLUGINMAIN_OVERVIEWBUTTON", "PLUGINMAIN_OVERVIEWPAGE");
    // The same test makes CStartUpWidget hide its dial-up box, so the user is offered either that
    // option or this page, not both.
    if (MainSettings::offersEcmAutoConnect()) {
        addSettingWidget(control<CChildButton>("AUTO_CONNECTION_BUTTON"),
                         control<QWidget>("PLUGINMAIN_AUTO_CONNECTION_PAGE"));
    }
}

void PluginZULMain::registerObject()
{
    registerOperatorWidgetClasses();
    // A widget class added to the description also needs a line here, or the factory cannot create
    // it by name.
    CObjectFactory *factory = CObjectFactory::getInstance();
    factory->registerObject<CMainDialog>();
    factory->registerObject<CMainPanel>();
    factory->registerObject<CPanelButton>();
    factory->registerObject<CPanelBody>();
    factory->registerObject<CStartUpWidget>();
    factory->registerObject<CStatusWidget>();
    factory->registerObject<CAboutWidget>();
    factory->registerObject<COverviewWidget>();
    factory->registerObject<CAutoConnectionWidget>();
}
