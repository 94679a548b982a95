/*
 * Brings the SIM to its ready state after device initialisation and carries out the PIN settings,
 * driven by replies rather than by waiting. Requests go out through the message center, and each
 * reply arrives in the slot that init() registered by name. m_nPurpose links the two sides: 0 is
 * entering the PIN, 1 the PUK, 2 changing, 3 enabling and 4 disabling the PIN, 5 none of these. A
 * refused code first leads to a request for the attempts left, then to a notice, and closing that
 * notice runs the slot named in m_strNextAction. No device request is posted before devInt() has
 * set m_bDeviceReady.
 */
#include "CPinSetting.h"

#include "CPinUI.h"

#include <CChildButton.h>
#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <CZULWidget.h>
#include <MessageCenter.h>
#include <records/PinRecords.h>

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include <utility>

namespace {

// Pause before a failed check or state request is repeated; CTimeScale converts it before a timer
// gets it.
const int kRetryMs = 1000;

// A missing reply gives -1. As the slots take only 0 for success, it follows their failure path.
int errorCode(const CDataValue *reply)
{
    return reply ? reply->mapGet("IPCMSG_ERROR_CODE").asInt() : -1;
}

// The static empty value gives a null reply something to refer to that outlives the call.
const CDataValue &response(const CDataValue *reply)
{
    static const CDataValue none;
    return reply ? reply->mapGet("IPCMSG_RESPONSE_DATA") : none;
}

template<class R>
R readRecord(const CDataValue *reply)
{
    R record;
    GetStructFromDataValue(response(reply), record);
    return record;
}

// Operator-field texts of the SIM states that have one.
QString operatorText(int state)
{
    switch (state) {
    case 0: return QStringLiteral("IDS_MAIN_FRAME_STATIC_NO_SIM");
    case 2: return QStringLiteral("IDS_MAIN_FRAME_STATIC_PIN_LOCKED");
    case 3: return QStringLiteral("IDS_MAIN_FRAME_STATIC_PIN_BLOCKED");
    case 17:
    case 18: return QStringLiteral("SIM invalid");
    // An empty text tells updateSIMState() to leave the operator field as it is, for example in
    // state 1.
    default: return QString();
    }
}

MessageCenter *center()
{
    return MessageCenter::defaultCenter();
}

} // namespace

// The timers are single shot: a failed reply arms its timer again, so a retry chain ends with the
// first good reply. A timer that fires after reset() sends nothing, because both slots check
// m_bDeviceReady first.
CPinSetting::CPinSetting() : m_checkRetry(new QTimer(this)), m_stateRetry(new QTimer(this))
{
    m_checkRetry->setSingleShot(true);
    m_stateRetry->setSingleShot(true);
    connect(m_checkRetry, &QTimer::timeout, this, &CPinSetting::checkPin);
    connect(m_stateRetry, &QTimer::timeout, this, &CPinSetting::getPinState);
}

CPinSetting::~CPinSetting()
{
    delete m_pPinUI;
}

// The slots are registered by name as strings, so the compiler doesn't notice when one is renamed;
// change the string here with it. MESSAGE_PIN_GET_STATE_STR is registered as a service, as its
// slot hands a value back to the caller.
void CPinSetting::init()
{
    MessageCenter *mc = center();
    mc->registerDeviceMessage("MESSAGE_PIN_CHECK_STATE", "pinCheckState", this);
    mc->registerDeviceMessage("MESSAGE_PIN_ENABLE", "pinEnable", this);
    mc->registerDeviceMessage("MESSAGE_PIN_GET_INFO", "pinGetInfo", this);
    mc->registerDeviceMessage("MESSAGE_PIN_CHANGE", "pinChange", this);
    mc->registerDeviceMessage("MESSAGE_PIN_VERIFY", "pinVerify", this);
    mc->registerDeviceMessage("MESSAGE_PIN_VERIFY_PUK", "pinVerifyPuk", this);
    mc->registerDeviceMessage("MESSAGE_PIN_GET_STATE", "pinGetState", this);
    mc->registerDeviceMessage("MESSAGE_DEVICE_INIT", "devInt", this);
    mc->registerModuleMessage("MESSAGE_USB_UNPLUGGED", "devUnplug", this);
    mc->registerModuleMessage("MODULE_MESSAGE_CONNECT_STATE", "onConnectState", this);
    mc->registerModuleServiceMessage("MESSAGE_PIN_GET_STATE_STR", "getStateStr", this);

    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    m_pPinUI = new CPinUI;
    connect(m_pPinUI, &CPinUI::dlgCancel, this, &CPinSetting::onCancel);
    connect(m_pPinUI, &CPinUI::verifyPinCode, this, &CPinSetting::verifyPinCode);
    connect(m_pPinUI, &CPinUI::msgBoxClosed, this, &CPinSetting::onMsgBoxClosed);
    // Asking for the code goes through a fresh check, so pinCheckState() opens the PIN or the PUK
    // dialog by the SIM's present state and not by a remembered one.
    connect(m_pPinUI, &CPinUI::inputPin, this, &CPinSetting::checkPin);
    connect(m_pPinUI, &CPinUI::modifyPin, this, &CPinSetting::modifyPin);
    connect(m_pPinUI, &CPinUI::activePin, this, &CPinSetting::activePin);
}

