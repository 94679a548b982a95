/*
 * Fills a two-column table with device facts that arrive as messages. refreshWindow() posts the
 * requests, and each reply reaches its own handler, which writes the rows it knows about. The own
 * number takes a separate path: sendUSSD() posts a query, handleUSSDSendCmd() marks it as running
 * once accepted, and a report, a cancel or an overdue timer ends it through endUssd(). m_bReady
 * and m_bUssdBusy guard that path. Showing the page starts the periodic requests and hiding it
 * stops them. init() has to run first, since it finds the controls and creates the timers.
 */
#include "CStatusWidget.h"

#include <CCreateObject.h>
#include <CLabel.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <CTableWidget.h>
#include <CTimeScale.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/NetworkRecords.h>
#include <records/PhoneBookRecords.h>
#include <records/SmsRecords.h>
#include <records/SystemRecords.h>
#include <records/UssdRecords.h>

#include <QtCore/QTimer>
#include <QtWidgets/QHeaderView>

namespace {
// Indexed by table row, so the order must match enum Row. The own-number label stays last because
// the table drops that row when USSD is disabled.
const char *const kLabels[] = {
    "IDS_SETTINGS_DIAGNOSTICS_STATIC_MESSAGES_IN_SIM",     "IDS_SETTINGS_DIAGNOSTICS_STATIC_CONTACT_IN_SIM",
    "IDS_SETTINGS_DIAGNOSTICS_STATIC_IMEI",                "IDS_SETTINGS_DIAGNOSTICS_STATIC_IMSI",
    "IDS_SETTINGS_DIAGNOSTICS_STATIC_FIRMWARE_VERSION",    "IDS_SETTINGS_DIAGNOSTICS_STATIC_HARDWARE_VERSION",
    "IDS_SETTINGS_DIAGNOSTICS_STATIC_MODEL",               "IDS_SETTINGS_DIAGNOSTICS_STATIC_MSISDN"};
// Sent with each USSD request of this page and compared in both USSD handlers, so that replies to
// another owner's requests are ignored.
const char kOwner[] = "SETUP_STATUS";
const char kOwnNumberQuery[] = "*131*3#";
const char kGreeting[] = "Wiffo! Your MSISDN is ";
const int kUssdParameter = 40;
// DeviceHost's status for a request the network left unanswered.
const int kNoAnswerInTime = 256;

QString unknownText()
{
    return localizedString(QStringLiteral("IDS_SETTINGS_DIAGNOSTICS_STATIC_UNKNOWN"));
}

int errorCode(const CDataValue *data)
{
    return data->mapGet("IPCMSG_ERROR_CODE").asInt();
}
} // namespace

CStatusWidget::CStatusWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setFunctionTitleID(QStringLiteral("IDS_SETTINGS_GENERAL_STATIC_STATUS_TITLE"));
    const CDataValue &functions = CPersoManager::systemInstance()->getConfigData(QStringLiteral("FunctionPoint"));
    const CDataValue &ussd = functions.mapGet("EnableUSSD");
    // A missing or non-boolean setting leaves the member's default, which is enabled.
    if (ussd.isBool())
        m_bUssdEnabled = ussd.asBool();
}

CStatusWidget::~CStatusWidget() = default;

