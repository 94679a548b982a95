/*
 * Carries one request at a time through its states. send() posts it and sets m_sent; takeEcho()
 * clears m_sent and, if the request was accepted, sets m_busy and starts the timer; takeReport()
 * or the timer then ends it through finish(). A refusal or the echo of a cancel ends it in
 * takeEcho() already. Echoes and readable reports are matched by owner tag, since several pages
 * listen to the same messages. Buttons are switched through enableButtons(), which weighs the
 * caller's wish against the modem state and the gate.
 */
#include "CUssdExchange.h"

#include <CMMessageBox.h>

#include "SelfServiceControls.h"

#include <CDataValue.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CTextEdit.h>
#include <CTimeScale.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <records/NetworkRecords.h>
#include <records/UssdRecords.h>

#include <QtWidgets/QAbstractButton>

namespace {

// Names both the request posted and the echo subscribed to, so the two stay the same message.
const char kSendCmd[] = "MESSAGE_USSD_SENDCMD";
const int kRequestParameter = 40;
// DeviceHost's status for a request the network left unanswered.
const int kNoAnswerInTime = 256;

} // namespace

CUssdExchange::CUssdExchange(const Config &config)
    : m_config(config)
{
    m_answerBound.setSingleShot(true);
    // The timer is its own context object because the exchange is no QObject. The lambda goes with
    // the timer, which is a member, and so cannot outlive the exchange it captures.
    QObject::connect(&m_answerBound, &QTimer::timeout, &m_answerBound, [this] { answerOverdue(); });
}

void CUssdExchange::subscribe(QObject *page)
{
    MessageCenter *center = MessageCenter::defaultCenter();
    center->registerDeviceMessage(kSendCmd, "handleUSSDSendCmd", page);
    center->registerDeviceMessage("MESSAGE_RPT_RECEIVE_USSD", "handleUSSDReceiveCmd", page);
    center->registerModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", "onNetWorkChanged", page);
}

void CUssdExchange::setContentView(CTextEdit *view)
{
    m_view = view;
}

// Replaces the earlier list, skips null buttons and sets the new ones to the present state at
// once.
void CUssdExchange::setActionButtons(const QList<QAbstractButton *> &buttons)
{
    m_buttons.clear();
    for (QAbstractButton *button : buttons)
        if (button)
            m_buttons.append(button);
    enableButtons(!m_busy && !m_sent);
}

// Takes effect at the next enableButtons(); unlike setButtonGate() it does not refresh the buttons
// itself.
void CUssdExchange::setButtonRule(std::function<void(bool)> rule)
{
    m_buttonRule = std::move(rule);
}

void CUssdExchange::setResultRule(std::function<bool(Outcome, const QString &)> rule)
{
    m_resultRule = std::move(rule);
}

bool CUssdExchange::takenByPage(Outcome outcome, const QString &text) const
{
    return m_resultRule && m_resultRule(outcome, text);
}

