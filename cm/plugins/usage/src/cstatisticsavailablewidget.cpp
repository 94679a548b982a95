/*
 * Drives a USSD exchange by messages: showing the page or pressing refresh posts a request, the
 * reply to that post marks the exchange as running, and a later report brings the text that is
 * parsed into bytes, shown and saved. m_bSending is the state they share: the refresh button, the
 * cancel on hiding and the answer timer depend on it, and endExchange() clears it for a report, a
 * cancel's reply or an overdue answer. Apart from that, the sampler's signals feed the connection
 * table, with USSD on or off. init() makes all these connections, so nothing arrives before it has
 * run.
 */
#include "cstatisticsavailablewidget.h"

#include "cavailablevolumewidget.h"
#include "controllookup.h"
#include "cstatisticsmanager.h"
#include "ctransferdatatable.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <CTimeScale.h>
#include <MessageCenter.h>
#include <records/NetworkRecords.h>
#include <records/UssdRecords.h>

#include <QtCore/QTimer>

#include <algorithm>
#include <cmath>

using UsagePanel::control;

namespace {

const char kSendCmd[] = "MESSAGE_USSD_SENDCMD";
const char kReceive[] = "MESSAGE_RPT_RECEIVE_USSD";
// Sent with each request and compared in both handlers, so that replies and reports for another
// owner are ignored.
const char kOwner[] = "STATISTICS_AVAILABLE";
const char kQuery[] = "*141*1*3*2#";
const int kParameter = 40;
const QString kTotalMarker = QStringLiteral("Total volume loaded:");
const QString kAvailableMarker = QStringLiteral("Current Balance:");
// Bytes per unit in the order of UNITS: the parsers use one index for both arrays, so they must
// change together.
const long long kUnitWeight[4] = {1LL, 1024LL, 1048576LL, 1073741824LL};
enum { ButtonOk = 2, StyleOk = 4 };

// The figure from start up to the unit, in bytes. Qt reads "inf" and "nan" as numbers, and a huge
// figure overflows 64 bits: both count as missing.
bool toBytes(const QString &text, int start, int unitPosition, int unit, long long &value)
{
    bool ok = false;
    const double number = text.mid(start, unitPosition - start).toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < 0)
        return false;
    const double bytes = number * double(kUnitWeight[unit]);
    // The bound is 2 to the power 63, the first double beyond long long, where the cast below
    // would be undefined. In range, 1.5 with unit 2 gives 1.5 * 1048576 = 1572864.
    if (bytes >= 9223372036854775808.0)
        return false;
    value = static_cast<long long>(bytes);
    return true;
}

const char kFailText[] = "IDS_SELFSERVICE_BALANCE_FAIL_VIEW";
// DeviceHost's status for a request the network left unanswered.
const int kNoAnswerInTime = 256;
// The network asks a further question this page cannot answer.
const int kFurtherAction = 1;

} // namespace

const char *const CStatisticsAvailableWidget::UNITS[4] = {"bytes", "KB", "MB", "GB"};

CStatisticsAvailableWidget::CStatisticsAvailableWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setFunctionTitleID(QStringLiteral("IDS_STATISTICS_AVAILABLE_TITLE"));
    // Only a real boolean in the configuration overrides the member's default of true; a missing
    // entry or one of another type leaves USSD on.
    const CDataValue functions = CPersoManager::systemInstance()->getConfigData(QStringLiteral("FunctionPoint"));
    if (functions.isObject() && functions.mapGet("EnableUSSD").isBool())
        m_bUssdEnabled = functions.mapGet("EnableUSSD").asBool();
}

CStatisticsAvailableWidget::CStatisticsAvailableWidget(QString strID, CDataValue *pdvModule)
    : CStatisticsAvailableWidget(strID, pdvModule, nullptr)
{
}

