/*
 * Holds what the toolkit's elements share: the element keys and factory, the clock for the age of
 * a command, the one-answer rule, input checks, and helpers for dialogs and time-outs. An element
 * decodes its command, opens a dialog through these helpers and starts its time-out. A button or
 * the time-out then leads to postTerminalResponse(), which lets one answer through until the page
 * clears m_isCmdSent for the next command. The static flags are common to all elements, so a
 * change made by one is seen by the others.
 */
#include "CUSATObject.h"

#include "CUSATObjectInput.h"
#include "CUSATObjectMenu.h"
#include "CUSATObjectNotify.h"
#include "CUSATObjectSend.h"

#include <CButton.h>
#include <CDialog.h>
#include <CPersoManager.h>
#include <CTimeScale.h>
#include <CZULDialog.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULDlgTitleLabel2.h>
#include <GsmAlphabet.h>
#include <MessageCenter.h>

#include <QtCore/QTimer>

#include <vector>

// The order is a contract with createUSATElement(): position 5, "USAT_GETINPUT", must match case
// 5, CUSATObjectGetInput.
const char *const strUSATElementKey[15] = {
    "USAT_SETUPMENU", "USAT_SELECTITEM", "USAT_SENDDTMF",  "USAT_DISPLAYTEXT",
    "USAT_GETINKEY",  "USAT_GETINPUT",   "USAT_SENDSMS",   "USAT_SENDUSSD",
    "USAT_SENDSS",    "USAT_LANGUAGENOTIFICATION", "USAT_COMMANDREFRESH", "USAT_PLAYTONE",
    "USAT_SETIDLE",   "USAT_DEFAULT",    "USAT_VOICECALL"};

const CSTKCodec g_codec;
CUsatElapsedClock g_ElapsedTimer;

void CUsatElapsedClock::setSource(Source source)
{
    m_source = std::move(source);
    // Readings of two clocks cannot be compared, so the start is taken again from the new source.
    restart();
}

qint64 CUsatElapsedClock::now() const
{
    if (m_source)
        return m_source();
    // An unstarted QElapsedTimer has no meaningful reading; 0 makes elapsed() give 0 before the
    // first restart.
    return m_timer.isValid() ? m_timer.elapsed() : 0;
}

// The system timer is started once and then left running; only m_start moves. A restart at reading
// 5000 makes elapsed() give 2500 at reading 7500. The timer is started even under another source,
// so it is valid if that source is later removed.
void CUsatElapsedClock::restart()
{
    if (!m_timer.isValid())
        m_timer.start();
    m_start = now();
}

qint64 CUsatElapsedClock::elapsed() const
{
    return now() - m_start;
}

bool CUSATObject::m_isInited = false;
bool CUSATObject::m_isSetupMenuOk = false;
bool CUSATObject::m_isCmdSent = false;
bool CUSATObject::m_isIdleSet = false;
bool CUSATObject::m_isActivity = false;
bool CUSATObject::m_isSendingSS = false;

CUSATObject::CUSATObject(QObject *parent) : QObject(parent)
{
}

CUSATObject::~CUSATObject()
{
    stopTimeout();
}

// The virtual methods do nothing by default, so an element overrides just those it needs.
void CUSATObject::init(QString)
{
}

void CUSATObject::closeUI()
{
}

void CUSATObject::reset()
{
}

void CUSATObject::exit()
{
}

void CUSATObject::clear()
{
}

void CUSATObject::postDirect(const std::string &text)
{
    // The answer's text goes to DeviceHost only; it may hold what the user typed, so it is never logged.
    const CDataValue data(QByteArray::fromStdString(text));
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SAT_TERMINAL_RESPONSE", &data);
}

// The flag is shared, so the limit holds per arriving command and not per element: after a
// time-out has answered, a later button press sends nothing.
void CUSATObject::postTerminalResponse(const std::string &text)
{
    if (m_isCmdSent)
        return;
    postDirect(text);
    m_isCmdSent = true;
}

// Empty text passes in any format, so that a field can be cleared while the user edits.
bool CUSATObject::checkInput(const QString &text, int format)
{
    if (text.isEmpty())
        return true;
    // Characters beyond the 16-bit range have no UCS2 form: the SIM would get another text.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isSurrogate())
            return false;
    }
    const auto isKey = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#');
    };
    switch (format) {
    case 0: {
        // Checks at most the first 5119 units. The closing zero is added for the call but left out
        // of the length passed to it.
        std::vector<ushort> units(text.utf16(), text.utf16() + qMin(text.size(), 5119));
        units.push_back(0);
        return GetEncodeType(units.data(), int(units.size()) - 1) == 0;
    }
    // Digits, *, # and + pass: "+12#" is accepted, "12a" is not.
    case 2:
        for (QChar c : text) {
            if (!isKey(c) && c != QLatin1Char('+'))
                return false;
        }
        return true;
    case 4:
    case 5:
        // The early return for empty text makes reading the first character valid.
        return isKey(text.at(0));
    default:
        return true;
    }
}

