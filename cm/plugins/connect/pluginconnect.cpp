/*
 * Ties the connection manager and the profile page to the application's plug-in calls. init has to
 * run before combine, because it creates the manager and finds the page that combine hands on. The
 * later calls for language, reset and close go to the manager and do nothing to it when there is
 * none.
 */
#include "pluginconnect.h"

#include "connectmanager.h"
#include "profileadvanced.h"
#include "profilewidget.h"

#include <CChildButton.h>
#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <MessageCenter.h>

CPluginConnect::CPluginConnect() = default;

CPluginConnect::~CPluginConnect()
{
    // This runs before the members and the base class are torn down.
    delete m_pConnectManager;
}

QString CPluginConnect::pluginName()
{
    return QStringLiteral("PluginConnect");
}

QString CPluginConnect::title()
{
    return QStringLiteral("PluginConnect");
}

QString CPluginConnect::getGUIFileName()
{
    return QStringLiteral("/PluginProfile.xml");
}

void CPluginConnect::registerObject()
{
    CObjectFactory::getInstance()->registerObject<CProfileAdvanced>();
    CObjectFactory::getInstance()->registerObject<CProfileWidget>();
}

void CPluginConnect::init()
{
    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    // A repeated init keeps the manager it already has.
    if (!m_pConnectManager)
        m_pConnectManager = new CConnectManager(this);
    // Looked up after createControl, which is given the control list. The result is null if the
    // entry is not a CProfileWidget.
    m_pProfileWidget = qobject_cast<CProfileWidget *>(globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_WIDGET")));
}

void CPluginConnect::combine()
{
    if (m_pConnectManager)
        m_pConnectManager->initConnectUI();
    auto *button = qobject_cast<CChildButton *>(globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_MENU_BUTTON")));
    CDataValue entries(VALUE_TYPE_MAP);
    // The message carries bare addresses, and either can be null when its control was not found.
    entries.addressMapSet("Button", static_cast<const void *>(button));
    entries.addressMapSet("Page", static_cast<const void *>(m_pProfileWidget.data()));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET", &entries);
}

void CPluginConnect::loadLanguage()
{
    if (m_pConnectManager)
        m_pConnectManager->setSysTrayTips();
}

void CPluginConnect::reset()
{
    if (m_pConnectManager) {
        CLogFile("pluginconnect", "reset") << "Device is removed or system is sleep, reset connect Module!";
        m_pConnectManager->enableConnect(false);
        m_pConnectManager->resetFun();
    }
    // The page is told separately, so it is reset even without a manager.
    if (m_pProfileWidget)
        m_pProfileWidget->handleModemUnplugin();
}

void CPluginConnect::closeApp()
{
    if (!m_pConnectManager)
        return;
    CLogFile("pluginconnect", "closeApp") << "Quit Helmdeck!";
    // Only state 2 has a running connection whose record must be written before quitting.
    if (m_pConnectManager->getConnectState() == 2) {
        CLogFile("pluginconnect", "closeApp") << "Record current connect log before close app when connected!";
        m_pConnectManager->refConnectLogWhenClose();
    }
}