void CStatusWidget::init()
{
    MessageCenter *center = MessageCenter::defaultCenter();
    // Handlers are named by text, so the compiler does not notice when a slot is renamed without
    // its string here.
    center->registerDeviceMessage("MESSAGE_DEVICE_INIT", "deviceInit", this);
    center->registerDeviceMessage("MESSAGE_SYSTEM_GET_DIAG_INFO", "refreshParam", this);
    center->registerDeviceMessage("MESSAGE_SMS_GET_STORAGE_STATE", "refreshSMSInSim", this);
    center->registerDeviceMessage("MESSAGE_PB_GET_STORAGE_INFO", "refreshPBInSim", this);
    center->registerDeviceMessage("MESSAGE_SYSTEM_GET_CUREF", "getCUREF", this);
    if (m_bUssdEnabled) {
        center->registerDeviceMessage("MESSAGE_USSD_SENDCMD", "handleUSSDSendCmd", this);
        center->registerDeviceMessage("MESSAGE_RPT_RECEIVE_USSD", "handleUSSDReceiveCmd", this);
        // This message is what sets m_bReady. With USSD disabled it is not registered, and
        // m_bReady stays false.
        center->registerModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", "onNetworkState", this);
    }
    m_pUssdNote = qobject_cast<CLabel *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_STATUS_USSD_NOTE")));
    if (m_pUssdNote) {
        m_pUssdNote->setTextFormat(Qt::PlainText);
        m_pUssdNote->setWordWrap(true);
        m_pUssdNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pUssdNote->hide();
    }

    m_pTable = qobject_cast<CTableWidget *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_STATUS_PARAMTABLE")));
    if (m_pTable) {
        // Rows 0 to 7 with USSD; without it rows 0 to 6, and setValue() drops a write to
        // OwnNumberRow.
        const int rows = m_bUssdEnabled ? 8 : 7;
        m_pTable->setColumnCount(2);
        m_pTable->setRowCount(rows);
        m_pTable->setColumnWidth(0, 176);
        m_pTable->setColumnWidth(1, 200);
        m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pTable->horizontalHeader()->hide();
        m_pTable->verticalHeader()->hide();
        m_pTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // The values take what the table's width leaves.
        m_pTable->horizontalHeader()->setStretchLastSection(true);
        // The font's own minimum would make the rows taller than the skin's 24 pixels.
        m_pTable->verticalHeader()->setMinimumSectionSize(24);
        for (int row = 0; row < rows; ++row) {
            m_pTable->setItem(row, 0, new QTableWidgetItem(localizedString(QString::fromLatin1(kLabels[row]))));
            m_pTable->setItem(row, 1, new QTableWidgetItem(unknownText()));
            m_pTable->setRowHeight(row, 24);
        }
    }

    // Only created here; showOperator() starts it and hideOperator() stops it, so a page not yet
    // shown does not poll.
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CStatusWidget::refreshWindow);
    if (m_bUssdEnabled) {
        m_pAnswerBound = new QTimer(this);
        m_pAnswerBound->setSingleShot(true);
        connect(m_pAnswerBound, &QTimer::timeout, this, &CStatusWidget::answerOverdue);
    }
    connect(this, &CWidget::onShow, this, &CStatusWidget::showOperator);
    connect(this, &CWidget::onHide, this, &CStatusWidget::hideOperator);
    // Comes last because it writes to the table and stops the timer set up above.
    reset();
}

void CStatusWidget::setValue(int row, const QString &text)
{
    // A page without the table, or without this row, ignores the value, so the callers need no
    // check of their own.
    if (!m_pTable || row >= m_pTable->rowCount())
        return;
    if (QTableWidgetItem *item = m_pTable->item(row, 1))
        item->setText(text);
    else
        m_pTable->setItem(row, 1, new QTableWidgetItem(text));
}

void CStatusWidget::setCount(int row, int used, int total)
{
    // Zero of zero is taken as no information. For example, 0 and 0 give the unknown text, while 0
    // and 30 give "0 / 30".
    setValue(row, used == 0 && total == 0 ? unknownText() : QStringLiteral("%1 / %2").arg(used).arg(total));
}

void CStatusWidget::reset()
{
    if (m_pTable) {
        for (int row = 0; row < m_pTable->rowCount(); ++row)
            setValue(row, unknownText());
    }
    endUssd(QString());
}

void CStatusWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
    // The unknown texts already in the table are in the old language. They are rewritten first,
    // and the new requests then bring the device's values back.
    reset();
    refreshWindow();
}

void CStatusWidget::refreshWindow()
{
    MessageCenter *center = MessageCenter::defaultCenter();
    const CDataValue empty;
    center->postDeviceMessage("MESSAGE_SYSTEM_GET_DIAG_INFO", &empty);
    center->postDeviceMessage("MESSAGE_SMS_GET_STORAGE_STATE", &empty);
    center->postDeviceMessage("MESSAGE_PB_GET_STORAGE_INFO", &empty);
    center->postDeviceMessage("MESSAGE_SYSTEM_GET_CUREF");
}

