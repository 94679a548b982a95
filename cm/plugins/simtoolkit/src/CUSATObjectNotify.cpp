/*
 * Shows the SIM's DISPLAY TEXT in a dialog and handles several commands that need no dialog. A
 * text is decoded, checked against a busy screen, shown, and then answered by a button or by its
 * time; some texts ask for their answer at once. The busy check uses two flags that
 * handleTabIsChanged stores on each change of tab, and the same method sends the envelopes the SIM
 * is waiting for. Of the other commands, idle text and refresh are passed to host services, while
 * the rest are answered with a fixed result.
 */
#include "CUSATObjectNotify.h"

#include <CButton.h>
#include <CDataValue.h>
#include <CTextEdit.h>
#include <CZULDialog.h>
#include <MessageCenter.h>

namespace {

// Used when the SIM gives no duration of its own.
const int kDisplayTextTimeoutMs = 30000;

MessageCenter *center()
{
    return MessageCenter::defaultCenter();
}

// "Unable to process the command", with the additional byte that says why.
TSTKResultCnf unable(unsigned char additional)
{
    TSTKResultCnf cnf;
    cnf.result = STK_RESULT_UNABLE;
    cnf.additionalPresent = 1;
    cnf.additional = additional;
    return cnf;
}

} // namespace

// ---- DISPLAY TEXT ----

CUSATObjectDisplayText::CUSATObjectDisplayText(QObject *parent) : CUSATObject(parent)
{
    m_pDialog = control<CZULDialog>("PLUGINUSAT_DISPLAYTEXT_DIALOG");
    m_pContent = control<CTextEdit>("PLUGINUSAT_DISPLAYTEXT_LABEL_CONTENT");
    m_pOK = control<CButton>("PLUGINUSAT_DISPLAYTEXT_BUTTON_OK");
    m_pBack = control<CButton>("PLUGINUSAT_DISPLAYTEXT_BUTTON_BACK");
    m_pExit = control<CButton>("PLUGINUSAT_DISPLAYTEXT_BUTTON_EXIT");
    if (m_pContent)
        m_pContent->setReadOnly(true);
    answerOnLeave(m_pDialog, [this] { clickBtnExit(); });
    if (m_pOK)
        connect(m_pOK.data(), &QAbstractButton::clicked, this, &CUSATObjectDisplayText::clickBtnOK);
    if (m_pBack)
        connect(m_pBack.data(), &QAbstractButton::clicked, this, &CUSATObjectDisplayText::clickBtnBack);
    if (m_pExit)
        connect(m_pExit.data(), &QAbstractButton::clicked, this, &CUSATObjectDisplayText::clickBtnExit);
}

// The result for a text that was shown. It reports a missing icon only if the request both carried
// an icon and asked for it; otherwise it is the plain OK.
int CUSATObjectDisplayText::performedResult() const
{
    return m_req.iconPresent == 1 && m_req.iconRequested == 1 ? STK_RESULT_OK_NO_ICON : STK_RESULT_OK;
}

void CUSATObjectDisplayText::init(QString text)
{
    if (!m_isInited)
        return;
    closeAllWindows();
    // A fresh request keeps the duration and response flags of the previous text from applying to
    // this one.
    m_req = TSTKDisplayTextReq();
    m_codec.DecodeDisplayTextReq(text.toUtf8().constData(), m_req);
    setMenuTitle(m_pDialog);
    std::string out;
    // Refuses a text only if the application is busy, the SIM's page is not in front and the text
    // is not of high priority. With AppBusy true and SatShow false, a normal text gets the
    // screen-busy answer and a high-priority one is shown. Both flags start as false, so before
    // the first tab change no text is refused.
    if (m_bAppBusy && !m_bSatShow && !m_req.highPriority) {
        m_codec.EncodeDisplayTextResponse(unable(STK_ADDITIONAL_SCREEN_BUSY), out);
        postTerminalResponse(out);
        return;
    }
    // The SIM's text is shown as it stands, never read as markup.
    if (m_pContent)
        m_pContent->setPlainText(QString::fromStdWString(m_req.text));
    // A text with its own duration is ended by the clock, so OK is disabled for it.
    if (m_pOK)
        m_pOK->setEnabled(!m_req.durationPresent);
    // The SIM wants its answer now and not after the user has read the text, so the response goes
    // out before the dialog opens.
    if (m_req.immediateResponsePresent == 1 && m_req.immediateResponse == 1) {
        TSTKDisplayTextCnf cnf;
        cnf.result = performedResult();
        m_codec.EncodeDisplayTextResponse(cnf, out);
        postTerminalResponse(out);
    }
    // The duration counts tenths of a second: 50 becomes 5000 ms. Without one the default of 30000
    // ms applies.
    startTimeout(m_req.durationPresent ? m_req.duration * 100 : kDisplayTextTimeoutMs,
                 &CUSATObjectDisplayText::displayTextTimeout);
    showCentred(m_pDialog);
}