// The name must match an entry exactly, including case; an empty list gives false.
bool CUSATObject::checkPlugin(const QString &name)
{
    const CDataValue list =
        CPersoManager::systemInstance()->getConfigData(QStringLiteral("ActivePlugin")).mapGet("PluginUI");
    for (unsigned i = 0; i < list.arrayCount(); ++i) {
        if (list.arrayGet(i).asQString() == name)
            return true;
    }
    return false;
}

// Goes through the message service to the page, which calls closeUI() on the elements, the
// caller's own included. Call it before opening a dialog or starting a time-out, or it undoes
// both.
void CUSATObject::closeAllWindows()
{
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_USATPLUGIN_CLOSEALLWINDOWS");
}

QString CUSATObject::menuTitle()
{
    auto *button = control<QAbstractButton>("PLUGINUSAT_BUTTON");
    return button ? button->text() : QString();
}

void CUSATObject::setMenuTitle(CZULDialog *dialog)
{
    if (!dialog)
        return;
    // The title is the SIM's text: never read as markup.
    dialog->titleLabel1()->setTextFormat(Qt::PlainText);
    dialog->titleLabel2()->setTextFormat(Qt::PlainText);
    dialog->setTitle(menuTitle(), QString());
}

// A dialog already on screen is left where it is, so it does not jump back from where the user
// moved it.
void CUSATObject::showCentred(QWidget *dialog)
{
    if (!dialog || dialog->isVisible())
        return;
    if (auto *d = qobject_cast<CDialog *>(dialog))
        d->center();
    dialog->show();
}

void CUSATObject::acceptIfVisible(QWidget *dialog)
{
    auto *d = qobject_cast<QDialog *>(dialog);
    if (d && d->isVisible())
        d->accept();
}

void CUSATObject::answerAndClose(const std::string &text, QWidget *dialog)
{
    // The time-out is stopped first, so it cannot fire for a command the user has answered.
    stopTimeout();
    postTerminalResponse(text);
    acceptIfVisible(dialog);
}

// Call it once per dialog: a second call would connect the answer again.
void CUSATObject::answerOnLeave(CZULDialog *dialog, const std::function<void()> &answer)
{
    if (!dialog)
        return;
    if (CButton *close = dialog->closeButton()) {
        // Cuts the button's own link to the dialog, which could close it without an answer. Escape
        // is taken over the same way below.
        disconnect(close, nullptr, dialog, nullptr);
        connect(close, &QAbstractButton::clicked, this, answer);
    }
    dialog->closeOnEsc(false);
    connect(dialog, &CDialog::onEsc, this, answer);
}

void CUSATObject::startTimeout(int ms, void (CUSATObject::*slot)())
{
    stopTimeout();
    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, [this, slot]() {
        // Stopping comes before the slot, so a new time-out started by the slot is not stopped
        // along with the old one.
        stopTimeout();
        (this->*slot)();
    });
    m_pTimer->start(CTimeScale::interval(ms));
}

void CUSATObject::stopTimeout()
{
    if (!m_pTimer)
        return;
    m_pTimer->stop();
    // This may run inside the timer's own timeout signal, where deleting the sender at once would
    // be an error; deleteLater() waits for the event loop.
    m_pTimer->deleteLater();
    m_pTimer = nullptr;
}

// The caller's parent owns the new element. An index outside 0 to 14 gives null.
CUSATObject *createUSATElement(QObject *parent, int index)
{
    switch (index) {
    case 0: return new CUSATObjectSetupMenu(parent);
    case 1: return new CUSATObjectSelectItem(parent);
    case 2: return new CUSATObjectSendDTMF(parent);
    case 3: return new CUSATObjectDisplayText(parent);
    case 4: return new CUSATObjectGetInkey(parent);
    case 5: return new CUSATObjectGetInput(parent);
    case 6: return new CUSATObjectSendSMS(parent);
    case 7: return new CUSATObjectSendUSSD(parent);
    case 8: return new CUSATObjectSendSS(parent);
    case 9: return new CUSATObjectLangNoti(parent);
    case 10: return new CUSATObjectCommandRefresh(parent);
    case 11: return new CUSATObjectPlayTone(parent);
    case 12: return new CUSATObjectSetIdle(parent);
    case 13: return new CUSATObjectDefault(parent);
    case 14: return new CUSATObjectVoiceCall(parent);
    default: return nullptr;
    }
}
