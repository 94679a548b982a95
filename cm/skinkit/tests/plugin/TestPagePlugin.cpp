/*
 * Plays a page plug-in for host tests. Each recorded call lands in one list, in order, and on
 * standard output; beyond that, init() builds the page from the GUI file, registerObject() adds
 * two control classes to the factory, and deviceReset() goes on to the base class.
 */
#include "TestPagePlugin.h"
#include "CTestPageWidget.h"
#include "CTestText.h"

#include <CCreateObject.h>
#include <CObjectFactory.h>
#include <cstdio>

TestPagePlugin::TestPagePlugin() : m_strSkinFolder(QStringLiteral("Skin/default"))
{
    m_bMainFrame = true;
    m_bChangeSkin = true;
}

void TestPagePlugin::record(const QString &call)
{
    m_calls.append(call);
    std::printf("testpage: %s\n", qPrintable(call));
    // Flushed at once, so a reader at the other end of a pipe sees the line without delay.
    std::fflush(stdout);
}

void TestPagePlugin::init()
{
    record(QStringLiteral("init"));
    // Folder and file name are simply joined: Skin/default and /TestPage.xml give
    // Skin/default/TestPage.xml. A call to setSkinFolder() has to come before this to have an
    // effect.
    createControl(&m_dvGUI, m_strSkinFolder + getGUIFileName(), globalControlList(), &m_ctrlList);
    m_pWidget = m_ctrlList.value(QStringLiteral("TESTPAGE_MAIN"));
}

void TestPagePlugin::loadLanguage() { record(QStringLiteral("loadLanguage")); }
// Not recorded, unlike the calls around it; init() uses it itself.
QString TestPagePlugin::getGUIFileName() { return QStringLiteral("/TestPage.xml"); }
void TestPagePlugin::reset() { record(QStringLiteral("reset")); }

void TestPagePlugin::deviceReset()
{
    record(QStringLiteral("deviceReset"));
    CPluginBase::deviceReset();
}

QString TestPagePlugin::title()
{
    record(QStringLiteral("title"));
    return QStringLiteral("Test page");
}

QString TestPagePlugin::pluginName()
{
    record(QStringLiteral("pluginName"));
    return QStringLiteral("TestPage");
}

void TestPagePlugin::combine() { record(QStringLiteral("combine")); }

void TestPagePlugin::registerObject()
{
    record(QStringLiteral("registerObject"));
    CObjectFactory::getInstance()->registerObject<CTestPageWidget>();
    CObjectFactory::getInstance()->registerObject<CTestText>();
}

void TestPagePlugin::loadSkin(CDataValue *skin)
{
    record(skin && !skin->isNull() ? QStringLiteral("loadSkin") : QStringLiteral("loadSkin(null)"));
}

void TestPagePlugin::closeApp() { record(QStringLiteral("closeApp")); }
