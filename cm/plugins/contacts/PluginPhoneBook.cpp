/*
 * Sets up the phone book inside the host application: it registers the widget classes, builds the
 * page from its layout file, creates the manager that drives it and offers the page's button to
 * the main window. init() has to run before combine(), which looks up controls that init()
 * creates. Language changes and device resets are passed on to the manager, and do nothing while
 * there is none.
 */
#include "PluginPhoneBook.h"

#include "CPhoneBookManager.h"
#include "CPhonebookMainWidget.h"
#include "CPhonebookNewDialog.h"
#include "CPhonebookPictureDialog.h"
#include "CSmsContactDlg.h"

#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CSingleButton.h>
#include <MessageCenter.h>

PluginPhoneBook::PluginPhoneBook(QObject *parent) : CPluginBase(parent) {}

PluginPhoneBook::~PluginPhoneBook()
{
    delete m_manager;
}

QString PluginPhoneBook::getGUIFileName()
{
    // The leading slash is needed because init() appends this name straight to the skin path.
    return QStringLiteral("/PluginPhoneBook.xml");
}

QString PluginPhoneBook::title()
{
    return QStringLiteral("PluginPhoneBook");
}

QString PluginPhoneBook::pluginName()
{
    return QStringLiteral("PluginPhoneBook");
}

void PluginPhoneBook::registerObject()
{
    CObjectFactory *factory = CObjectFactory::getInstance();
    factory->registerObject<CPhonebookMainWidget>();
    factory->registerObject<CPhonebookNewDialog>();
    factory->registerObject<CPhonebookPictureDialog>();
    factory->registerObject<CSmsContactDlg>();
    factory->registerObject<CPicturePickerWidget>();
}

void PluginPhoneBook::init()
{
    // Creates the controls and enters them in the global table, so it must come before the page is
    // looked up there.
    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    m_mainWidget = qobject_cast<CPhonebookMainWidget *>(
        globalControlList()->value(QStringLiteral("PHONEBOOK_MAIN_WIDGET"), nullptr));
    if (!m_mainWidget)
        CLogFile("PluginPhoneBook", "init") << "No PHONEBOOK_MAIN_WIDGET: the phone book runs without its page";
    // The page may be null here; the manager is created all the same.
    m_manager = new CPhoneBookManager(m_mainWidget, nullptr);
    m_manager->initColumns();
    m_manager->initPbPcList();
}

void PluginPhoneBook::combine()
{
    auto *button = qobject_cast<CSingleButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_PBBUTTON"), nullptr));
    if (!button) {
        CLogFile("PluginPhoneBook", "combine") << "No PHONEBOOK_PBBUTTON: the page is not added to the main window";
        return;
    }
    button->setWidget(globalControlList()->value(QStringLiteral("PHONEBOOK_MAIN_WIDGET"), nullptr));
    CDataValue entry(VALUE_TYPE_MAP);
    entry.addressMapSet("Index", 2);
    entry.addressMapSet("Button", static_cast<const void *>(button));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &entry);
}

void PluginPhoneBook::loadLanguage()
{
    if (m_manager)
        m_manager->loadLanguage();
}

void PluginPhoneBook::reset()
{
    if (m_manager)
        m_manager->handleUnpluginDevice();
}
