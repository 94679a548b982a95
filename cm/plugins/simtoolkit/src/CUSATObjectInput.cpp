/*
 * Runs the two commands that ask the user for text: one for a whole string, one for a single key
 * or a yes/no choice. In both, init() closes other dialogs, decodes the command, sets up the
 * controls and starts a time-out. Edits are checked against the command's format, and a rejected
 * one is replaced by the last accepted text in m_strLast. Buttons, the close box, Escape and the
 * time-out all end in one encoded response, sent through the base class so that a command is
 * answered once. Controls are looked up by id in the constructors and may be null, hence the
 * checks before their use.
 */
#include "CUSATObjectInput.h"

#include "CUSatKeyBoardWidget.h"

#include <CButton.h>
#include <CLabel.h>
#include <CLimitLenTextEdit.h>
#include <CLineEdit.h>
#include <CZULDialog.h>
#include <MessageCenter.h>

namespace {

// Used for each GET INPUT, and started again by every accepted edit.
const int kGetInputTimeoutMs = 60000;
// Used for GET INKEY when the command brings no duration of its own.
const int kGetInkeyTimeoutMs = 30000;

// Skips a null button, so a layout without one of the buttons still works. The element is the
// receiver, so the connection ends with it.
template <typename Element>
void onClick(QAbstractButton *button, Element *element, void (Element::*slot)())
{
    if (button)
        QObject::connect(button, &QAbstractButton::clicked, element, slot);
}

void setShown(QWidget *widget, bool shown)
{
    if (widget)
        widget->setVisible(shown);
}

} // namespace

// ---- GET INPUT ----

CUSATObjectGetInput::CUSATObjectGetInput(QObject *parent) : CUSATObject(parent)
{
    m_pDialog = control<CZULDialog>("PLUGINUSAT_GETINPUT_DIALOG");
    m_pPrompt = control<CLabel>("PLUGINUSAT_GETINPUT_LABEL_CONTENT");
    m_pOK = control<CButton>("PLUGINUSAT_GETINPUT_BUTTON_OK");
    m_pBack = control<CButton>("PLUGINUSAT_GETINPUT_BUTTON_BACK");
    m_pExit = control<CButton>("PLUGINUSAT_GETINPUT_BUTTON_EXIT");
    m_pHelp = control<CButton>("PLUGINUSAT_GETINPUT_BUTTON_HELP");
    m_pLine = control<CLineEdit>("PLUGINUSAT_GETINPUT_LINEEDIT_INPUT");
    m_pText = control<CLimitLenTextEdit>("PLUGINUSAT_GETINPUT_TEXTEDIT_INPUT");
    m_pCount = control<CLabel>("PLUGINUSAT_GETINPUT_LABEL_CURCOUNT");
    // The prompt is the SIM's text and must not be read as markup.
    if (m_pPrompt)
        m_pPrompt->setTextFormat(Qt::PlainText);
    // The close box and Escape count as Exit, so they end the session.
    answerOnLeave(m_pDialog.data(), [this] { clickBtnExit(); });
    onClick(m_pOK, this, &CUSATObjectGetInput::clickBtnOK);
    onClick(m_pBack, this, &CUSATObjectGetInput::clickBtnBack);
    onClick(m_pExit, this, &CUSATObjectGetInput::clickBtnExit);
    onClick(m_pHelp, this, &CUSATObjectGetInput::clickBtnHelp);
    // The slot has two overloads, and the cast picks one: the line edit's signal carries the new
    // text, while the text edit's carries none and its slot reads the field itself.
    if (m_pLine)
        connect(m_pLine.data(), &QLineEdit::textChanged, this,
                static_cast<void (CUSATObjectGetInput::*)(QString)>(&CUSATObjectGetInput::inputTextchange));
    if (m_pText)
        connect(m_pText.data(), &QTextEdit::textChanged, this,
                static_cast<void (CUSATObjectGetInput::*)()>(&CUSATObjectGetInput::inputTextchange));
}

// Commands are ignored until the page has handled the toolkit's start reply and set m_isInited.
void CUSATObjectGetInput::init(QString text)
{
    if (m_isInited)
        showGetInputWindowWithCommand(text);
}