void CPinSetting::loadLanguage()
{
    if (m_pPinUI)
        m_pPinUI->changeLanguage();
}

QString CPinSetting::getGUIFileName()
{
    return QStringLiteral("/PluginPinSetting.xml");
}

QString CPinSetting::title()
{
    return QStringLiteral("PluginPinSetting");
}

QString CPinSetting::pluginName()
{
    return QStringLiteral("PluginPin");
}

// Hands the settings button and page to the main plug-in as plain addresses under two fixed keys.
// Both are null when init() hasn't created the UI yet.
void CPinSetting::combine()
{
    CDataValue pages(VALUE_TYPE_MAP);
    pages.addressMapSet("Button", static_cast<const void *>(m_pPinUI ? m_pPinUI->pageButton() : nullptr));
    pages.addressMapSet("Page", static_cast<const void *>(m_pPinUI ? m_pPinUI->page() : nullptr));
    center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET", &pages);
}

void CPinSetting::reset()
{
    CLogFile("cpinsetting", __FUNCTION__) << "reset";
    // With this flag down, replies still under way are dropped at the top of their slots.
    m_bDeviceReady = false;
    m_bSimReady = false;
    m_nSimState = 1;
    // Purpose 5 keeps a later onCancel() from reporting the SIM as unusable, which it does for 0
    // and 1.
    m_nPurpose = 5;
    // The reset hides an unanswered notice; what its OK was to do goes with it, and so does a
    // refusal still waiting for the attempts left.
    m_strNextAction.clear();
    m_strRefusedText.clear();
    if (m_pPinUI)
        m_pPinUI->reset();
}

// The answer arrives in pinCheckState(), which decides whether a dialog opens, closes or the SIM
// is reported ready.
void CPinSetting::checkPin()
{
    if (!m_bDeviceReady)
        return;
    center()->postDeviceMessage("MESSAGE_PIN_CHECK_STATE");
}

void CPinSetting::getPinState()
{
    if (!m_bDeviceReady)
        return;
    center()->postDeviceMessage("MESSAGE_PIN_GET_STATE");
}

void CPinSetting::getPinRemainAttempt()
{
    if (!m_bDeviceReady)
        return;
    // 2 selects the PIN's counter; askAttemptsLeft() sends 3 instead when the PUK was refused.
    const CDataValue which(2);
    center()->postDeviceMessage("MESSAGE_PIN_GET_INFO", &which);
}

void CPinSetting::activePin(bool on)
{
    // The purpose is set before the request, because pinGetInfo() reads it to choose the dialog
    // when the reply comes.
    m_nPurpose = on ? 3 : 4;
    getPinRemainAttempt();
}

void CPinSetting::modifyPin()
{
    m_nPurpose = 2;
    getPinRemainAttempt();
}