void CStatusWidget::deviceInit(CDataValue *data)
{
    // Device data is asked for only once initialisation has succeeded; a failed one leaves the
    // table as it is.
    if (data && errorCode(data) == 0)
        refreshWindow();
}

void CStatusWidget::refreshParam(CDataValue *data)
{
    // On a failed reply the rows keep the last good values instead of flickering to unknown
    // between polls.
    if (!data || errorCode(data) != 0)
        return;
    BLDiagInfo info;
    GetStructFromDataValue(data->mapGet("IPCMSG_RESPONSE_DATA"), info);
    const auto orUnknown = [](const QString &text) { return text.isEmpty() ? unknownText() : text; };
    setValue(ImeiRow, orUnknown(info.strImei));
    setValue(ImsiRow, orUnknown(info.strImsi));
    setValue(FirmwareRow, orUnknown(info.strFirmwareVersion));
    setValue(HardwareRow, orUnknown(info.strHardwareVersion));
}

void CStatusWidget::refreshSMSInSim(CDataValue *data)
{
    if (!data || errorCode(data) != 0)
        return;
    BLSmsStorageState state;
    GetStructFromDataValue(data->mapGet("IPCMSG_RESPONSE_DATA"), state);
    setCount(MessagesRow, state.nSimUsed, state.nSimTotal);
}

void CStatusWidget::refreshPBInSim(CDataValue *data)
{
    if (!data || errorCode(data) != 0)
        return;
    BLPbGetStorageInfoCnf info;
    GetStructFromDataValue(data->mapGet("IPCMSG_RESPONSE_DATA"), info);
    setCount(ContactsRow, info.nSimUsed, info.nSimTotal);
}

void CStatusWidget::getCUREF(CDataValue *data)
{
    if (!data)
        return;
    // Unlike the other handlers, this one replaces the old value with the unknown text when the
    // request fails.
    if (errorCode(data) != 0) {
        setValue(ModelRow, unknownText());
        return;
    }
    const QString curef = data->mapGet("IPCMSG_RESPONSE_DATA").asQString();
    // Only the part before the first dash is the model: "AB12-34X" shows as "AB12". A text without
    // a dash gives -1 and is shown in full.
    const int dash = curef.indexOf(QLatin1Char('-'));
    setValue(ModelRow, dash < 0 ? curef : curef.left(dash));
}

// Action 0 sends the command and action 1 cancels, with an empty command. Nothing is marked busy
// here: that waits for handleUSSDSendCmd(), so a posted query is not yet a running one.
void CStatusWidget::postUssd(int action, const QString &command)
{
    BLUssdSendCmd request;
    request.nAction = action;
    request.strCommand = command;
    request.strOwner = QString::fromLatin1(kOwner);
    request.nParameter = kUssdParameter;
    CDataValue data;
    GetDataValueFromStruct(request, data);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_USSD_SENDCMD", &data);
}

void CStatusWidget::sendUSSD()
{
    // Without a network the query could only fail; the network state's arrival asks it.
    if (!m_bUssdBusy && m_bReady)
        postUssd(0, QString::fromLatin1(kOwnNumberQuery));
}

// Common end of a query, also used by reset(). It may run when none is active, and m_pAnswerBound
// is null with USSD disabled. An empty reason hides the note, so a successful query removes an
// older explanation.
void CStatusWidget::endUssd(const QString &reason)
{
    m_bUssdBusy = false;
    if (m_pAnswerBound)
        m_pAnswerBound->stop();
    showWaitingIcon(false);
    if (m_pUssdNote) {
        m_pUssdNote->setText(reason);
        m_pUssdNote->setVisible(!reason.isEmpty());
    }
}

void CStatusWidget::answerOverdue()
{
    // Not even DeviceHost's own time-out came: the query is ended here, told as a time-out.
    if (!m_bUssdBusy)
        return;
    // The cancel goes out before the reason is shown. Its reply calls endUssd() with an empty
    // reason only while the query is busy, so it cannot wipe the note set next.
    postUssd(1, QString());
    endUssd(localizedString(QString::fromLatin1(ussdStatusTextId(kNoAnswerInTime))));
}