// The message box doubles as the mark that init() has run: a second call returns at once, so no
// signal is connected twice.
void CStatisticsAvailableWidget::init()
{
    if (m_pMessageBox)
        return;
    m_pConnectionTable = control<CTransferDataTable>("STATISTICS_AVAILABLE_SESSION_TABLE");
    if (m_pConnectionTable)
        m_pConnectionTable->initTableTransData();
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    if (m_bUssdEnabled) {
        MessageCenter *center = MessageCenter::defaultCenter();
        // The handlers are named as text, so renaming one means changing its string here too; the
        // compiler would not notice.
        center->registerDeviceMessage(kSendCmd, "handleUSSDSendCmd", this);
        center->registerDeviceMessage(kReceive, "handleUSSDReceiveCmd", this);
        m_pVolumeChart = control<CAvailableVolumeWidget>("STATISTICS_VOLUME_WIDGET");
        // The saved volumes fill the chart until an answer brings new ones.
        if (m_pVolumeChart)
            m_pVolumeChart->setVolumeData(sampler->getSavedAvailableVolume(), sampler->getSavedTotalVolume());
        m_pRefreshButton = control<CButton>("STATISTICS_AVAILABLE_REFRESH_BTN");
        m_pPurchaseButton = control<CButton>("STATISTICS_AVAILABLE_PURCHASE_BTN");
        if (m_pRefreshButton)
            connect(m_pRefreshButton, &QAbstractButton::clicked, this,
                    &CStatisticsAvailableWidget::onRefreshButtonClick);
        if (m_pPurchaseButton)
            connect(m_pPurchaseButton, &QAbstractButton::clicked, this,
                    &CStatisticsAvailableWidget::onPurchaseButtonClick);
        connect(this, &CWidget::onShow, this, &CStatisticsAvailableWidget::onShowSlot);
        connect(this, &CWidget::onHide, this, &CStatisticsAvailableWidget::onCancelSend);
        center->registerModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", "onNetworkState", this);
        m_pAnswerBound = new QTimer(this);
        m_pAnswerBound->setSingleShot(true);
        connect(m_pAnswerBound, &QTimer::timeout, this, &CStatisticsAvailableWidget::answerOverdue);
        // m_bReady starts as false, so the button stays disabled until a network state names an
        // operator.
        updateRefreshButton();
    }
    // Outside the USSD branch, because the connection's figures come from the sampler and need no
    // request.
    connect(sampler, &CStatisticsManager::sigDataAvailable, this, &CStatisticsAvailableWidget::onDataAvailable);
    connect(sampler, &CStatisticsManager::sigDisconnected, this, &CStatisticsAvailableWidget::onDisconnected);
    m_pMessageBox = new CMMessageBox(QString(), nullptr, this);
    m_pMessageBox->setModal(true);
    m_pMessageBox->setWarning(true);  // it only says the request failed
    if (CButton *ok = m_pMessageBox->getButton(ButtonOk))
        connect(ok, &QAbstractButton::clicked, this, &CStatisticsAvailableWidget::onMessageBoxOKBtnClicked);
}

bool CStatisticsAvailableWidget::parseUssdTotalResult(const QString &text, long long &value)
{
    const int total = text.indexOf(kTotalMarker);
    const int available = text.indexOf(kAvailableMarker);
    if (total < 0 || available < 0)
        return false;
    const int start = total + kTotalMarker.size();
    // The unit has to stand before the balance marker, or the balance's unit could be taken for
    // the total's. In "Total volume loaded: 2 GB Current Balance: 512 MB" the MB is tried first
    // but lies behind the marker, so GB is used and the result is 2147483648.
    for (int unit = 0; unit < 4; ++unit) {
        const int position = text.indexOf(QLatin1String(UNITS[unit]), start);
        if (position >= 0 && position < available)
            return toBytes(text, start, position, unit, value);
    }
    return false;
}

// Nothing follows the balance that could bound the search, so the text is read from the marker to
// its end: " 512 MB" gives 536870912.
bool CStatisticsAvailableWidget::parseUssdAvailableResult(const QString &text, long long &value)
{
    const int available = text.indexOf(kAvailableMarker);
    if (available < 0)
        return false;
    const int start = available + kAvailableMarker.size();
    for (int unit = 0; unit < 4; ++unit) {
        const int position = text.indexOf(QLatin1String(UNITS[unit]), start);
        if (position >= 0)
            return toBytes(text, start, position, unit, value);
    }
    return false;
}