void CUSATObjectGetInput::showGetInputWindowWithCommand(const QString &text)
{
    // Has to come first: it also closes this element's own dialog and stops its time-out, which
    // would undo the set-up below.
    closeAllWindows();
    // A fresh request keeps values of the previous command from showing through where the decoder
    // sets nothing.
    m_req = TSTKGetInputReq();
    m_codec.DecodeGetInputReq(text.toUtf8().constData(), m_req);
    setMenuTitle(m_pDialog);
    if (m_pPrompt)
        m_pPrompt->setText(QString::fromStdWString(m_req.text));
    // Emptied before the fields: their change signals then find the text equal to m_strLast and
    // return, instead of counting as edits and starting a time-out.
    m_strLast.clear();
    // -1 stands for no limit, since 0 is a length the command may give.
    m_nMaxLength = -1;
    m_nMinLength = -1;
    if (m_pLine)
        m_pLine->clear();
    if (m_pText)
        m_pText->clear();
    m_nFormat = m_req.format;
    setShown(m_pHelp, m_req.helpAvailable != 0);
    m_bHidden = m_req.hidden != 0;
    if (m_bHidden && m_nFormat != 2)
        return;
    if (m_req.maxLengthPresent)
        m_nMaxLength = m_req.maxLength;
    // 32767 is QLineEdit's own default, which lifts the limit of an earlier command. The text edit
    // gets no such limit; its change slot enforces the maximum.
    if (m_pLine)
        m_pLine->setMaxLength(m_nMaxLength >= 0 ? m_nMaxLength : 32767);
    if (m_req.minLengthPresent)
        m_nMinLength = m_req.minLength;
    // Runs before the default text goes in, whose change signals update the count again.
    refreshShowCount(0);
    // The limits must be set by now, because the preset passes through the change slots. With a
    // maximum of 4 and the preset "12345", the line edit keeps "1234", its slot stores that in
    // m_strLast, and the text edit, being too long, falls back to "1234" as well.
    if (m_req.defaultTextPresent) {
        const QString preset = QString::fromStdWString(m_req.defaultText);
        if (m_pLine)
            m_pLine->setText(preset);
        if (m_pText)
            m_pText->setPlainText(preset);
    }
    showCentred(m_pDialog);
    if (m_pLine) {
        m_pLine->setEchoMode(m_bHidden ? QLineEdit::Password : QLineEdit::Normal);
        // One field is shown at a time: the line edit for hidden input, the text edit otherwise.
        // clickBtnOK() relies on this to know which one to read.
        m_pLine->setVisible(m_bHidden);
    }
    setShown(m_pText, !m_bHidden);
    if (m_bHidden && m_pLine)
        m_pLine->setFocus();
    else if (!m_bHidden && m_pText)
        m_pText->setFocus();
    startTimeout(kGetInputTimeoutMs, &CUSATObjectGetInput::getInputTimeOut);
}

// Must run after every accepted change. With a minimum of 4 and a maximum of 10, a count of 3
// turns OK off and shows "3/10"; without a maximum it shows "3". OK is handled first, so it is
// right even when there is no count label.
void CUSATObjectGetInput::refreshShowCount(int count)
{
    // OK answers only a text the SIM takes: below its shortest length it stays off.
    if (m_pOK)
        m_pOK->setEnabled(m_nMinLength < 0 || count >= m_nMinLength);
    if (!m_pCount)
        return;
    m_pCount->setText(m_nMaxLength < 0 ? QString::number(count)
                                       : QStringLiteral("%1/%2").arg(count).arg(m_nMaxLength));
}

// Line edit version. Restoring the old text fires this slot again, and the comparison with
// m_strLast ends that second call.
void CUSATObjectGetInput::inputTextchange(QString strText)
{
    if (strText == m_strLast || !m_pLine)
        return;
    if (!checkInput(strText, m_nFormat)) {
        m_pLine->setText(m_strLast);
        // setText() moves the cursor to the end, so it is put back to its place after the last
        // accepted edit.
        m_pLine->setCursorPosition(m_nCursor);
        return;
    }
    m_nCursor = m_pLine->cursorPosition();
    m_strLast = strText;
    refreshShowCount(strText.size());
    startTimeout(kGetInputTimeoutMs, &CUSATObjectGetInput::getInputTimeOut);
}

// Text edit version: it also checks the maximum length, and takes the same way out when its own
// restore fires it again.
void CUSATObjectGetInput::inputTextchange()
{
    if (!m_pText)
        return;
    const QString text = m_pText->toPlainText();
    if (text == m_strLast)
        return;
    // One typed character has moved the cursor one place on, so the old place is one back. In
    // format 2, typing "x" after the 1 of "12" gives "1x2" with the cursor at 2; the text returns
    // to "12" and the cursor to 1.
    const int position = m_pText->textCursor().position() - 1;
    if ((m_nMaxLength >= 0 && text.size() > m_nMaxLength) || !checkInput(text, m_nFormat)) {
        m_pText->setPlainText(m_strLast);
        QTextCursor cursor = m_pText->textCursor();
        // A rejected paste can leave the cursor far beyond the restored text, and an emptied field
        // gives -1; the bounds keep the position valid.
        cursor.setPosition(qBound(0, position, m_strLast.size()));
        m_pText->setTextCursor(cursor);
        return;
    }
    m_textCursor = m_pText->textCursor();
    m_strLast = text;
    refreshShowCount(text.size());
    startTimeout(kGetInputTimeoutMs, &CUSATObjectGetInput::getInputTimeOut);
}

