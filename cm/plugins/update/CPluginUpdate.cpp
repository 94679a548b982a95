/*
 * Registers the update page's class with the object factory, builds the controls from the
 * plug-in's XML and announces the page's menu button to the main window. init looks the page up in
 * the global control list and keeps it in m_page, which reset and combine use, so init has to come
 * before them.
 */
#include "CPluginUpdate.h"

#include "CUpdateWidget.h"

#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CSingleButton.h>
#include <MessageCenter.h>

CPluginUpdate::CPluginUpdate() = default;

void CPluginUpdate::init()
{
    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    m_page = qobject_cast<CUpdateWidget *>(globalControlList()->value(QStringLiteral("PLUGINUPDATE_UPDATES_WIDGET")));
}

QString CPluginUpdate::getGUIFileName()
{
    return QStringLiteral("/PluginUpdate.xml");
}

void CPluginUpdate::reset()
{
    // Null when the lookup or the cast in init gave nothing, and again once the page is destroyed.
    if (m_page)
        m_page->resetUpdate();
}

QString CPluginUpdate::title()
{
    return QStringLiteral("PluginUpdate");
}

QString CPluginUpdate::pluginName()
{
    return QStringLiteral("PluginUpdate");
}

void CPluginUpdate::combine()
{
    CSingleButton *button =
        qobject_cast<CSingleButton *>(globalControlList()->value(QStringLiteral("PLUGINUPDATE_UPDATES_MENU_BTN")));
    // Without its button the page is not announced, so the main window gets no entry.
    if (!button) {
        CLogFile("cpluginupdate", __FUNCTION__) << "no page button";
        return;
    }
    button->setWidget(m_page);
    CDataValue entry(VALUE_TYPE_MAP);
    entry.addressMapSet("Index", 3);
    entry.addressMapSet("Button", static_cast<const void *>(button));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &entry);
}

void CPluginUpdate::registerObject()
{
    CObjectFactory::getInstance()->registerObject<CUpdateWidget>();
}