// Action 0 carries the query and action 1, the cancel, an empty command. The outcome comes back
// through handleUSSDSendCmd(), which is why m_bSending is not touched here.
void CStatisticsAvailableWidget::postRequest(int action)
{
    BLUssdSendCmd request;
    request.nAction = action;
    request.strCommand = action == 0 ? QString::fromLatin1(kQuery) : QString();
    request.strOwner = QString::fromLatin1(kOwner);
    request.nParameter = kParameter;
    CDataValue data;
    GetDataValueFromStruct(request, data);
    MessageCenter::defaultCenter()->postDeviceMessage(kSendCmd, &data, nullptr);
}

// True means only that the request was posted. Callers set m_bAskedByUser on true alone, so a
// refused attempt leaves the running exchange's flag as it was.
bool CStatisticsAvailableWidget::sendUssdHelper()
{
    if (m_bSending || !m_bUssdEnabled || !m_bReady)
        return false;
    postRequest(0);
    return true;
}

// A request made by showing the page is marked as not asked for, which keeps its failures from
// opening a message box.
void CStatisticsAvailableWidget::onShowSlot()
{
    if (sendUssdHelper())
        m_bAskedByUser = false;
}

void CStatisticsAvailableWidget::onRefreshButtonClick()
{
    if (sendUssdHelper())
        m_bAskedByUser = true;
}

// Hiding the page only posts the cancel; the exchange counts as running until the cancel's reply
// reaches handleUSSDSendCmd().
void CStatisticsAvailableWidget::onCancelSend()
{
    if (m_bSending)
        postRequest(1);
}

void CStatisticsAvailableWidget::handleUSSDSendCmd(CDataValue *reply)
{
    if (!reply)
        return;
    const int code = reply->mapGet("IPCMSG_ERROR_CODE").asInt();
    BLUssdSendCmd request;
    GetStructFromDataValue(reply->mapGet("IPCMSG_USER_DATA"), request);
    if (request.strOwner != QLatin1String(kOwner))
        return;
    if (request.nAction == 1) {
        // A cancel this page posted after the exchange had ended changes nothing.
        if (m_bSending)
            endExchange();
        return;
    }
    // Code 0 means the request was accepted, not answered: the wait starts here and is bounded by
    // the timer.
    if (code == 0) {
        m_bSending = true;
        if (m_pAnswerBound)
            m_pAnswerBound->start(CTimeScale::interval(kAnswerBoundMs));
        updateRefreshButton();
        // The reply can arrive after the page was hidden, and the icon must not appear then.
        if (!isHidden())
            showWaitingIcon(true);
        return;
    }
    m_bSending = false;
    if (m_bAskedByUser) {
        const char *why = ussdRefusalTextId(code);
        showMessageBox(why ? why : kFailText);
    }
}

// Ends the exchange before looking at the text, so the waiting icon goes and the button returns
// even when the answer cannot be used.
void CStatisticsAvailableWidget::handleUSSDReceiveCmd(CDataValue *report)
{
    if (!report || report->mapGet("IPCMSG_ERROR_CODE").asInt() != 0)
        return;
    BLUssdReport answer;
    GetStructFromDataValue(report->mapGet("IPCMSG_RESPONSE_DATA"), answer);
    if (answer.strOwner != QLatin1String(kOwner))
        return;
    // Kept before endExchange() clears the flag; the cancel below depends on it.
    const bool wasSending = m_bSending;
    endExchange();
    // The network's session stays open for a reply this page never gives: end it now.
    if (answer.nStatus == kFurtherAction && wasSending)
        postRequest(1);
    const char *why = ussdStatusTextId(answer.nStatus);
    if (why || answer.strText.isEmpty() || answer.nStatus == kFurtherAction) {
        if (m_bAskedByUser)
            showMessageBox(why ? why : kFailText);
        return;
    }
    long long total = 0;
    long long available = 0;
    // Both figures must be readable before anything is shown or saved; otherwise the chart and the
    // stored volumes keep their previous values.
    if (!parseUssdTotalResult(answer.strText, total) || !parseUssdAvailableResult(answer.strText, available))
        return;
    // The total is never less than what remains: a total of 1 GB with 1.5 GB available is stored
    // as 1.5 GB.
    total = std::max(total, available);
    if (m_pVolumeChart)
        m_pVolumeChart->setVolumeData(available, total);
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    sampler->saveAvailableVolume(available);
    sampler->saveTotalVolume(total);
}