// Reads the field that is not hidden, and checks the minimum again before anything is sent.
void CUSATObjectGetInput::clickBtnOK()
{
    const QString text = (!m_pLine || m_pLine->isHidden()) ? (m_pText ? m_pText->toPlainText() : QString())
                                                           : m_pLine->text();
    if (m_nMinLength >= 0 && text.size() < m_nMinLength)
        return;
    TSTKGetInputCnf cnf;
    // The dialog shows no icon, so a command that brought one is answered with the result that
    // says so.
    cnf.result = m_req.iconPresent ? STK_RESULT_OK_NO_ICON : STK_RESULT_OK;
    cnf.format = m_nFormat;
    // Empty input is a valid answer when there is no minimum above 0; it is marked as carrying no
    // text.
    cnf.textPresent = text.isEmpty() ? 0 : 1;
    cnf.text = text.toStdWString();
    std::string out;
    m_codec.EncodeGetInputResponse(cnf, out);
    answerAndClose(out, m_pDialog);
}

// Ends the command with a result and no text. Without withFormat the format field is sent as 0, as
// Help does. If the user did not cause it, the dialog stays open; a later press then finds the
// command answered, sends nothing and just closes it.
void CUSATObjectGetInput::answerWithout(int result, bool withFormat, bool byUser)
{
    TSTKGetInputCnf cnf;
    cnf.result = result;
    cnf.format = withFormat ? m_nFormat : 0;
    std::string out;
    m_codec.EncodeGetInputResponse(cnf, out);
    if (byUser) {
        answerAndClose(out, m_pDialog);
        return;
    }
    stopTimeout();
    postTerminalResponse(out);
}

void CUSATObjectGetInput::clickBtnHelp()
{
    answerWithout(STK_RESULT_HELP, false);
}

void CUSATObjectGetInput::clickBtnBack()
{
    answerWithout(STK_RESULT_BACKWARD, true);
}

void CUSATObjectGetInput::clickBtnExit()
{
    answerWithout(STK_RESULT_SESSION_ENDED, true);
}

void CUSATObjectGetInput::getInputTimeOut()
{
    answerWithout(STK_RESULT_NO_RESPONSE, true, false);
}

// Closes without any answer to the SIM.
void CUSATObjectGetInput::closeUI()
{
    // The command is over: its time-out must not answer the next one.
    stopTimeout();
    acceptIfVisible(m_pDialog);
}

void CUSATObjectGetInput::clear()
{
    if (m_pPrompt)
        m_pPrompt->clear();
    if (m_pLine)
        m_pLine->clear();
    if (m_pText)
        m_pText->clear();
}

// ---- GET INKEY ----

CUSATObjectGetInkey::CUSATObjectGetInkey(QObject *parent) : CUSATObject(parent)
{
    m_pDialog = control<CZULDialog>("PLUGINUSAT_GETINKEY_DIALOG");
    m_pPrompt = control<CLabel>("PLUGINUSAT_GETINKEY_LABEL_CONTENT");
    m_pOK = control<CButton>("PLUGINUSAT_GETINKEY_BUTTON_OK");
    m_pBack = control<CButton>("PLUGINUSAT_GETINKEY_BUTTON_BACK");
    m_pExit = control<CButton>("PLUGINUSAT_GETINKEY_BUTTON_EXIT");
    m_pYes = control<CButton>("PLUGINUSAT_GETINKEY_BUTTON_YES");
    m_pNo = control<CButton>("PLUGINUSAT_GETINKEY_BUTTON_NO");
    m_pHelp = control<CButton>("PLUGINUSAT_GETINKEY_BUTTON_HELP");
    m_pChar = control<CLineEdit>("PLUGINUSAT_GETINKEY_LINEEDIT_CHAR");
    m_pKeyboard = control<CUSatKeyBoardWidget>("PLUGINUSAT_GETINKEY_KEYBOARD");
    if (m_pPrompt)
        m_pPrompt->setTextFormat(Qt::PlainText);
    // As in GET INPUT, the close box and Escape answer like Exit.
    answerOnLeave(m_pDialog.data(), [this] { clickBtnExit(); });
    onClick(m_pOK, this, &CUSATObjectGetInkey::clickBtnOK);
    onClick(m_pBack, this, &CUSATObjectGetInkey::clickBtnBack);
    onClick(m_pExit, this, &CUSATObjectGetInkey::clickBtnExit);
    onClick(m_pYes, this, &CUSATObjectGetInkey::clickBtnYes);
    onClick(m_pNo, this, &CUSATObjectGetInkey::clickBtnNo);
    onClick(m_pHelp, this, &CUSATObjectGetInkey::clickBtnHelp);
    if (m_pChar)
        connect(m_pChar.data(), &QLineEdit::textChanged, this, &CUSATObjectGetInkey::inKeyTextchange);
    // Keys of the on-screen keyboard arrive one by one and are written into the same field that
    // typing uses.
    if (m_pKeyboard)
        connect(m_pKeyboard.data(), &CUSatKeyBoardWidget::sendCharacter, this,
                &CUSATObjectGetInkey::receiveCharFromKeyboardControl);
}