// Sends what the user typed as the request that m_nPurpose calls for. The meaning of the two texts
// changes with it: for purposes 1 and 2 both go into the record, for 3 and 4 only strFirst is
// used, and the flag in the record is true for 3 and false for 4.
void CPinSetting::verifyPinCode(QString strFirst, QString strSecond)
{
    if (!m_bDeviceReady)
        return;
    CDataValue data;
    const char *request = "MESSAGE_PIN_VERIFY";
    switch (m_nPurpose) {
    case 1:
        request = "MESSAGE_PIN_VERIFY_PUK";
        GetDataValueFromStruct(BLPINVerifyPukInfo{strFirst, strSecond}, data);
        break;
    case 2:
        request = "MESSAGE_PIN_CHANGE";
        GetDataValueFromStruct(BLPINChangeInfo{strFirst, strSecond}, data);
        break;
    case 3:
    case 4:
        request = "MESSAGE_PIN_ENABLE";
        GetDataValueFromStruct(BLPINEnableInfo{m_nPurpose == 3, strFirst}, data);
        break;
    default:
        // Entering the PIN sends the bare text as the value, not a record.
        data = CDataValue(strFirst);
        break;
    }
    // The request name only: codes never reach a log.
    CLogFile("cpinsetting", __FUNCTION__) << "purpose " << m_nPurpose << " posts " << request;
    center()->postDeviceMessage(request, &data);
}

void CPinSetting::showMessage(const QString &textId, const QString &nextAction, bool warning)
{
    showText(localizedString(textId), nextAction, warning);
}

void CPinSetting::showText(const QString &text, const QString &nextAction, bool warning)
{
    // Cleared even when no action follows, so that closing this notice can't run the action of an
    // earlier one. The action is in place before the notice appears.
    m_strNextAction.clear();
    if (!nextAction.isEmpty())
        m_strNextAction = nextAction;
    if (m_pPinUI)
        m_pPinUI->showMessage(text, warning);
}

void CPinSetting::askAttemptsLeft(const QString &failTextId)
{
    // Said with the refusal: how many tries are left, or that none is and what follows.
    m_strRefusedText = failTextId;
    const CDataValue which(m_nPurpose == 1 ? 3 : 2);
    center()->postDeviceMessage("MESSAGE_PIN_GET_INFO", &which);
}

void CPinSetting::tellRefused(const CDataValue *attemptsReply)
{
    // Taken and emptied in one step: the next reply with attempts, such as the one
    // getPinRemainAttempt() asks for after the notice, then opens the dialog again.
    const QString failText = std::exchange(m_strRefusedText, QString());
    const bool settings = m_nPurpose >= 2 && m_nPurpose <= 4;
    // Settings open their dialog again with the attempts left; a code the SIM demands is asked
    // again as the SIM's state now says.
    const QString again = settings ? QStringLiteral("getPinRemainAttempt") : QStringLiteral("checkPin");
    // Changing the PIN with 2 attempts left gives left = 2: the notice shows the refusal with that
    // number below it, and closing it asks again and reopens the dialog for purpose 2. A failed
    // reply gives -1, kept apart from 0, which means that no attempt is left.
    const int left = errorCode(attemptsReply) == 0 ? readRecord<BLPINInfo>(attemptsReply).nAttemptsLeft : -1;
    if (left < 0) {
        // The modem does not say: the refusal alone.
        showMessage(failText, again);
    } else if (left > 0) {
        showText(withLine(failText, CTextFormat::fill(localizedString(QStringLiteral("IDS_PIN_STATIC_REMAIN_TIMES")),
                                                      {QString::number(left)})),
                 again);
    } else if (m_nPurpose == 1) {
        // For purpose 1 the counter asked for was the PUK's, so zero is final. For the other
        // purposes zero means that the PIN is blocked and the PUK comes next.
        lockedForGood(failText);
    } else {
        tellPinBlocked(failText);
    }
}

void CPinSetting::tellPinBlocked(const QString &failTextId)
{
    // The check that follows the notice opens the PUK dialog.
    showText(withLine(failTextId, localizedString(QStringLiteral("IDS_PIN_MSG_BOX_PIN_BLOCKED"))),
             QStringLiteral("checkPin"));
}

void CPinSetting::lockedForGood(const QString &failTextId)
{
    // Sets the state directly instead of asking the device again. It is the state pinCheckState()
    // handles in the same way, but here the refusal stands above the text.
    setSimState(17);
    simInvalid("MESSAGE_PIN_INVALID_LOCKED_ETERNALLY",
               withLine(failTextId, localizedString(QStringLiteral("IDS_PIN_MSG_BOX_LOCKED_FOR_GOOD"))));
}

QString CPinSetting::withLine(const QString &textId, const QString &line)
{
    return localizedString(textId) + QLatin1Char('\n') + line;
}