QString CUssdExchange::textOf(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

void CUssdExchange::setButtonGate(std::function<bool()> gate)
{
    m_buttonGate = std::move(gate);
    refreshButtons();
}

void CUssdExchange::refreshButtons()
{
    enableButtons(!m_busy && !m_sent);
}

// A request to enable is only a wish: it is dropped while the modem is not ready or the gate says
// no, whereas disabling goes through unconditionally. A button rule receives this final value and
// the button list is then left alone.
void CUssdExchange::enableButtons(bool on)
{
    on = on && m_ready && (!m_buttonGate || m_buttonGate());
    if (m_buttonRule) {
        m_buttonRule(on);
        return;
    }
    for (const QPointer<QAbstractButton> &button : m_buttons)
        if (button)
            button->setEnabled(on);
}

void CUssdExchange::showWaitingIcon(bool show)
{
    CDataValue value(show);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", &value);
}

// Action 0 sends a command and action 1 cancels. The owner travels along so that takeEcho() can
// recognise the page's own request when it comes back.
void CUssdExchange::post(int action, const QString &command)
{
    BLUssdSendCmd request;
    request.nAction = action;
    request.strCommand = command;
    request.strOwner = m_config.owner;
    request.nParameter = kRequestParameter;
    CDataValue value;
    GetDataValueFromStruct(request, value);
    MessageCenter::defaultCenter()->postDeviceMessage(kSendCmd, &value, nullptr);
}

bool CUssdExchange::send(const QString &code)
{
    if (m_busy || m_sent || !m_ready)
        return false;
    post(0, code);
    // Blocks a second send() in the gap before the echo, when m_busy is not set yet.
    m_sent = true;
    enableButtons(false);
    return true;
}

// m_busy stays set until the cancel's echo arrives. The timer keeps running too, so a missing echo
// still ends the wait.
void CUssdExchange::cancel()
{
    if (!m_busy)
        return;
    post(1, QString());
    showIdleText();
}

void CUssdExchange::showIdleText()
{
    if (m_config.view != ResultView::ContentView || !m_view)
        return;
    m_view->setText(m_ready ? textOf(m_config.initialTextId.toLatin1().constData())
                            : textOf("IDS_USSD_NO_NETWORK"));
}

void CUssdExchange::show(const QString &text, bool reply)
{
    if (m_config.view == ResultView::ContentView) {
        if (!m_view)
            return;
        // setText() would interpret markup in the network's answer; setPlainText() shows it
        // literally.
        if (reply)
            m_view->setPlainText(text);
        else
            m_view->setText(text);
        return;
    }
    CDialog *dialog = findControl<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG");
    if (!dialog)
        return;
    if (CLabel *label = findControl<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL")) {
        label->setTextFormat(reply ? Qt::PlainText : Qt::AutoText);
        label->setText(text);
    }
    // The signs of the other pages' message boxes: the operator's answer bears the information
    // sign, a request that failed the warning sign.
    if (CLabel *sign = findControl<CLabel>("PLUGINBALANCE_MESSAGE_ICON_LABEL")) {
        const QString icon = !reply && !CMMessageBox::m_strWarningIcon.isEmpty() ? CMMessageBox::m_strWarningIcon
                                                                                 : CMMessageBox::m_strDefaultIcon;
        // An empty or unreadable icon path gives a null pixmap, and the sign is then hidden rather
        // than left as a blank space.
        const QPixmap picture(icon);
        sign->setPixmap(picture);
        sign->setVisible(!picture.isNull());
    }
    dialog->center();
    dialog->show();
}

void CUssdExchange::closeMessage()
{
    if (m_config.view != ResultView::MessageDialog)
        return;
    if (CDialog *dialog = findControl<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG"))
        dialog->accept();
}

void CUssdExchange::takeEcho(const CDataValue *data)
{
    if (!data)
        return;
    CDataValue message(*data);
    const int code = message.mapGet(IpcKey::ErrorCode).asInt();
    CDataValue echoed = message.mapGet(IpcKey::UserData);
    BLUssdSendCmd request;
    GetStructFromDataValue(echoed, request);
    // Each subscribed page gets this echo, so one page must not change its state for another's
    // request.
    if (request.strOwner != m_config.owner)
        return;
    // A cancel's echo returns the exchange to idle. The flags are cleared before the result rule
    // is called, so the page sees an idle exchange, and the rule's answer is not needed because a
    // cancel shows no text.
    if (request.nAction == 1) {
        m_answerBound.stop();
        m_busy = false;
        m_sent = false;
        takenByPage(Outcome::Cancelled, QString());
        showWaitingIcon(false);
        closeMessage();
        enableButtons(true);
        return;
    }
    m_sent = false;
    if (code != IpcReplyCode::Success) {
        m_busy = false;
        // A code without a text of its own gives null here and falls back to the general failure
        // text.
        const char *why = ussdRefusalTextId(code);
        if (!takenByPage(Outcome::Refused, QString()))
            show(textOf(why ? why : "IDS_SELFSERVICE_BALANCE_FAIL_VIEW"), false);
        enableButtons(true);
        return;
    }
    m_busy = true;
    // Started only for an accepted request, so the bound measures the wait for the report and not
    // the time until the echo.
    m_answerBound.start(CTimeScale::interval(kAnswerBoundMs));
    showWaitingIcon(true);
    if (m_config.view == ResultView::ContentView)
        show(textOf("IDS_SELFSERVICE_BALANCE_WAITING_VIEW"), false);
}

void CUssdExchange::takeReport(const CDataValue *data)
{
    CDataValue message = data ? CDataValue(*data) : CDataValue();
    // Such a report has no payload to read an owner from, so it is handled by the page's
    // configuration alone. The wait goes on: m_busy and the timer stay as they are.
    if (!data || message.mapGet(IpcKey::ErrorCode).asInt() != IpcReplyCode::Success
        || message.mapGet(IpcKey::ResponseData).isNull()) {
        if (m_config.failedReport == FailedReport::EnableButtons)
            enableButtons(true);
        return;
    }
    CDataValue payload = message.mapGet(IpcKey::ResponseData);
    BLUssdReport report;
    GetStructFromDataValue(payload, report);
    if (report.strOwner != m_config.owner)
        return;
    if (report.nStatus == 1) {
        // The network waits for a reply the page cannot give: the session ends by DeviceHost's
        // time-out, or by this page's own bound.
        m_answerBound.start(CTimeScale::interval(kAnswerBoundMs));
        enableButtons(true);
        return;
    }
    finish(report.nStatus, report.strText);
}

// A status that has a text counts as a failure and the report's own text is ignored; a status
// without one means that text is the reply. m_busy is cleared first, so a result rule already
// finds the exchange no longer busy.
void CUssdExchange::finish(int status, const QString &text)
{
    m_answerBound.stop();
    m_busy = false;
    showWaitingIcon(false);
    if (const char *why = ussdStatusTextId(status)) {
        if (!takenByPage(Outcome::Failed, QString()))
            show(textOf(why), false);
    } else if (!takenByPage(Outcome::Reply, text)) {
        show(text, true);
    }
    enableButtons(true);
}

void CUssdExchange::answerOverdue()
{
    // Not even DeviceHost's own time-out came: the wait ends here, told as a time-out.
    if (m_busy)
        finish(kNoAnswerInTime, QString());
}

void CUssdExchange::takeNetworkState(const CDataValue *data)
{
    BLNetworkInfo info;
    if (data) {
        CDataValue payload = CDataValue(*data).mapGet(IpcKey::ResponseData);
        GetStructFromDataValue(payload, info);
    }
    const bool ready = !info.strOperatorName.isEmpty();
    // Repeated states with the same readiness stop here, so they do not replace a reply on view
    // with the idle text.
    if (ready == m_ready)
        return;
    m_ready = ready;
    // A running exchange keeps its buttons and its text until it ends.
    if (m_busy || m_sent)
        return;
    enableButtons(ready);
    showIdleText();
}

void CUssdExchange::reset()
{
    m_answerBound.stop();
    m_busy = false;
    m_sent = false;
    // Cleared before the last two calls, so a content view shows the no-network text. The next
    // state naming an operator then counts as a change and enables the buttons again.
    m_ready = false;
    showWaitingIcon(false);
    enableButtons(false);
    showIdleText();
}