void CUSATObjectGetInkey::init(QString text)
{
    if (m_isInited)
        showGetInkeyWindowWithCommand(text);
}

// Same order as for GET INPUT: close the others, decode into a fresh request, set up the controls,
// show, and start the time-out last.
void CUSATObjectGetInkey::showGetInkeyWindowWithCommand(const QString &text)
{
    closeAllWindows();
    m_req = TSTKGetInkeyReq();
    m_codec.DecodeGetInkeyReq(text.toUtf8().constData(), m_req);
    setMenuTitle(m_pDialog);
    if (m_pPrompt)
        m_pPrompt->setText(QString::fromStdWString(m_req.text));
    // Again emptied before the field, so that clearing it is not taken for a key press.
    m_strLast.clear();
    if (m_pChar)
        m_pChar->clear();
    m_nFormat = m_req.format;
    setShown(m_pHelp, m_req.helpAvailable != 0);

    bool yesNo = false;
    bool ok = true;
    bool back = true;
    bool entry = true;
    int keys = 0;
    // The format chooses the controls. Format 1 is a plain yes/no question without a field, and
    // format 5 adds the field to it. Format 4 has no OK, because a single key answers at once. Any
    // format not listed gets OK, Back and the field but no keyboard. The key counts equal the
    // number of characters checkInput() accepts: 12 for format 4, and 13 for format 2, which adds
    // the plus sign. Exit is shown in every case.
    switch (m_nFormat) {
    case 2: keys = 13; break;
    case 4: ok = false; keys = 12; break;
    case 1: yesNo = true; ok = back = entry = false; break;
    case 5: yesNo = true; ok = back = false; break;
    default: break;
    }
    setShown(m_pYes, yesNo);
    setShown(m_pNo, yesNo);
    setShown(m_pOK, ok);
    setShown(m_pBack, back);
    setShown(m_pExit, true);
    setShown(m_pChar, entry);
    if (m_pKeyboard) {
        if (keys > 0) {
            m_pKeyboard->setKeyCount(keys);
            m_pKeyboard->createChild();
        }
        m_pKeyboard->setVisible(keys > 0);
    }
    if (m_pDialog && !m_pDialog->isVisible()) {
        if (m_pChar) {
            m_pChar->clear();
            m_pChar->setFocus();
        }
        showCentred(m_pDialog);
    }
    // A duration of 50 gives 5000 ms, and no duration gives 30000. Unlike GET INPUT, typing does
    // not start the wait again.
    startTimeout(m_req.durationPresent ? m_req.duration * 100 : kGetInkeyTimeoutMs,
                 &CUSATObjectGetInkey::getInkeyTimeOut);
}

// With needsRequested, the command must also have asked for the icon. For an icon that is present
// but not requested, OK gives STK_RESULT_OK_NO_ICON while Yes gives STK_RESULT_OK.
int CUSATObjectGetInkey::iconResult(bool needsRequested) const
{
    const bool icon = m_req.iconPresent && (!needsRequested || m_req.iconRequested);
    return icon ? STK_RESULT_OK_NO_ICON : STK_RESULT_OK;
}

// The response carries a time only if the command had a duration. The value comes from the page's
// getElapsedTime(), which counts from the arrival of the command.
void CUSATObjectGetInkey::addElapsed(TSTKGetInkeyCnf &cnf) const
{
    if (!m_req.durationPresent)
        return;
    cnf.durationPresent = 1;
    cnf.duration =
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_USATPLUGIN_GETELAPSEDTIME").asInt();
}

