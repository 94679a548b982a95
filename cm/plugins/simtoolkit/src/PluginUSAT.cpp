/*
 * Joins the toolkit page to the main application: registerObject makes the two widget classes
 * known to the object factory, init creates the controls from the skin's XML file, and combine
 * ties the page to its button and announces the button to the main plugin. combine looks its
 * controls up in m_ctrlList, which init hands to createControl, so init has to run first.
 */
#include "PluginUSAT.h"

#include "CUSATMainWidget.h"
#include "CUSatKeyBoardWidget.h"

#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CSingleButton.h>
#include <MessageCenter.h>

PluginUSAT::PluginUSAT()
{
    m_strTitle = title();
}

QString PluginUSAT::getGUIFileName()
{
    return QStringLiteral("/PluginUSAT.xml");
}

QString PluginUSAT::title()
{
    return QStringLiteral("PlugiUSAT");
}

QString PluginUSAT::pluginName()
{
    return QStringLiteral("PluginUSAT");
}

void PluginUSAT::registerObject()
{
    CObjectFactory *factory = CObjectFactory::getInstance();
    factory->registerObject<CUSATMainWidget>();
    factory->registerObject<CUSatKeyBoardWidget>();
}

void PluginUSAT::init()
{
    const QString path = CMainAppGlobal::getSkinPath() + getGUIFileName();
    createControl(&m_dvGUI, path, globalControlList(), &m_ctrlList);
    CLogFile("pluginusat", "init") << path;
    m_pWidget = globalControlList()->value(QStringLiteral("PLUGINUSAT_MAIN"));
}

void PluginUSAT::combine()
{
    auto *button = qobject_cast<CSingleButton *>(m_ctrlList.value(QStringLiteral("PLUGINUSAT_BUTTON")));
    QWidget *page = m_ctrlList.value(QStringLiteral("PLUGINUSAT_MAIN"));
    // Without this button in the skin the page is not announced to the main plugin at all.
    if (!button)
        return;
    button->setWidget(page);
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("Index", CDataValue(2));
    data.addressMapSet("Button", static_cast<const void *>(button));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &data);
    // Hidden until the SIM's menu arrives.
    button->hide();
}