void CPinSetting::onMsgBoxClosed()
{
    if (m_strNextAction.isEmpty())
        return;
    const QByteArray action = m_strNextAction.toLatin1();
    // Direct, so the slot has finished before the next line clears its name. A slot run from here
    // must therefore not set a new action through showText(), as it would be lost; the two used,
    // checkPin and getPinRemainAttempt, only post a request.
    QMetaObject::invokeMethod(this, action.constData(), Qt::DirectConnection);
    m_strNextAction.clear();
}

// Runs when the user cancels and also when a request of the settings fails. For purposes 0 and 1
// the SIM still wants its code, so the rest of the program is told that it can't be used.
void CPinSetting::onCancel()
{
    if (m_nPurpose == 0 || m_nPurpose == 1) {
        center()->postModuleMessage("MESSAGE_PIN_INVALID_SIM_INVALID");
        updateSIMState(m_nSimState);
    }
    if (m_pPinUI) {
        // Puts the page back to what was true before the attempt. Purpose 3 was to switch the PIN
        // on, so after a cancel it counts as off; for the other purposes it counts as on.
        m_pPinUI->setPinState(m_bSimReady, m_nPurpose != 3, m_nPurpose == 1);
        m_pPinUI->closeCheckDlg();
    }
}

void CPinSetting::setSimState(int state)
{
    m_nSimState = state;
    updateSIMState(state);
    // The page's way back to the code says which code the SIM asks for, whatever way it came there.
    if (m_pPinUI)
        m_pPinUI->setDemandedCode(state == 3);
}

void CPinSetting::updateSIMState(int state)
{
    const QString text = operatorText(state);
    if (text.isEmpty())
        return;
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("Text", CDataValue(text));
    center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", &data);
}

