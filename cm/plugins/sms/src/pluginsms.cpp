/*
 * Joins the SMS page to the host in separate steps. registerObject makes the widget classes known
 * to the object factory, init builds the controls into the global control list, and combine looks
 * them up there by id, so init has to run first. combine also sets the page pointer that reset
 * relies on.
 */
#include "pluginsms.h"

#include "csmsmainwidget.h"
#include "smseditdlg.h"
#include "smsmessages.h"
#include "smsprogressbardlg.h"

#include <CChildButton.h>
#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CPageGroupItem.h>
#include <MessageCenter.h>

PluginSms::PluginSms(QObject *parent) : CPluginBase(parent) {}

QString PluginSms::getGUIFileName()
{
    return QStringLiteral("/SmsMain.xml");
}

QString PluginSms::title()
{
    return QStringLiteral("PluginSms");
}

QString PluginSms::pluginName()
{
    return QStringLiteral("PluginSms");
}

void PluginSms::registerObject()
{
    CObjectFactory::getInstance()->registerObject<CSmsMainWidget>();
    CObjectFactory::getInstance()->registerObject<SmsProgressBarDlg>();
    CObjectFactory::getInstance()->registerObject<SmsEditDlg>();
}

void PluginSms::init()
{
    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
}

void PluginSms::combine()
{
    QHash<QString, QWidget *> *controls = globalControlList();
    auto *entry = qobject_cast<CPageGroupItem *>(controls->value(QStringLiteral("DEVICE_SMS_GROUPITEM")));
    // Stays null when the id is missing or names a control of another type.
    m_pPage = qobject_cast<CSmsMainWidget *>(controls->value(QStringLiteral("SMS_MAIN_WIDGET")));
    if (entry) {
        for (const char *id : {"SMS_GROUP_CHILD_BUTTON_INBOX", "SMS_GROUP_CHILD_BUTTON_SENT",
                               "SMS_GROUP_CHILD_BUTTON_DRAFT", "SMS_GROUP_CHILD_BUTTON_IMPORTANT",
                               "SMS_GROUP_CHILD_BUTTON_DELETED", "SMS_GROUP_CHILD_BUTTON_REPORTS"}) {
            // The six buttons share one page; a button not found still adds its record, with a
            // null pChildButton.
            ZUL_PAGESELECT_STRUCT record;
            record.pChildButton = qobject_cast<CChildButton *>(controls->value(QString::fromLatin1(id)));
            record.pWidget = m_pPage;
            entry->addChild(record);
        }
    }
    CDataValue map;
    map.addressMapSet("Index", 2);
    // Without the group item this address is null, and the message is still sent.
    map.addressMapSet("Button", static_cast<const void *>(entry));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(SmsMsg::AddWidget, &map);
    if (m_pPage)
        m_pPage->InitDraftBoxWhenModemUnpluged();
}

void PluginSms::reset()
{
    // Null until combine has found the page; a reset before that does nothing.
    if (m_pPage)
        m_pPage->handleModemUnPlugin();
}
