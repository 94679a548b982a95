/*
 * Carries out the commands in which the SIM makes the terminal act: playing a tone, sending SS,
 * USSD or a short message, and setting up a call. The three sending classes share one base that
 * decodes the request and shows a notice; they encode no response themselves. Tone and call do
 * answer the SIM from here, and an accepted call is handed to the host's dial service. Call set-up
 * also checks m_isSendingSS, the flag that SEND SS raises in show and drops in its closeUI. Each
 * command closes the open windows before it shows its own.
 */
#include "CUSATObjectSend.h"

#include <CButton.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CMSound.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <CZULDialog.h>
#include <MessageCenter.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

MessageCenter *center()
{
    return MessageCenter::defaultCenter();
}

// Paths in the configuration are relative to the resource folder, the current directory.
QString soundPath(const QString &key)
{
    const QString path =
        CPersoManager::systemInstance()->getConfigData(QStringLiteral("USatParam")).mapGet(key).asQString();
    // An empty setting must stay empty: absoluteFilePath would turn it into the folder itself.
    // With the current directory /opt/app, "sounds/beep.wav" becomes "/opt/app/sounds/beep.wav".
    if (path.isEmpty() || QFileInfo(path).isAbsolute())
        return path;
    return QDir::current().absoluteFilePath(path);
}

} // namespace

// ---- PLAY TONE ----

CUSATObjectPlayTone::CUSATObjectPlayTone(QObject *parent) : CUSATObject(parent)
{
    m_pDialog = control<CZULDialog>("PLUGINUSAT_PLAYTONE_DIALOG");
    m_pContent = control<CLabel>("PLUGINUSAT_PLAYTONE_LABEL_CONTENT");
    m_pOK = control<CButton>("PLUGINUSAT_PLAYTONE_BUTTON_OK");
    if (m_pContent)
        m_pContent->setTextFormat(Qt::PlainText);
    if (m_pOK)
        connect(m_pOK.data(), &QAbstractButton::clicked, this, &CUSATObjectPlayTone::clickBtnOK);
}

CUSATObjectPlayTone::~CUSATObjectPlayTone()
{
    delete m_pSound;
}

// Maps the SIM's tone number to a key of the USatParam settings. Tones 1 to 8 and 16 to 19 share
// one sound and 20 has its own; any other number falls back to the beep, so 17 gives
// OthrtDefaultVoice, while 9 and 21 give BeepVoice.
QString CUSATObjectPlayTone::soundKey(int tone)
{
    if ((tone >= 1 && tone <= 8) || (tone >= 16 && tone <= 19))
        return QStringLiteral("OthrtDefaultVoice");
    if (tone == 20)
        return QStringLiteral("InComingSMSVoice");
    return QStringLiteral("BeepVoice");
}

void CUSATObjectPlayTone::init(QString text)
{
    if (m_isInited)
        showPlayToneWithCommand(text);
}

void CUSATObjectPlayTone::showPlayToneWithCommand(const QString &text)
{
    closeAllWindows();
    m_req = TSTKPlayToneReq();
    m_codec.DecodePlayToneReq(text.toUtf8().constData(), m_req);
    setMenuTitle(m_pDialog);
    if (m_pContent) {
        m_pContent->setText(QString::fromStdWString(m_req.alpha));
        m_pContent->setVisible(m_req.alphaPresent != 0);
    }
    if (!m_req.tonePresent)
        return;
    // The sound of the previous command is deleted before its pointer is overwritten, so one sound
    // exists at a time. On the first command the pointer is null and the delete does nothing.
    delete m_pSound;
    m_pSound = new CMSound(soundPath(soundKey(m_req.tone)), this);
    m_pSound->setLoops(-1);
    m_pSound->play();
    // The command's one answer: the tone plays. OK then only stops it.
    std::string out;
    m_codec.EncodePlayToneResponse(STK_RESULT_OK, out);
    postTerminalResponse(out);
    showCentred(m_pDialog);
    // The duration counts tenths of a second, so 20 gives 2000 ms. Without one no time-out is
    // started, and it is left to OK or closeUI to stop the sound.
    if (m_req.durationPresent)
        startTimeout(m_req.duration * 100, &CUSATObjectPlayTone::playToneTimeout);
}

// Ends the sound and its time-out together. If the time-out were left running after OK or closeUI,
// it could fire during a later tone and cut that one short.
void CUSATObjectPlayTone::stopSound()
{
    stopTimeout();
    if (m_pSound)
        m_pSound->stop();
}

void CUSATObjectPlayTone::playToneTimeout()
{
    stopSound();
    acceptIfVisible(m_pDialog);
}

void CUSATObjectPlayTone::clickBtnOK()
{
    stopSound();
    std::string out;
    m_codec.EncodePlayToneResponse(STK_RESULT_SESSION_ENDED, out);
    postTerminalResponse(out);
    acceptIfVisible(m_pDialog);
}

