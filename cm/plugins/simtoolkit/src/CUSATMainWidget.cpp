/*
 * Drives the SIM toolkit session from device messages. A ready IMSI leads to a start request, its
 * reply sets up the menu, and from then on the type of an arriving command picks one element from
 * a keyed table, which gets the whole command text. init() has to fill that table first, since
 * lookups give null until then. Session state lives in the pending flag here and in the static
 * flags of CUSATObject, which the elements read too. reset() sets the pending flag again, so that
 * the next IMSI message starts the toolkit anew.
 */
#include "CUSATMainWidget.h"

#include "CUSATObject.h"
#include "CUSATObjectMenu.h"
#include "CUSATObjectNotify.h"

#include <CButton.h>
#include <CMutiLanguage.h>
#include <CZULTitleLabel.h>
#include <MessageCenter.h>

namespace {

MessageCenter *center()
{
    return MessageCenter::defaultCenter();
}

// Null data counts as no error, so a caller that goes on to read the data has to check the pointer
// itself.
int errorCode(const CDataValue *data)
{
    return data ? data->mapGet("IPCMSG_ERROR_CODE").asInt() : 0;
}

// Dereferences data without a check: call it only after the null test that both SAT handlers make
// first.
QByteArray commandText(const CDataValue *data)
{
    return data->mapGet("IPCMSG_RESPONSE_DATA").asQString().toUtf8();
}

} // namespace

CUSATMainWidget::CUSATMainWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    subscribe();
}

CUSATMainWidget::CUSATMainWidget(QString strID, CDataValue *pdvModule) : CZULWidget(strID, pdvModule)
{
    subscribe();
}

CUSATMainWidget::~CUSATMainWidget()
{
    center()->unregisterAll(this);
}

// The title is kept, not just shown, because refreshLanguage() builds the whole label anew and
// needs it again.
void CUSATMainWidget::setMenuTitle(const QString &title)
{
    m_menuTitle = title;
    refreshLanguage();
}

void CUSATMainWidget::refreshLanguage()
{
    // The entry's text is the SIM's, no text id: shown as it stands, and while the SIM gives none
    // the title names the panel alone rather than ending in a bare separator.
    QString title = localizedString(titleID(0));
    // With the menu title "Services" the label reads as the panel's name followed by " |
    // Services".
    if (!m_menuTitle.isEmpty())
        title += QStringLiteral(" | ") + m_menuTitle;
    titleLabel()->setTextFormat(Qt::PlainText);
    titleLabel()->setText(title);
}

void CUSATMainWidget::subscribe()
{
    // Handlers are bound by name as strings, so renaming a slot without changing its string here
    // still compiles but breaks the link. The first two are services whose return value goes back
    // to the caller; elements use them to reach the page without holding a pointer to it.
    MessageCenter *mc = center();
    mc->registerModuleServiceMessage("MODULE_MESSAGE_USATPLUGIN_CLOSEALLWINDOWS", "closeAllPopupWindows", this);
    mc->registerModuleServiceMessage("MODULE_MESSAGE_USATPLUGIN_GETELAPSEDTIME", "getElapsedTime", this);
    mc->registerModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", "handleIMSIReady", this);
    mc->registerModuleMessage("MODULE_MESSAGE_TAB_CHANGED", "handleTabIsChanged", this);
    mc->registerDeviceMessage("MESSAGE_SAT_PROACTIVE_CMD", "handleSATProactiveCommand", this);
    mc->registerDeviceMessage("MESSAGE_SAT_INIT", "handleSATInitFinished", this);
}

void CUSATMainWidget::init()
{
    // A repeated init() sets these two flags again but keeps the elements, whose constructors have
    // already connected to the dialogs' controls.
    CUSATObject::m_isSetupMenuOk = false;
    m_bStartPending = true;
    if (!m_elements.isEmpty())
        return;
    // The index ties a key to its element: i = 4 stores "USAT_GETINKEY" with what
    // createUSATElement(this, 4) returns. A new kind needs the key array, that switch and this
    // bound changed together. The page is the parent and so owns the elements.
    for (int i = 0; i < 15; ++i)
        m_elements.insert(QString::fromLatin1(strUSATElementKey[i]), createUSATElement(this, i));
}

// Asks the elements to close in the order of the key array. Before init() the lookups give null
// and nothing happens.
CDataValue CUSATMainWidget::closeAllPopupWindows(CDataValue *)
{
    for (const char *key : strUSATElementKey) {
        if (CUSATObject *element = m_elements.value(QString::fromLatin1(key)))
            element->closeUI();
    }
    return CDataValue();
}

CDataValue CUSATMainWidget::getElapsedTime(CDataValue *)
{
    // Whole seconds, rounded down: 1999 ms gives 1.
    return CDataValue(int(g_ElapsedTimer.elapsed() / 1000));
}

// Posts the start request only while a start is pending, so a repeated IMSI message does not
// restart a running session.
void CUSATMainWidget::handleIMSIReady(CDataValue *data)
{
    if (errorCode(data) == 0 && m_bStartPending)
        center()->postDeviceMessage("MESSAGE_SAT_INIT");
}

void CUSATMainWidget::handleTabIsChanged(CDataValue *data)
{
    if (auto *display = qobject_cast<CUSATObjectDisplayText *>(element(QStringLiteral("USAT_DISPLAYTEXT"))))
        display->handleTabIsChanged(data);
}