// Speeds go to the table as the peak so far, flows and time as they come. The peaks are kept up
// even without a table.
void CStatisticsAvailableWidget::onDataAvailable(long long downloadSpeed, long long downloadFlow,
                                                 long long uploadSpeed, long long uploadFlow, int secs)
{
    m_nPeakDownload = std::max(m_nPeakDownload, downloadSpeed);
    m_nPeakUpload = std::max(m_nPeakUpload, uploadSpeed);
    if (!m_pConnectionTable)
        return;
    m_pConnectionTable->setDownloadData(m_nPeakDownload, downloadFlow);
    m_pConnectionTable->setUploadData(m_nPeakUpload, uploadFlow);
    m_pConnectionTable->setTimeData(secs);
}

// The peaks must be cleared before the call with zeros, which would otherwise show the old peaks
// again.
void CStatisticsAvailableWidget::onDisconnected()
{
    // The next connection starts its own peak.
    m_nPeakDownload = 0;
    m_nPeakUpload = 0;
    onDataAvailable(0, 0, 0, 0, 0);
}

void CStatisticsAvailableWidget::onPurchaseButtonClick()
{
    CDataValue target(VALUE_TYPE_MAP);
    target.mapSet("Index", CDataValue(1));
    target.mapSet("ButtonName", CDataValue("PLUGINBALANCE_INTERNET_BUTTON"));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &target);
}

void CStatisticsAvailableWidget::showWaitingIcon(bool show)
{
    CDataValue value(show);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", &value);
}

// The flag is cleared before updateRefreshButton() reads it, and the timer is stopped so that it
// cannot fire into a later exchange.
void CStatisticsAvailableWidget::endExchange()
{
    m_bSending = false;
    if (m_pAnswerBound)
        m_pAnswerBound->stop();
    showWaitingIcon(false);
    updateRefreshButton();
}

void CStatisticsAvailableWidget::answerOverdue()
{
    // Not even DeviceHost's own time-out came: the session is ended here, told as a time-out.
    if (!m_bSending)
        return;
    // The reply to this cancel finds m_bSending already false and so changes nothing.
    postRequest(1);
    endExchange();
    if (m_bAskedByUser)
        showMessageBox(ussdStatusTextId(kNoAnswerInTime));
}

// Without data the info keeps its empty operator name, so the modem counts as not ready.
void CStatisticsAvailableWidget::onNetworkState(CDataValue *data)
{
    BLNetworkInfo info;
    if (data)
        GetStructFromDataValue(data->mapGet("IPCMSG_RESPONSE_DATA"), info);
    m_bReady = !info.strOperatorName.isEmpty();
    updateRefreshButton();
}

void CStatisticsAvailableWidget::updateRefreshButton()
{
    if (!m_pRefreshButton)
        return;
    // The tooltip explains only a missing network; during an exchange the button is disabled
    // without one.
    m_pRefreshButton->setEnabled(m_bReady && !m_bSending);
    m_pRefreshButton->setToolTip(m_bReady ? QString() : localizedString(QStringLiteral("IDS_USSD_NO_NETWORK")));
}

// Does nothing before init() has created the box. The text is given as an identifier and
// translated here.
void CStatisticsAvailableWidget::showMessageBox(const char *textId)
{
    if (!m_pMessageBox)
        return;
    m_pMessageBox->setDefaultButton(ButtonOk);
    m_pMessageBox->setButtonStyle(StyleOk);
    m_pMessageBox->setText(localizedString(QString::fromLatin1(textId)));
    m_pMessageBox->setTitle(localizedString(QStringLiteral("IDS_APP_NAME")), QString());
    m_pMessageBox->show();
    m_pMessageBox->center();
}

void CStatisticsAvailableWidget::onMessageBoxOKBtnClicked()
{
    if (m_pMessageBox)
        m_pMessageBox->close();
}