void CUSATObjectPlayTone::closeUI()
{
    stopSound();
    acceptIfVisible(m_pDialog);
}

void CUSATObjectPlayTone::clear()
{
    if (m_pContent)
        m_pContent->clear();
}

// ---- SEND SS, SEND USSD, SEND SHORT MESSAGE ----

CUSATObjectSendBase::CUSATObjectSendBase(QObject *parent, const char *prefix, const char *waitingText)
    : CUSATObject(parent), m_waitingText(waitingText)
{
    // The prefix selects the set of controls: PLUGINUSAT_SENDSS leads to PLUGINUSAT_SENDSS_DIALOG,
    // PLUGINUSAT_SENDSS_LABEL_CONTENT and PLUGINUSAT_SENDSS_LABEL_MOVIE. A new subclass needs
    // controls named by this pattern.
    const QByteArray id(prefix);
    m_pDialog = control<CZULDialog>((id + "_DIALOG").constData());
    m_pContent = control<CLabel>((id + "_LABEL_CONTENT").constData());
    m_pMovie = control<CLabel>((id + "_LABEL_MOVIE").constData());
    if (m_pContent)
        m_pContent->setTextFormat(Qt::PlainText);
}

// The common course of the three sending commands. Each passes the codec method for its own
// request as a member pointer, since the requests differ in encoding but all fill a TSTKSendReq.
void CUSATObjectSendBase::show(const QString &text, int (CSTKCodec::*decode)(const char *, TSTKSendReq &) const,
                               bool menuTitle, bool sendingSS)
{
    closeAllWindows();
    // Raised after closeAllWindows, because a run of SEND SS's closeUI at that point would clear
    // it again.
    if (sendingSS)
        m_isSendingSS = true;
    m_req = TSTKSendReq();
    (m_codec.*decode)(text.toUtf8().constData(), m_req);
    if (menuTitle)
        setMenuTitle(m_pDialog);
    // A text that is present but empty means that the user is to see nothing, so no dialog opens.
    // A missing text is a different case: the dialog opens with the built-in waiting text.
    if (m_req.alphaPresent && m_req.alpha.empty())
        return;
    if (m_pContent)
        m_pContent->setText(m_req.alphaPresent ? QString::fromStdWString(m_req.alpha)
                                               : QString::fromLatin1(m_waitingText));
    showCentred(m_pDialog);
}

void CUSATObjectSendBase::closeUI()
{
    acceptIfVisible(m_pDialog);
}

void CUSATObjectSendBase::clear()
{
    if (m_pContent)
        m_pContent->clear();
}

CUSATObjectSendSS::CUSATObjectSendSS(QObject *parent)
    : CUSATObjectSendBase(parent, "PLUGINUSAT_SENDSS", "Now, it's sending SS...")
{
}

void CUSATObjectSendSS::init(QString text)
{
    if (!m_isInited)
        return;
    // The last argument marks an SS operation as running, which makes a SET UP CALL arriving
    // meanwhile be refused.
    show(text, &CSTKCodec::DecodeSendSSReq, false, true);
}

void CUSATObjectSendSS::closeUI()
{
    CUSATObjectSendBase::closeUI();
    // The SS operation is over, so calls may be set up again. This is done even if no dialog was
    // shown for it.
    m_isSendingSS = false;
}

CUSATObjectSendUSSD::CUSATObjectSendUSSD(QObject *parent)
    : CUSATObjectSendBase(parent, "PLUGINUSAT_SENDUSSD", "Now, it's sending USSD...")
{
}

void CUSATObjectSendUSSD::init(QString text)
{
    if (m_isInited)
        show(text, &CSTKCodec::DecodeSendUSSDReq, false);
}

CUSATObjectSendSMS::CUSATObjectSendSMS(QObject *parent)
    : CUSATObjectSendBase(parent, "PLUGINUSAT_SENDSMS", "Now, it's sending SMS...")
{
}

// Unlike SS and USSD, this notice also gets the menu title.
void CUSATObjectSendSMS::init(QString text)
{
    if (m_isInited)
        show(text, &CSTKCodec::DecodeSendSMSReq, true);
}

// ---- SET UP CALL ----