// Reply to the start request. On null data or an error the pending flag stays set, so the next
// IMSI message tries again. A reply that is not a menu still marks the toolkit as inited.
void CUSATMainWidget::handleSATInitFinished(CDataValue *data)
{
    if (!data || errorCode(data) != 0)
        return;
    const QByteArray text = commandText(data);
    m_bStartPending = false;
    int type = STK_NONE;
    g_codec.GetProactiveCommandType(text.constData(), type);
    if (type == STK_SET_UP_MENU) {
        if (auto *menu = qobject_cast<CUSATObjectSetupMenu *>(element(QStringLiteral("USAT_SETUPMENU")))) {
            menu->decode(text.constData());
            menu->initFirst();
        }
        // Shown even when the menu has no title and one item.
        if (QWidget *button = globalControlList()->value(QStringLiteral("PLUGINUSAT_BUTTON")))
            button->show();
    }
    CUSATObject::m_isSetupMenuOk = true;
    CUSATObject::m_isInited = true;
}

void CUSATMainWidget::handleSATProactiveCommand(CDataValue *data)
{
    if (!data || errorCode(data) != 0)
        return;
    // Commands are dropped, unanswered, until the set-up menu element reports itself inited.
    auto *menu = qobject_cast<CUSATObjectSetupMenu *>(element(QStringLiteral("USAT_SETUPMENU")));
    if (!menu || !menu->isInited())
        return;
    const QByteArray text = commandText(data);
    int type = STK_NONE;
    g_codec.GetProactiveCommandType(text.constData(), type);
    // Both lines must run before the element's init(): the elapsed time counts from this command,
    // and a flag left set by the previous answer would make postTerminalResponse() swallow the new
    // one.
    g_ElapsedTimer.restart();
    CUSATObject::m_isCmdSent = false;

    const char *key = nullptr;
    switch (type) {
    case STK_SET_UP_MENU: key = "USAT_SETUPMENU"; break;
    // The end of a session needs no element: open dialogs close, the OK button of the main page
    // works again, and no answer is sent.
    case STK_END_OF_PROACTIVE_SESSION:
        CUSATObject::m_isSetupMenuOk = true;
        closeAllPopupWindows();
        if (QWidget *ok = globalControlList()->value(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK")))
            ok->setEnabled(true);
        return;
    case STK_DISPLAY_TEXT: key = "USAT_DISPLAYTEXT"; break;
    case STK_GET_INKEY: key = "USAT_GETINKEY"; break;
    case STK_GET_INPUT: key = "USAT_GETINPUT"; break;
    case STK_SELECT_ITEM: key = "USAT_SELECTITEM"; break;
    case STK_SET_UP_IDLE_MODE_TEXT: key = "USAT_SETIDLE"; break;
    case STK_REFRESH: key = "USAT_COMMANDREFRESH"; break;
    case STK_SET_UP_CALL: key = "USAT_VOICECALL"; break;
    case STK_SEND_SS: key = "USAT_SENDSS"; break;
    case STK_SEND_USSD: key = "USAT_SENDUSSD"; break;
    case STK_SEND_SHORT_MESSAGE: key = "USAT_SENDSMS"; break;
    case STK_SEND_DTMF: key = "USAT_SENDDTMF"; break;
    case STK_LAUNCH_BROWSER: return;  // neither shown nor answered
    case STK_PLAY_TONE: key = "USAT_PLAYTONE"; break;
    case STK_LANGUAGE_NOTIFICATION: key = "USAT_LANGUAGENOTIFICATION"; break;
    // The two notifications only switch a shared flag: value 1 sets it, any other value clears it.
    case STK_IDLE_SCREEN_NOTIFICATION: {
        TSTKIdleScreenNotification note;
        g_codec.DecodeIdleScreenNotification(text.constData(), note);
        CUSATObject::m_isIdleSet = note.value == 1;
        return;
    }
    case STK_USER_ACTIVITY_NOTIFICATION: {
        TSTKUserActivityNotification note;
        g_codec.DecodeUserActivityNotification(text.constData(), note);
        CUSATObject::m_isActivity = note.value == 1;
        return;
    }
    // A type without a case of its own goes to the default element, so it is not silently dropped
    // here.
    default: key = "USAT_DEFAULT"; break;
    }
    if (CUSATObject *target = element(QString::fromLatin1(key)))
        target->init(QString::fromUtf8(text));
}

// Ends the session: the entry button goes, another page is selected if this one is current, then
// the flags are cleared and the elements closed and reset.
void CUSATMainWidget::reset()
{
    if (QWidget *button = globalControlList()->value(QStringLiteral("PLUGINUSAT_BUTTON")))
        button->hide();
    // The page is still the current one even while the main window is hidden.
    if (!isHidden()) {
        CDataValue select(VALUE_TYPE_MAP);
        select.mapSet("Index", CDataValue(2));
        select.mapSet("ButtonName", CDataValue(QStringLiteral("USSD_BTN_PAGE")));
        center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &select);
    }
    CUSATObject::m_isSetupMenuOk = false;
    m_bStartPending = true;
    CUSATObject::m_isIdleSet = false;
    CUSATObject::m_isActivity = false;
    CUSATObject::m_isInited = false;
    // The old session's answer does not count in the next one: its first menu choice must go out.
    CUSATObject::m_isCmdSent = false;
    // Closing also stops the time-outs of the input elements, which could otherwise answer after
    // the session is gone.
    closeAllPopupWindows();
    for (const char *key : strUSATElementKey) {
        if (CUSATObject *element = m_elements.value(QString::fromLatin1(key)))
            element->reset();
    }
}