void CStatusWidget::onNetworkState(CDataValue *data)
{
    BLNetworkInfo info;
    if (data)
        GetStructFromDataValue(data->mapGet("IPCMSG_RESPONSE_DATA"), info);
    // Null data leaves the operator name empty and so counts as no network.
    const bool ready = !info.strOperatorName.isEmpty();
    // Only a change matters. Repeated reports of the same state would otherwise send the query
    // again each time.
    if (ready == m_bReady)
        return;
    m_bReady = ready;
    // The page shown while the modem came onto a network asks now.
    if (ready && isVisible())
        sendUSSD();
}

void CStatusWidget::onCancelSend()
{
    // The busy flag stays set until the cancel's reply arrives in handleUSSDSendCmd(), which then
    // ends the query.
    if (m_bUssdBusy)
        postUssd(1, QString());
}

void CStatusWidget::handleUSSDSendCmd(CDataValue *data)
{
    if (!data)
        return;
    BLUssdSendCmd request;
    // The reply carries the original request as user data; its owner and action tell whose request
    // this answers and whether it was a query or a cancel.
    GetStructFromDataValue(data->mapGet("IPCMSG_USER_DATA"), request);
    if (request.strOwner != QLatin1String(kOwner))
        return;
    if (request.nAction == 1) {
        // A cancel posted after the query had ended keeps the reason shown.
        if (m_bUssdBusy)
            endUssd(QString());
    } else if (errorCode(data) == 0) {
        // The query was accepted, but the number comes later in a separate report. The single-shot
        // timer bounds that wait, and starting it again restarts the full time.
        m_bUssdBusy = true;
        if (m_pAnswerBound)
            m_pAnswerBound->start(CTimeScale::interval(kAnswerBoundMs));
        if (m_pUssdNote)
            m_pUssdNote->hide();
        showWaitingIcon(true);
    } else {
        m_bUssdBusy = false;
    }
}

void CStatusWidget::handleUSSDReceiveCmd(CDataValue *data)
{
    // An unusable report does not end the query; the running timer still will.
    if (!data || errorCode(data) != 0)
        return;
    BLUssdReport report;
    GetStructFromDataValue(data->mapGet("IPCMSG_RESPONSE_DATA"), report);
    if (report.strOwner != QLatin1String(kOwner))
        return;
    if (report.nStatus == 1) {
        // The network waits for a further answer: the session ends by DeviceHost's time-out, or
        // by this page's own bound.
        if (m_bUssdBusy && m_pAnswerBound)
            m_pAnswerBound->start(CTimeScale::interval(kAnswerBoundMs));
        return;
    }
    // A null text id means the status is no failure, and the report's text is then used as the
    // answer.
    if (const char *why = ussdStatusTextId(report.nStatus)) {
        // The row keeps the number it had; the note says why none came now.
        endUssd(localizedString(QString::fromLatin1(why)));
        return;
    }
    QString number = report.strText;
    // The number is what remains after the greeting: "Wiffo! Your MSISDN is 12345" gives "12345".
    // A text without the greeting is shown unchanged.
    number.remove(QString::fromLatin1(kGreeting), Qt::CaseInsensitive);
    setValue(OwnNumberRow, number);
    endUssd(QString());
}

void CStatusWidget::showWaitingIcon(bool show)
{
    // A hidden page can switch the icon off but not on, so a reply that arrives after the user has
    // left does not show it over another page.
    CDataValue value(show && isVisible());
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", &value);
}

void CStatusWidget::startRefreshTimer()
{
    if (m_pTimer)
        m_pTimer->start(CTimeScale::interval(kRefreshIntervalMs));
}

void CStatusWidget::stopRefreshTimer()
{
    if (m_pTimer)
        m_pTimer->stop();
}

void CStatusWidget::showOperator()
{
    // The number is asked once per showing, not by the timer: refreshWindow(), which the timer
    // repeats, does not include it.
    if (m_bUssdEnabled)
        sendUSSD();
    // Asked at once, because the timer's first tick comes only after a full interval.
    refreshWindow();
    startRefreshTimer();
}

void CStatusWidget::hideOperator()
{
    // Leaving the page gives up a running query, so its session is not left open for a page nobody
    // sees.
    onCancelSend();
    stopRefreshTimer();
}
