/*
 * Builds the SMS settings page from its XML layout and offers it, with its button, to the main
 * window. The page class must be registered with the object factory before init() creates the
 * controls, and combine() finds both widgets in the global control list that init() filled. An
 * unplugged device reaches the page through reset().
 */
#include "PluginSmsSetting.h"

#include "CSmsSettingDlg.h"

#include <CChildButton.h>
#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <MessageCenter.h>

PluginSmsSetting::PluginSmsSetting() = default;

void PluginSmsSetting::init()
{
    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    m_page = qobject_cast<CSmsSettingDlg *>(globalControlList()->value(QStringLiteral("SMS_SETTING_MAIN_WIDGET")));
}

QString PluginSmsSetting::getGUIFileName()
{
    return QStringLiteral("/SmsSetting.xml");
}

void PluginSmsSetting::reset()
{
    if (m_page)
        m_page->handleModemUnplugin();
}

QString PluginSmsSetting::title()
{
    return QStringLiteral("PluginSmsSetting");
}

QString PluginSmsSetting::pluginName()
{
    return QStringLiteral("PluginSmsSetting");
}

void PluginSmsSetting::combine()
{
    CDataValue pages(VALUE_TYPE_MAP);
    QWidget *button = globalControlList()->value(QStringLiteral("SETTING_SMS_GROUP_CHILD_BUTTON"));
    // The receiver has to cast each address back to the type stored here: CChildButton for the
    // button, QWidget for the page.
    pages.addressMapSet("Button", static_cast<const void *>(qobject_cast<CChildButton *>(button)));
    pages.addressMapSet("Page", static_cast<const void *>(globalControlList()->value(QStringLiteral("SMS_SETTING_MAIN_WIDGET"))));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET", &pages);
}

void PluginSmsSetting::registerObject()
{
    CObjectFactory::getInstance()->registerObject<CSmsSettingDlg>();
}