void CPinSetting::simInvalid(const char *message, const QString &text)
{
    // The dialog goes first, as no code typed into it would help now. The notice below has no next
    // action, so closing it starts nothing.
    if (m_pPinUI)
        m_pPinUI->closeCheckDlg();
    showText(text.isEmpty() ? localizedString(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_SIM_INVALID")) : text);
    center()->postModuleMessage(message);
}

void CPinSetting::devInt(CDataValue *pData)
{
    const int code = errorCode(pData);
    CLogFile("cpinsetting", __FUNCTION__) << "device init " << code;
    if (code != 0)
        return;
    // Has to come before checkPin(), which returns at once while the flag is down.
    m_bDeviceReady = true;
    m_bSimReady = false;
    m_nPurpose = 0;
    // An old refusal left here would make the first reply with attempts look like its answer.
    m_strRefusedText.clear();
    if (m_pPinUI)
        m_pPinUI->hideDeviceUnplugTip();
    checkPin();
}

void CPinSetting::devUnplug(CDataValue *)
{
    // Only the tip is shown here; the flags and the purpose go back in reset(), and devInt() hides
    // the tip again.
    if (m_pPinUI)
        m_pPinUI->showDeviceUnplugTip();
}

void CPinSetting::onConnectState(CDataValue *pData)
{
    if (!m_pPinUI)
        return;
    // No data counts as -1, which leaves the settings disabled. Even states 0 and 4 enable them
    // only once the device is ready.
    const int state = pData ? pData->mapGet("state").asInt() : -1;
    m_pPinUI->enableSettingWidget((state == 0 || state == 4) && m_bDeviceReady);
}

void CPinSetting::pinCheckState(CDataValue *pData)
{
    if (!m_bDeviceReady)
        return;
    const int code = errorCode(pData);
    if (code != 0) {
        CLogFile("cpinsetting", __FUNCTION__) << "check failed " << code << ", again later";
        // Starting a timer that already runs restarts it, so repeated failures still lead to one
        // check.
        m_checkRetry->start(CTimeScale::interval(kRetryMs));
        return;
    }
    const BLPinCheckState state = readRecord<BLPinCheckState>(pData);
    CLogFile("cpinsetting", __FUNCTION__) << "SIM state " << state.nSimState;
    setSimState(state.nSimState);
    // Not ready until the cases below prove it, so a SIM that asks for a code again loses its
    // earlier ready mark.
    m_bSimReady = false;
    switch (m_nSimState) {
    case 0:
        simInvalid("MESSAGE_PIN_INVALID_NO_SIM");
        break;
    case 1:
    case 7:
    case 8:
        // States 7 and 8, which stateText() names SIM PIN2 and SIM PUK2, count as ready like state
        // 1.
        m_bSimReady = true;
        m_nPurpose = 5;
        if (m_pPinUI)
            m_pPinUI->closeCheckDlg();
        // Sent after the flag and the purpose are set and the dialog is closed. getPinState() then
        // asks whether the PIN is switched on, which this reply doesn't say.
        center()->postModuleMessage("MESSAGE_PIN_READY");
        getPinState();
        break;
    case 2:
        // Kept for pinVerify(), which needs the text when the code typed into this dialog is
        // refused.
        m_strFailText = QStringLiteral("IDS_PIN_MSG_BOX_FAILED_TO_VERIFY");
        m_nPurpose = 0;
        if (m_pPinUI)
            m_pPinUI->showCheckDlg(state.nPinAttemptsLeft, 0, 0);
        break;
    case 3:
        center()->postModuleMessage("MESSAGE_PIN_INVALID_SIM_INVALID");
        m_nPurpose = 1;
        if (m_pPinUI)
            m_pPinUI->showCheckDlg(state.nPukAttemptsLeft, 1, 0);
        break;
    case 17:
        // No code helps it any more: the user is told so, not that the SIM is missing.
        simInvalid("MESSAGE_PIN_INVALID_LOCKED_ETERNALLY",
                   localizedString(QStringLiteral("IDS_PIN_MSG_BOX_LOCKED_FOR_GOOD")));
        break;
    default:
        // The remaining states ask for codes that have no dialog here, so the SIM is reported as
        // unusable.
        simInvalid("MESSAGE_PIN_INVALID_SIM_INVALID");
        break;
    }
}

void CPinSetting::pinGetInfo(CDataValue *pData)
{
    if (!m_bDeviceReady)
        return;
    // One message serves two askers, so a waiting refusal is looked at first. It also comes before
    // the error check, because tellRefused() deals with a failed reply itself.
    if (!m_strRefusedText.isEmpty()) {
        tellRefused(pData);
        return;
    }
    if (errorCode(pData) != 0) {
        onCancel();
        return;
    }
    const BLPINInfo info = readRecord<BLPINInfo>(pData);
    // With any other purpose the attempts open no dialog, for instance when reset() has set 5 in
    // the meantime.
    if (m_nPurpose >= 2 && m_nPurpose <= 4 && m_pPinUI)
        m_pPinUI->showCheckDlg(info.nAttemptsLeft, m_nPurpose, 0);
}

void CPinSetting::pinVerify(CDataValue *pData)
{
    if (!m_bDeviceReady)
        return;
    const int code = errorCode(pData);
    CLogFile("cpinsetting", __FUNCTION__) << "code " << code;
    switch (code) {
    case 16:
    case 20:
        // A wrong PIN.
        askAttemptsLeft(m_strFailText);
        return;
    case 13:
    case 24:
    case 26:
    case 28:
    case 30:
        // The check waits until the user closes the notice. Leaving the switch with break instead
        // would check at once, while the notice is still open.
        showMessage(m_strFailText, QStringLiteral("checkPin"));
        return;
    case 0:
        break;
    default:
        // No answer to this try (link down, port not ready): a disabled modal dialog would block the
        // program, so it closes; the re-check opens it again while the SIM still wants a code.
        if (m_pPinUI)
            m_pPinUI->closeCheckDlg();
        break;
    }
    // Reached on success and after an unanswered try; the SIM's state, not the reply code, decides
    // what comes next.
    checkPin();
}

void CPinSetting::pinVerifyPuk(CDataValue *pData)
{
    if (!m_bDeviceReady)
        return;
    const int code = errorCode(pData);
    CLogFile("cpinsetting", __FUNCTION__) << "code " << code;
    if (code == 20) {
        askAttemptsLeft(QStringLiteral("IDS_PIN_MSG_BOX_PUK_IS_INCORRECT"));
        return;
    }
    // After a success the dialog stays open until pinCheckState() has the new state and closes it.
    if (code != 0 && m_pPinUI)
        m_pPinUI->closeCheckDlg();
    checkPin();
}

void CPinSetting::pinChange(CDataValue *pData)
{
    if (!m_bDeviceReady)
        return;
    const int code = errorCode(pData);
    CLogFile("cpinsetting", __FUNCTION__) << "code " << code;
    if (code == 0) {
        if (m_pPinUI) {
            m_pPinUI->setPinState(m_bSimReady, true, false);
            m_pPinUI->closeCheckDlg();
        }
        showMessage(QStringLiteral("IDS_PIN_MSG_BOX_PIN_CHANGED_OK"), QString(), false);
    } else if (code == 20) {
        askAttemptsLeft(QStringLiteral("IDS_PIN_MSG_BOX_FAILED_TO_MODIFY"));
    } else if (code == 1 && response(pData).asInt() == 3) {
        // The last try: the SIM wants its PUK now.
        center()->postModuleMessage("MESSAGE_PIN_INVALID_SIM_INVALID");
        tellPinBlocked(QStringLiteral("IDS_PIN_MSG_BOX_FAILED_TO_MODIFY"));
    } else {
        // Code 1 with another answer as well: the dialog must not stay disabled for ever.
        onCancel();
    }
}

void CPinSetting::pinEnable(CDataValue *pData)
{
    if (!m_bDeviceReady)
        return;
    const int code = errorCode(pData);
    CLogFile("cpinsetting", __FUNCTION__) << "code " << code;
    // The same message switches the PIN on and off, so only the purpose tells which of the two
    // failed.
    const QString failText = m_nPurpose == 3 ? QStringLiteral("IDS_PIN_MSG_BOX_FAILED_TO_ENABLE")
                                             : QStringLiteral("IDS_PIN_MSG_BOX_FAILED_TO_DISABLE");
    if (code == 0) {
        m_bSimReady = true;
        if (m_pPinUI) {
            // After switching off, purpose 4 gives setPinState(true, false, false): SIM ready, PIN
            // off, no PUK wanted.
            m_pPinUI->setPinState(true, m_nPurpose == 3, false);
            m_pPinUI->closeCheckDlg();
        }
        showMessage(m_nPurpose == 3 ? QStringLiteral("IDS_PIN_MSG_BOX_PIN_IS_ENABLED")
                                    : QStringLiteral("IDS_PIN_MSG_BOX_PIN_IS_DISABLED"),
                    QString(), false);
    } else if (code == 16) {
        // The last try: the SIM wants its PUK now.
        center()->postModuleMessage("MESSAGE_PIN_INVALID_SIM_INVALID");
        // Code 16 goes straight to the PUK notice here, while pinVerify() takes it for a wrong PIN
        // and asks for the attempts left.
        tellPinBlocked(failText);
    } else if (code == 20) {
        askAttemptsLeft(failText);
    } else {
        // The outcome is unclear, so the device is asked whether the PIN is on. onCancel()
        // restores the page from the purpose meanwhile, and pinGetState() corrects it when the
        // reply comes.
        getPinState();
        onCancel();
    }
}

void CPinSetting::pinGetState(CDataValue *pData)
{
    if (!m_bDeviceReady)
        return;
    if (errorCode(pData) != 0) {
        onCancel();
        m_stateRetry->start(CTimeScale::interval(kRetryMs));
        return;
    }
    // Only the exact text FALSE counts as off; an empty or different answer shows the PIN as on.
    const bool pinOn = response(pData).asQString() != QLatin1String("FALSE");
    if (m_pPinUI)
        m_pPinUI->setPinState(m_bSimReady, pinOn, false);
}

QString CPinSetting::stateText(int simState)
{
    // The position is the SIM state, so entries must keep their place; the empty text at 4 holds
    // the later ones in line. 3 gives SIM PUK and 18 the last entry, while -1 or 19 gives an empty
    // string.
    static const char *const texts[] = {
        "No (U)SIM", "READY", "SIM PIN", "SIM PUK", "", "PH-FSIM PIN", "PH-FSIM PUK", "SIM PIN2", "SIM PUK2",
        "PH-NET PIN", "PH-NET PUK", "PH-NETSUB PIN", "PH-NETSUB PUK", "PH-SP PIN", "PH-SP PUK", "PH-CORP PIN",
        "PH-CORP PUK", "RCK FORBIDDEN", "(U)SIM card is locked",
    };
    if (simState < 0 || simState >= int(sizeof texts / sizeof texts[0]))
        return QString();
    return QString::fromLatin1(texts[simState]);
}

// Answers at once from the state last stored and sends nothing to the device.
CDataValue CPinSetting::getStateStr(CDataValue *)
{
    return CDataValue(stateText(m_nSimState));
}