CUSATObjectVoiceCall::CUSATObjectVoiceCall(QObject *parent) : CUSATObject(parent)
{
    m_pDialog = control<CZULDialog>("PLUGINUSAT_ASKVOICECALL_DIALOG");
    m_pContent = control<CLabel>("PLUGINUSAT_ASKVOICECALL_LABEL_CONTENT");
    m_pOK = control<CButton>("PLUGINUSAT_ASKVOICECALL_BUTTON_OK");
    m_pCancel = control<CButton>("PLUGINUSAT_ASKVOICECALL_BUTTON_CANCEL");
    if (m_pContent)
        m_pContent->setTextFormat(Qt::PlainText);
    // Built once and shown again for each refused call. It shares the dialog's parent, or has none
    // if the dialog is missing.
    m_pBox = new CMMessageBox(QString(), nullptr, m_pDialog ? m_pDialog->parentWidget() : nullptr);
    m_pBox->setModal(true);
    m_pBox->setDefaultButton(2);
    m_pBox->setButtonStyle(1);
    m_pBox->setWarning(true);  // the call is refused
    m_pBox->setText(localizedString(QStringLiteral("IDS_USAT_VOICECALL_UNABLE")));
    // Without a parent widget nothing else would delete the box, so it is tied to the end of this
    // object.
    if (!m_pBox->parentWidget())
        connect(this, &QObject::destroyed, m_pBox, &QObject::deleteLater);
    // Uses the Cancel answer, so the SIM learns that the call was not accepted.
    answerOnLeave(m_pDialog, [this] { clickBtnCancel(); });
    if (m_pOK)
        connect(m_pOK.data(), &QAbstractButton::clicked, this, &CUSATObjectVoiceCall::clickBtnOK);
    if (m_pCancel)
        connect(m_pCancel.data(), &QAbstractButton::clicked, this, &CUSATObjectVoiceCall::clickBtnCancel);
}

void CUSATObjectVoiceCall::init(QString text)
{
    if (m_isInited)
        showSetupCallWithCommand(text);
}

// Goes through the reasons against a call before it asks the user: first a missing voice plugin,
// then a running SS operation. Only after both checks is the request decoded, so m_req still holds
// the previous call when one of them ends the command.
void CUSATObjectVoiceCall::showSetupCallWithCommand(const QString &text)
{
    closeAllWindows();
    if (!checkPlugin(QStringLiteral("PluginVoiceCall"))) {
        // Placed before it is shown, which then puts it over the main window: placed after, a box
        // without a parent dialog goes to the middle of the screen, away from the window.
        if (!m_pBox->isVisible())
            m_pBox->center();
        m_pBox->show();
        // Answers the SIM right away; the box just informs the user, and closing it sends nothing
        // from here.
        clickBtnCancel();
        return;
    }
    // A call is not started while an SS operation is running. The SIM is told that the terminal is
    // unable, and the user is not asked.
    if (m_isSendingSS) {
        TSTKSetupCallCnf cnf;
        cnf.result = STK_RESULT_UNABLE;
        std::string out;
        m_codec.EncodeSetupCallResponse(cnf, out);
        postTerminalResponse(out);
        return;
    }
    m_req = TSTKSetupCallReq();
    m_codec.DecodeSetupCallReq(text.toUtf8().constData(), m_req);
    // Without a confirmation text there is nothing to ask, so the call goes on as if OK had been
    // pressed.
    if (!m_req.confirmationPresent) {
        clickBtnOK();
        return;
    }
    if (m_pContent)
        m_pContent->setText(QString::fromStdWString(m_req.confirmation));
    showCentred(m_pDialog);
}

// Hands the call to the host's dial service and closes the dialog; no response is encoded here. It
// reads m_req, so the request must have been decoded before.
void CUSATObjectVoiceCall::clickBtnOK()
{
    CDataValue call(VALUE_TYPE_MAP);
    call.mapSet("Key_For_Dial_Type", CDataValue(m_req.callType));
    call.mapSet("Key_For_USAT_Call_Bool_Duration", CDataValue(m_req.durationPresent != 0));
    call.mapSet("Key_For_USAT_Call_Int_Duration", CDataValue(m_req.duration));
    call.mapSet("Key_For_USAT_Call_Bool_SubAddress", CDataValue(m_req.subAddressPresent != 0));
    // The flag and the string go together: without a sub-address the service gets false and an
    // empty string.
    call.mapSet("Key_For_USAT_Call_String_SubAddress",
                CDataValue(m_req.subAddressPresent ? QString::fromStdString(m_req.subAddress) : QString()));
    center()->InvokeModuleServiceByMessage("MODULE_USAT_CALL_DIAL", &call);
    acceptIfVisible(m_pDialog);
}

// Reports the call as not accepted. Besides the button, the missing-plugin path comes here too,
// before the dialog has been shown for this command.
void CUSATObjectVoiceCall::clickBtnCancel()
{
    TSTKSetupCallCnf cnf;
    cnf.result = STK_RESULT_NOT_ACCEPTED;
    std::string out;
    m_codec.EncodeSetupCallResponse(cnf, out);
    answerAndClose(out, m_pDialog);
}

// Closes the dialog without encoding an answer; this class starts no time-out that would have to
// be stopped.
void CUSATObjectVoiceCall::closeUI()
{
    acceptIfVisible(m_pDialog);
}

void CUSATObjectVoiceCall::clear()
{
    if (m_pContent)
        m_pContent->clear();
}