void CUSATObjectDisplayText::press(int result)
{
    // One press answers (unless the text was answered already) and closes the dialog.
    TSTKDisplayTextCnf cnf;
    cnf.result = result;
    std::string out;
    m_codec.EncodeDisplayTextResponse(cnf, out);
    answerAndClose(out, m_pDialog);
}

void CUSATObjectDisplayText::clickBtnOK()
{
    press(performedResult());
}

void CUSATObjectDisplayText::clickBtnBack()
{
    press(STK_RESULT_BACKWARD);
}

void CUSATObjectDisplayText::clickBtnExit()
{
    press(STK_RESULT_SESSION_ENDED);
}

void CUSATObjectDisplayText::displayTextTimeout()
{
    stopTimeout();
    const bool immediate = m_req.immediateResponsePresent == 1 && m_req.immediateResponse == 1;
    std::string out;
    // A text that waits for the user and has not been answered reports that no response came, and
    // this branch does not close the dialog. A text that need not wait has done its job when its
    // time is over, so it gets the normal result and the dialog closes.
    if (m_req.waitForUser) {
        if (!immediate) {
            TSTKDisplayTextCnf cnf;
            cnf.result = STK_RESULT_NO_RESPONSE;
            m_codec.EncodeDisplayTextResponse(cnf, out);
            postTerminalResponse(out);
            return;
        }
        acceptIfVisible(m_pDialog);
    }
    TSTKDisplayTextCnf cnf;
    cnf.result = performedResult();
    m_codec.EncodeDisplayTextResponse(cnf, out);
    postTerminalResponse(out);
    acceptIfVisible(m_pDialog);
}

void CUSATObjectDisplayText::closeUI()
{
    // The command is over: its time-out must not answer the next one.
    stopTimeout();
    acceptIfVisible(m_pDialog);
}

void CUSATObjectDisplayText::clear()
{
    if (m_pContent)
        m_pContent->clear();
}

// Stores the two flags that init checks and sends the pending envelopes. A missing or null map
// changes nothing, so the last known state stays in force.
void CUSATObjectDisplayText::handleTabIsChanged(CDataValue *map)
{
    if (!map || map->isNull())
        return;
    m_bAppBusy = map->mapGet("AppBusy").asBool();
    m_bSatShow = map->mapGet("SatShow").asBool();
    std::string out;
    // Idle screen available is reported only once the application is no longer busy; until then
    // m_isIdleSet stays set and a later tab change tries again. Clearing it makes one request
    // yield one envelope.
    if (!m_bAppBusy && m_isIdleSet) {
        m_codec.EncodeIdleScreenAvailableEnvelope(out);
        postDirect(out);
        m_isIdleSet = false;
    }
    // A change of tab itself counts as user activity, so this does not depend on the busy flag.
    if (m_isActivity) {
        m_codec.EncodeUserActivityEnvelope(out);
        postDirect(out);
        m_isActivity = false;
    }
}

// ---- commands without a dialog ----

void CUSATObjectSetIdle::init(QString text)
{
    if (!m_isInited)
        return;
    // The text is handed to the host as decoded; an empty one is passed on like any other.
    TSTKSetupIdleModeTextReq req;
    m_codec.DecodeSetupIdleModeTextReq(text.toUtf8().constData(), req);
    const CDataValue idle(QString::fromStdWString(req.text));
    center()->InvokeModuleServiceByMessage("MODULE_PARAM_USAT_IDLE_MODE_TEXT", &idle);
    std::string out;
    m_codec.EncodeSetupIdleModeTextResponse(STK_RESULT_OK, out);
    postDirect(out);
}

void CUSATObjectSetIdle::reset()
{
    center()->InvokeModuleServiceByMessage("MODULE_PARAM_USAT_IDLE_REFREASH");
}

// Passes the command to the host without reading its text, and encodes no response here.
void CUSATObjectCommandRefresh::init(QString)
{
    if (!m_isInited)
        return;
    center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_USAT_IDLE_REFREASH");
}

// Declines without decoding the request, since the answer is the same whatever it contains.
void CUSATObjectLangNoti::init(QString)
{
    if (!m_isInited)
        return;
    std::string out;
    m_codec.EncodeLanguageNotificationResponse(unable(0x00), out);
    postTerminalResponse(out);
}

// Declined in the same way, but with the response form that belongs to SEND DTMF.
void CUSATObjectSendDTMF::init(QString)
{
    if (!m_isInited)
        return;
    std::string out;
    m_codec.EncodeSendDTMFResponse(unable(0x00), out);
    postTerminalResponse(out);
}

// Does not read the request, so it can serve any command. Just the result is set; the item fields
// keep their defaults because nothing was chosen.
void CUSATObjectDefault::init(QString)
{
    if (!m_isInited)
        return;
    TSTKSelectItemCnf cnf;
    cnf.result = STK_RESULT_SESSION_ENDED;
    std::string out;
    m_codec.EncodeSelectItemResponse(cnf, out);
    postTerminalResponse(out);
}