// Common end of all GET INKEY answers. An answer not caused by the user stops the time-out but
// leaves the dialog open.
void CUSATObjectGetInkey::post(const TSTKGetInkeyCnf &cnf, bool byUser)
{
    std::string out;
    m_codec.EncodeGetInkeyResponse(cnf, out);
    if (byUser) {
        answerAndClose(out, m_pDialog);
        return;
    }
    stopTimeout();
    postTerminalResponse(out);
}

void CUSATObjectGetInkey::inKeyTextchange(QString strText)
{
    if (strText == m_strLast || !m_pChar)
        return;
    if (!checkInput(strText, m_nFormat)) {
        // Fires this slot again with the text equal to m_strLast, which returns at once.
        m_pChar->setText(m_strLast);
        return;
    }
    m_strLast = strText;
    if (strText.size() > 1) {
        // The field keeps the last key only.
        m_pChar->setText(strText.right(1));
        return;
    }
    // In these two formats the key itself is the answer and goes out without waiting for OK.
    if (m_nFormat == 4 || m_nFormat == 5) {
        TSTKGetInkeyCnf cnf;
        cnf.result = iconResult(true);
        cnf.format = m_nFormat;
        cnf.textPresent = 1;
        cnf.text = strText.toStdWString();
        post(cnf);
    }
}

void CUSATObjectGetInkey::receiveCharFromKeyboardControl(QString strChar)
{
    if (!m_pChar)
        return;
    // Replaces what the field held, and runs inKeyTextchange() through the change signal. In
    // format 2 the key then waits there for OK.
    m_pChar->setText(strChar);
    if (m_nFormat != 4)
        return;
    TSTKGetInkeyCnf cnf;
    cnf.result = iconResult(false);
    cnf.format = m_nFormat;
    addElapsed(cnf);
    cnf.textPresent = m_pChar->text().isEmpty() ? 0 : 1;
    cnf.text = m_pChar->text().toStdWString();
    post(cnf);
}

// An empty field is answered too, marked as having no text.
void CUSATObjectGetInkey::clickBtnOK()
{
    TSTKGetInkeyCnf cnf;
    cnf.result = iconResult(false);
    cnf.format = m_nFormat;
    const QString text = m_pChar ? m_pChar->text() : QString();
    cnf.textPresent = text.isEmpty() ? 0 : 1;
    cnf.text = text.toStdWString();
    addElapsed(cnf);
    post(cnf);
}

void CUSATObjectGetInkey::answerYesNo(bool yes)
{
    TSTKGetInkeyCnf cnf;
    cnf.result = iconResult(true);
    cnf.format = m_nFormat;
    // yesNo marks the kind of answer and yes holds the choice: Yes sends 1 and 1, No sends 1 and
    // 0.
    cnf.yesNo = 1;
    cnf.yes = yes ? 1 : 0;
    addElapsed(cnf);
    post(cnf);
}

void CUSATObjectGetInkey::clickBtnYes()
{
    answerYesNo(true);
}

void CUSATObjectGetInkey::clickBtnNo()
{
    answerYesNo(false);
}

// Used for Help, Back, Exit and the time-out: the response has a result and the format, but
// neither text nor elapsed time.
void CUSATObjectGetInkey::answerWithout(int result, bool byUser)
{
    TSTKGetInkeyCnf cnf;
    cnf.result = result;
    cnf.format = m_nFormat;
    post(cnf, byUser);
}

void CUSATObjectGetInkey::clickBtnHelp()
{
    answerWithout(STK_RESULT_HELP);
}

void CUSATObjectGetInkey::clickBtnBack()
{
    answerWithout(STK_RESULT_BACKWARD);
}

// Also reached from the close box and Escape.
void CUSATObjectGetInkey::clickBtnExit()
{
    answerWithout(STK_RESULT_SESSION_ENDED);
}

// Passes false, so the SIM gets its answer while the dialog stays on screen.
void CUSATObjectGetInkey::getInkeyTimeOut()
{
    answerWithout(STK_RESULT_NO_RESPONSE, false);
}

// Sends no answer. It also runs at the start of this element's own next command, through
// closeAllWindows().
void CUSATObjectGetInkey::closeUI()
{
    // The command is over: its time-out must not answer the next one.
    stopTimeout();
    acceptIfVisible(m_pDialog);
}

void CUSATObjectGetInkey::clear()
{
    if (m_pPrompt)
        m_pPrompt->clear();
    if (m_pChar)
        m_pChar->clear();
}
