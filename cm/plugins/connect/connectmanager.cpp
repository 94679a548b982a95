/*
 * Drives the data connection as a state machine over asynchronous messages: 1 is connecting, 2
 * connected, 3 disconnecting, 4 disconnected and 0 unavailable. A press checks the device and
 * network flags and posts a dial; its reply starts the report polling, and a report of state 2
 * starts the counter polling, where each reply schedules the next request. When the counters stop
 * matching the state, control returns to the report polling until it gives 4. toState sets the
 * state, and setConnectState compares it with the one last shown, so that messages, the log record
 * and automatic redial happen on a change, not on every poll.
 */
#include "connectmanager.h"

#include "connectlogmanage.h"
#include "profilemanage.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <CWidget.h>
#include <MessageCenter.h>
#include <records/NetworkRecords.h>

#include <QtCore/QTimer>
#include <QtCore/QTimerEvent>

namespace {

const char kSource[] = "connectmanager";
const char kStateMessage[] = "MODULE_MESSAGE_CONNECT_STATE";
const char kFixedApn[] = "myZUL";

// A missing reply reads as 0, the same as success, so handlers that must tell the two apart look
// at the data as well.
int errorCode(const CDataValue *reply)
{
    return reply ? reply->mapGet("IPCMSG_ERROR_CODE").asInt() : 0;
}

// The static empty value gives the returned reference something to refer to when there is no
// reply. Otherwise it may refer into the reply, so do not keep it longer than that.
const CDataValue &responseData(const CDataValue *reply)
{
    static const CDataValue none;
    return reply ? reply->mapGet("IPCMSG_RESPONSE_DATA") : none;
}

template <class R>
R readRecord(const CDataValue *reply)
{
    R record;
    GetStructFromDataValue(responseData(reply), record);
    return record;
}

// A setting that is missing counts as off.
bool generalFlag(const char *key)
{
    const QString name = QString::fromLatin1(key);
    return CMainAppGlobal::systemMapContains(QStringLiteral("General"), name)
           && CMainAppGlobal::systemMapGet(QStringLiteral("General"), name).asBool();
}

} // namespace

// Handlers are registered by name, so renaming one means changing its string here too; the
// compiler will not notice a mismatch. Without a message center the object still has its log, but
// receives nothing.
CConnectManager::CConnectManager(QObject *parent)
    : QObject(parent)
    , m_pMessageCenter(MessageCenter::defaultCenter())
    , m_pConnectLogManage(new CConnectLogManage)
{
    m_bEcmMode = CMainAppGlobal::systemMapGet(QStringLiteral("General"), QStringLiteral("MacConnectionType")).asQString()
                 == QLatin1String("ECM");
    if (!m_pMessageCenter)
        return;
    MessageCenter *c = m_pMessageCenter;
    c->registerDeviceMessage("MESSAGE_CONNECT_DIALUP", "handleConnectDialup", this);
    c->registerDeviceMessage("MESSAGE_CONNECT_DISCONNECT", "handleDisConnect", this);
    c->registerDeviceMessage("MESSAGE_CONNECT_GET_STATISTICS", "handleGetStatistics", this);
    c->registerDeviceMessage("MESSAGE_CONNECT_REPORT_EVENT", "handleDialupReport", this);
    c->registerDeviceMessage("MESSAGE_CONNECT_GET_DEVICE_NAME", "handleGetDeviceName", this);
    c->registerDeviceMessage("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", "handleGetEcmAutoConnect", this);
    c->registerModuleServiceMessage("MODULE_MESSAGE_CONNECT_CORRESPOND", "onBtnConnect", this);
    c->registerModuleServiceMessage("MODULE_MESSAGE_CONNECT_STATISTICS", "getStatistics", this);
    c->registerModuleServiceMessage("MODULE_MESSAGE_CONNECT_GETLOG", "getConnectLog", this);
    c->registerModuleServiceMessage("MODULE_MESSAGE_CONNECT_DELETELOG", "delConnectLog", this);
    c->registerModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", "onNetWorkChanged", this);
    c->registerModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", "onIMSIReady", this);
    c->registerDeviceMessage("MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS", "handleGetAutoConnectStatus", this);
    // Hubcontroller's request: its success says the device is back, though its SIM may still be locked.
    c->registerDeviceMessage("MESSAGE_DEVICE_INIT", "handleDeviceInit", this);
}

// m_pProfileManage is non-null here only if the manager is destroyed while getConnectReqInfo is
// still running, since that method deletes it before returning.
CConnectManager::~CConnectManager()
{
    delete m_pProfileManage;
    delete m_pConnectLogManage;
}

void CConnectManager::unRegeditMessage()
{
    if (m_pMessageCenter)
        m_pMessageCenter->unregisterAll(this);
}

// The call is tied to this object, so Qt drops it if the manager is destroyed first. There is no
// handle to cancel it otherwise, which is why slots such as connectFirstWait and pollReport check
// their flags again when they run.
void CConnectManager::later(int ms, void (CConnectManager::*slot)())
{
    QTimer::singleShot(CTimeScale::interval(ms), this, slot);
}

// ---- the press ----

CDataValue CConnectManager::onBtnConnect(CDataValue *)
{
    m_bRedialArmed = false;
    m_bStartUpDialPending = false;
    // Makes the next state shown count as a change even if it is the one already on display. With
    // 4 shown and no network, the toState(4) below still posts its message and stops the timer
    // just started.
    m_nShownState = 0;
    findMainWindow();
    if (!m_pConnectBtn)
        return CDataValue();

    // State 3 falls to the default: a press while disconnecting changes no state and sends
    // nothing.
    switch (m_nConnectState) {
    case 0:
    case 4:
        startTimeEvent();
        m_bNormalEnd = false;
        if (!m_bDeviceReady && m_bDeviceGone) {
            // The device is gone (the tray's connect item still reaches here): say so, and
            // offer no redial, which cannot work before the device is back.
            toState(4);
            // toState(4) may have just counted this as a failed attempt. Clearing the count keeps
            // refused presses from adding up to the limit of three in connect().
            m_nFailures = 0;
            if (m_pNoticeBox)
                showNotice(m_pNoticeBox, localizedString(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_DEVICE_INVALID")));
        } else if (!m_bDeviceReady && simLocked()) {
            // No dial can work before the code is entered: say which is missing, offer no redial.
            m_bNormalEnd = true;
            toState(4);
            m_nFailures = 0;
            if (m_pNoticeBox)
                showNotice(m_pNoticeBox, localizedString(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_PIN_REQUIRED")));
        } else if (!m_bDeviceReady) {
            toState(4);
            m_nFailures = 0;
            popConnectMsgBox(localizedString(QStringLiteral("IDS_MAIN_FRAME_REDIAL_STATIC_PROMPT_DEVICE_INVALID")));
        } else if (!m_bNetworkReady) {
            // Asked after the device, because enableConnect(false) clears both flags and the
            // missing device is then the reason to tell.
            toState(4);
            m_nFailures = 0;
            popConnectMsgBox(localizedString(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_NO_PLMN")));
        } else if (m_bFirstWaitPending) {
            // The state goes to 1 at once although nothing is sent for 3 seconds. The flag stays
            // set meanwhile, which is how a second press knows it can cancel without a disconnect.
            CLogFile(kSource, "onBtnConnect") << "First Connect, wait Modem init ok, wait for 3s!";
            toState(1);
            later(3000, &CConnectManager::connectFirstWait);
        } else {
            m_bFirstWaitPending = false;
            connect();
            if (m_bEcmMode)
                startEcmGuard();
        }
        break;
    case 1:
        m_nFailures = 0;
        m_bNormalEnd = true;
        if (m_bFirstWaitPending) {
            // No dial has gone out yet, so clearing the flag is enough: connectFirstWait finds it
            // false and returns.
            m_bFirstWaitPending = false;
            toState(4);
            if (m_bEcmMode)
                m_bEcmLinkSeen = true;
        } else if (!m_bCancel) {
            // The dial is already out, so the press leaves a mark and the state stays 1. If a
            // report then says the link is up, handleDialupReport takes it down. Further presses
            // change nothing.
            m_bCancel = true;
            setConnectState(1);
        }
        break;
    case 2:
        m_nFailures = 0;
        m_bNormalEnd = true;
        stopTimeEvent();
        // Entering 3 writes the log record, so this comes before the request goes out. The way on
        // to 4 runs through the counters: their next reply still says 2, does not match 3, and
        // makes handleGetStatistics start the report polling.
        toState(3);
        disConnect();
        break;
    default:
        break;
    }
    return CDataValue();
}

void CConnectManager::findMainWindow()
{
    // Looked up again at each call until the window exists; the message boxes are then made once.
    if (m_pMainWindow)
        return;
    m_pMainWindow = globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"));
    if (m_pMainWindow)
        makeMessageBoxes();
}

void CConnectManager::connectFirstWait()
{
    // The flag is false if a press cancelled the wait or a start-up dial went ahead in the
    // meantime.
    if (!m_bFirstWaitPending || m_bDeviceGone)
        return;
    m_bFirstWaitPending = false;
    connect();
}

void CConnectManager::connect()
{
    // The count grows in setConnectState when an attempt ends without a link or a cancel. After
    // three, the next call ends here without dialing, and the count is cleared so that the press
    // after it can try again.
    if (m_nFailures >= 3) {
        // Without a box the attempt still ends, rather than leaving the state at "connecting".
        if (m_pFailureBox)
            showNotice(m_pFailureBox, localizedString(QStringLiteral("IDS_PROFILE_CONNECT_FAILED_WARNING")));
        CLogFile(kSource, "connect") << "CConnectManager: Connect Failed, please reset datacard!";
        toState(4);
        m_nFailures = 0;
        return;
    }
    BLConnectionDialUp request;
    if (!getConnectReqInfo(request)) {
        if (m_pNoticeBox)
            showNotice(m_pNoticeBox, QStringLiteral("Please set the default profile account before connect"));
        CLogFile(kSource, "connect") << "CConnectManager: set default values before connect!";
        toState(4);
        return;
    }
    request.nDialMode = m_bEcmMode ? 2 : 0;
    request.nIdleSeconds = 0;
    // The PDP context carries the profile's APN and is posted ahead of the dial that depends on
    // it.
    if (m_bEcmMode && m_pMessageCenter) {
        BLSetPDPContext context;
        context.strPdpId = QStringLiteral("1");
        context.strPdpType = m_pMessageCenter->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString();
        context.strApn = request.strApn;
        CDataValue data;
        GetDataValueFromStruct(context, data);
        m_pMessageCenter->postDeviceMessage("MESSAGE_SET_PDP_TYPE", &data);
    }
    // Must come before the request: pollReport gives up in states 0 and 4, so the polls after the
    // reply need the state to be 1 already.
    toState(1);
    m_strFailureTold.clear();
    // The counters start again from their defaults for the new attempt, while the state text is
    // carried over.
    const QString text = m_statistics.connectState.strText;
    m_statistics = BLGetStatisticsCnf();
    m_statistics.connectState.strText = text;
    connectReq(request);
}

void CConnectManager::connectReq(BLConnectionDialUp &request)
{
    if (!m_pMessageCenter)
        return;
    CDataValue data;
    GetDataValueFromStruct(request, data);
    m_pMessageCenter->postDeviceMessage("MESSAGE_CONNECT_DIALUP", &data);
}

bool CConnectManager::getConnectReqInfo(BLConnectionDialUp &request)
{
    // Non-null means another call is still at work further down, so a nested one answers false
    // instead of replacing its store.
    if (m_pProfileManage)
        return false;
    // A new store for each dial, so the request is made from what the file holds now.
    m_pProfileManage = new CProfileManage;
    // A file spoilt since the page read it is kept aside here, at the dial.
    CMMessageBox::tellKeptAside(m_pProfileManage->filePath(), QStringLiteral("IDS_PROFILE_STORE_SET_ASIDE"));
    CDataValue profile;
    const bool found = m_pProfileManage->getDefaultProRecord(profile);
    if (found) {
        auto text = [&profile](const char *key) { return profile.mapGet(key).asQString(); };
        request.strApn = profile.mapGet("AutoApn").asBool() ? QString::fromLatin1(kFixedApn) : text("APN");
        request.strAccount = text("Account");
        request.strNumber = text("Number");
        request.strUserName = text("UserName");
        request.strPassword = text("Password");
        // The profile says "automatic" where the request says "static", hence the negation.
        // Addresses are copied just for the static case.
        request.blStaticIp = !profile.mapGet("AutoIP").asBool();
        if (request.blStaticIp)
            request.strIp = text("IP");
        request.blStaticDns = !profile.mapGet("AutoDns").asBool();
        if (request.blStaticDns) {
            request.strPrimaryDns = text("Primary DNS");
            request.strSecondaryDns = text("Secondary DNS");
        }
        request.blStaticWins = false;
        // One bit per method: PAP is 1, CHAP 2 and MSCHAP2 4, so PAP with CHAP gives 3 and none
        // gives 0.
        request.nAuthType = (profile.mapGet("PAP").asBool() ? 1 : 0) + (profile.mapGet("CHAP").asBool() ? 2 : 0)
                            + (profile.mapGet("MSCHAP2").asBool() ? 4 : 0);
        // Kept for the log record, which is written when the connection ends; the default profile
        // may be a different one by then.
        m_strProfileName = request.strAccount;
        m_strApn = request.strApn;
    }
    delete m_pProfileManage;
    m_pProfileManage = nullptr;
    return found;
}

void CConnectManager::disConnect()
{
    disConnectReq();
}

// ---- requests ----

void CConnectManager::getConnectStateReq()
{
    // The answer of the request already out decides; cm/core answers it even when the link is lost.
    if (!m_pMessageCenter || m_bReportOutstanding)
        return;
    // Cleared by handleDialupReport. A reply can schedule the next poll, so two requests out at
    // once would become two polling loops.
    m_bReportOutstanding = true;
    m_pMessageCenter->postDeviceMessage("MESSAGE_CONNECT_REPORT_EVENT");
}

void CConnectManager::pollReport()
{
    // A poll scheduled before the attempt ended would start a second report loop; in ECM mode its
    // "disconnected" answer would even count as "connecting" again and poll for ever.
    if ((m_nConnectState == 0 || m_nConnectState == 4) && !m_bModemAutoConnect)
        return;
    getConnectStateReq();
}

void CConnectManager::getStatisticsReq()
{
    if (m_pMessageCenter)
        m_pMessageCenter->postDeviceMessage("MESSAGE_CONNECT_GET_STATISTICS");
}

void CConnectManager::disConnectReq()
{
    if (m_pMessageCenter)
        m_pMessageCenter->postDeviceMessage("MESSAGE_CONNECT_DISCONNECT");
}

void CConnectManager::getAutoRedialStateReq()
{
    // Asks again every second until the device is ready. onIMSIReady calls this just before
    // enableConnect(true), so after a replug the first call usually waits one round.
    if (!m_bDeviceReady) {
        later(1000, &CConnectManager::getAutoRedialStateReq);
        return;
    }
    if (m_pMessageCenter)
        m_pMessageCenter->postDeviceMessage("MESSAGE_GET_ECM_AUTO_CONNECT_STATE");
}

void CConnectManager::getAutoConnectStatus()
{
    if (m_pMessageCenter)
        m_pMessageCenter->postDeviceMessage("MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS");
}

// ---- replies ----

void CConnectManager::handleConnectDialup(CDataValue *reply)
{
    const int code = errorCode(reply);
    // Tested before the data, because a reply without data would otherwise disable connecting
    // below. The state stays 1 while the retry waits.
    if (code == 3) {
        if (m_bDeviceReady && m_bNetworkReady) {
            CLogFile(kSource, __FUNCTION__) << "Device Modem is not init ok, try to redial!";
            later(1000, &CConnectManager::reConnectWhenDevNoFount);
        } else {
            toState(4);
        }
        return;
    }
    if (responseData(reply).isNull()) {
        // Also a request that never reached DeviceHost (cm/core answers it without data).
        enableConnect(false);
        // enableConnect(false) has already moved the state to 3 or 4 and marked the device as
        // gone. Going to 0 after it leaves "unavailable" as the final state.
        toState(0);
        CLogFile(kSource, __FUNCTION__)
            << "Connect invaild, sim card or device is not init success, can not send at commond!";
        popConnectMsgBox(localizedString(QStringLiteral("IDS_MAIN_FRAME_REDIAL_STATIC_PROMPT_DEVICE_INVALID")));
        return;
    }
    const BLConnectState state = readRecord<BLConnectState>(reply);
    if (state.nResult == 0) {
        CLogFile(kSource, __FUNCTION__) << "Dial up request send success, now begin to check connect state!";
        if (m_bEcmMode)
            later(1000, &CConnectManager::pollReport);
        else
            getConnectStateReq();
    } else {
        // A refused dial is not told here: the report brings its result and text, and
        // handleDialupReport shows them.
        getConnectStateReq();
    }
}

void CConnectManager::reConnectWhenDevNoFount()
{
    connect();
}

void CConnectManager::handleDialupReport(CDataValue *reply)
{
    // Cleared before anything else, since getConnectStateReq sends nothing while it is set.
    m_bReportOutstanding = false;
    const BLConnectState report = readRecord<BLConnectState>(reply);
    if (report.nResult != 0) {
        // A refused or failed dial ends the attempt here, whenever it is told: the user learns why
        // and the button offers Connect again; nothing dials by itself after it.
        CLogFile(kSource, __FUNCTION__) << "Ras Connect Error, check the result as the pop messagebox!";
        stopEcmGuard();
        toState(4);
        m_nFailures = 0;
        const QString text = !report.strText.isEmpty()
                                 ? report.strText
                                 : CTextFormat::fill(localizedString(QStringLiteral("IDS_CONNECT_FAILED_CODE")),
                                                     {QString::number(report.nResult)});
        CLogFile(kSource, __FUNCTION__) << text;
        // Following the modem's own link, the same failure comes with every poll: told once.
        const bool following = m_bEcmMode && m_bModemAutoConnect;
        if (following)
            later(1000, &CConnectManager::pollReport);
        findMainWindow();  // a link the modem made itself may fail before any press
        if (m_pNoticeBox && (!following || text != m_strFailureTold))
            showNotice(m_pNoticeBox, text);
        m_strFailureTold = text;
        return;
    }
    int s = report.nState;
    // An ECM link reports "disconnected" while it is still being set up.
    if (m_bEcmMode && s == 4 && !m_bEcmLinkSeen && !m_bCancel)
        s = 1;
    // With the cancel mark set, by a press or by onConnectTimeout, a 4 passes unchanged and ends
    // the polling. Without it, an ECM link not yet seen would be polled again a second later as 1.
    switch (s) {
    case 1:
        toState(1);
        m_bEcmLinkSeen = false;
        later(1000, &CConnectManager::pollReport);
        break;
    case 2:
        m_bEcmLinkSeen = true;
        // The cancel came while the dial was under way and the link came up all the same. The mark
        // stays set until state 0 or 4, so that handleDisConnect knows to check the result.
        if (m_bCancel) {
            CLogFile(kSource, __FUNCTION__) << "Canceling Dial up, send disconnect command!";
            toState(3);
            if (m_bEcmMode)
                later(1000, &CConnectManager::disConnectReq);
            else
                disConnect();
        } else {
            stopEcmGuard();
            m_nMaxDuration = 0;
            // These three flags decide what the end of the link does: whether it may be redialed,
            // whether a record is written, and that it does not count as a failure.
            m_bRedialArmed = true;
            m_bLogPending = true;
            m_bWasConnected = true;
            toState(2);
            CLogFile(kSource, __FUNCTION__) << "Dial up success, now begin to get statistics!";
            getStatisticsReq();
        }
        break;
    case 3:
        CLogFile(kSource, __FUNCTION__) << "DisConnecting, not support to get Statistics!";
        toState(3);
        // With the device gone there is no point in waiting for a final report, so the disconnect
        // ends here.
        if (!m_bDeviceGone)
            later(1000, &CConnectManager::pollReport);
        else
            toState(4);
        break;
    case 4:
        CLogFile(kSource, __FUNCTION__) << "DisConnected success!";
        toState(4);
        m_bEcmLinkSeen = false;
        break;
    default:
        toState(0);
        CLogFile(kSource, __FUNCTION__)
            << "Connect invaild, sim card or device is not init success, can not send at commond!";
        break;
    }
}

void CConnectManager::handleGetStatistics(CDataValue *reply)
{
    const BLGetStatisticsCnf cnf = readRecord<BLGetStatisticsCnf>(reply);
    if (cnf.nResult != 0) {
        CLogFile(kSource, __FUNCTION__)
            << "Device is removed or network is disconnected, not to support to get Statistics!";
        // The usual course of a dropped link: 3 writes the record, the report asked for next gives
        // 4, and setConnectState redials if AutoRedial is on and no press has cleared
        // m_bRedialArmed.
        toState(3);
        getConnectStateReq();
        return;
    }
    // A reply without data reads as state 0, which never matches a live link.
    if (cnf.connectState.nState != m_nConnectState) {
        CLogFile(kSource, __FUNCTION__) << "User choose to disconnect or reset Connect Module, not get Statistics!";
        // Also the regular way on after a press to disconnect: the state is 3 while the reply
        // still says 2, and this request starts the polling towards 4.
        toState(3);
        getConnectStateReq();
        return;
    }
    m_statistics = cnf;
    m_statistics.nResult = 0;
    const BLConnectionStatistics &s = cnf.statistics;
    // The largest values are kept, so a counter that falls back does not shrink the record:
    // durations 10, 12 and 0 leave 12.
    m_nMaxDuration = qMax(m_nMaxDuration, s.nDuration);
    m_nMaxDownloadSpeed = qMax(m_nMaxDownloadSpeed, s.nDownloadSpeed);
    m_nMaxUploadSpeed = qMax(m_nMaxUploadSpeed, s.nUploadSpeed);
    m_nMaxReceived = qMax(m_nMaxReceived, s.nReceivedBytes);
    m_nMaxSent = qMax(m_nMaxSent, s.nSentBytes);
    CLogFile::debug(kSource, __FUNCTION__) << "The Statistics DataValue is: " << responseData(reply);  // every second
    toState(2);
    // The next request waits for this reply, so slow answers do not pile up requests.
    later(1000, &CConnectManager::getStatisticsReq);
}

void CConnectManager::handleDisConnect(CDataValue *reply)
{
    // The service answers with a code only, so the result reads 0.
    const BLConnectState state = readRecord<BLConnectState>(reply);
    // Needed after a cancel alone, because no counter polling is running then. An ordinary
    // disconnect is followed up by handleGetStatistics.
    if (state.nResult == 0 && m_bCancel) {
        CLogFile(kSource, __FUNCTION__) << "Canceling success, now begin to check disconnect state!";
        getConnectStateReq();
    }
}

void CConnectManager::handleGetDeviceName(CDataValue *reply)
{
    if (!m_pMessageCenter)
        return;
    const CDataValue data = responseData(reply);
    m_pMessageCenter->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SHOW_CONNECTIONTYPE", &data);
}

void CConnectManager::handleGetEcmAutoConnect(CDataValue *reply)
{
    if (errorCode(reply) != 0)
        return;
    if (responseData(reply).asInt() == 1) {
        // The modem dials by itself, so the manager follows its link. The flag lets pollReport go
        // on even in states 0 and 4.
        m_bModemAutoConnect = true;
        toState(1);
        later(1000, &CConnectManager::pollReport);
    } else if (ecmLocked()) {
        setEcmLock(false);
    }
}

void CConnectManager::handleGetAutoConnectStatus(CDataValue *reply)
{
    const int status = responseData(reply).asInt();
    CLogFile(kSource, __FUNCTION__)
        << QStringLiteral("CConnectManager::handleGetAutoConnectStatus::status = %1.\r\n").arg(status);
    // These codes are not the states of handleDialupReport: here 4 becomes state 2, and 2 becomes
    // state 4. Anything else counts as still connecting and is asked again after 5 seconds.
    if (status == 4) {
        toState(2);
        getStatisticsReq();
    } else if (status == 2) {
        toState(4);
    } else {
        toState(1);
        later(5000, &CConnectManager::getAutoConnectStatus);
    }
}

// ---- module messages ----

void CConnectManager::onNetWorkChanged(CDataValue *data)
{
    // The network counts as ready when the operator name is not empty, so a message without data
    // makes it not ready.
    BLNetworkInfo info;
    if (data)
        GetStructFromDataValue(data->mapGet("IPCMSG_RESPONSE_DATA"), info);
    // The network page reports its state at every poll: the log says when it changes.
    if (info.strOperatorName.isEmpty()) {
        if (m_bNetworkReady || !m_bNetworkStateLogged)
            CLogFile(kSource, __FUNCTION__) << "NetWork is unavailable, not to support connect!";
        m_bNetworkStateLogged = true;
        m_bNetworkReady = false;
        return;
    }
    if (!m_bNetworkReady)
        CLogFile(kSource, __FUNCTION__) << "NetWork is Ready, connect module is available!";
    m_bNetworkStateLogged = true;
    m_bNetworkReady = true;
    if (!CMainAppGlobal::systemMapContains(QStringLiteral("General"), QStringLiteral("AutoDialup")))
        return;
    if (generalFlag("AutoDialup") && m_bStartUpDialPending) {
        // Network messages arriving within the 3 seconds can each schedule a dial.
        // connectWhenStartUp clears the flag at its first run, and the later ones return.
        if (m_nConnectState == 0 || m_nConnectState == 4)
            later(3000, &CConnectManager::connectWhenStartUp);
        else
            m_bStartUpDialPending = false;
    } else {
        m_bStartUpDialPending = false;
    }
}

void CConnectManager::connectWhenStartUp()
{
    if (!m_bStartUpDialPending || m_bDeviceGone)
        return;
    m_bStartUpDialPending = false;
    // The 3 seconds have already passed, so the press below dials without waiting for them a
    // second time.
    m_bFirstWaitPending = false;
    onBtnConnect(nullptr);
}

void CConnectManager::handleDeviceInit(CDataValue *reply)
{
    if (errorCode(reply) != 0 || !m_bDeviceGone)
        return;
    // Present again: the button shows what a press does, as it did before the device went.
    m_bDeviceGone = false;
    showDeviceAvailability();
}

bool CConnectManager::simLocked() const
{
    if (!m_pMessageCenter)
        return false;
    const QString state = m_pMessageCenter->InvokeModuleServiceByMessage("MESSAGE_PIN_GET_STATE_STR").asQString();
    return state == QLatin1String("SIM PIN") || state == QLatin1String("SIM PUK");
}

void CConnectManager::onIMSIReady(CDataValue *)
{
    if (m_bEcmMode && m_pMessageCenter)
        getAutoRedialStateReq();
    CLogFile(kSource, __FUNCTION__) << "IMSI Ready, Device init success!";
    enableConnect(true);
}

// ---- services ----

CDataValue CConnectManager::getStatistics(CDataValue *)
{
    // The stored record has the state of the last counter reply, which may be behind, so the
    // current one is put in first.
    m_statistics.connectState.nState = m_nConnectState;
    CDataValue out;
    GetDataValueFromStruct(m_statistics, out);
    return out;
}

CDataValue CConnectManager::getConnectLog(CDataValue *)
{
    CDataValue log;
    if (m_pConnectLogManage)
        m_pConnectLogManage->getConnectLog(log);
    return log;
}

CDataValue CConnectManager::delConnectLog(CDataValue *data)
{
    // Null once done; a deletion the log file did not take answers why, for the asker to tell.
    if (data && m_pConnectLogManage && data->isArray() && !m_pConnectLogManage->delConnectLog(*data))
        return CDataValue(m_pConnectLogManage->lastSaveError());
    // Data that is not an array deletes nothing and answers null too.
    return CDataValue();
}

// ---- device availability ----

void CConnectManager::enableConnect(bool enable)
{
    if (enable) {
        const bool wasGone = m_bDeviceGone;
        m_bDeviceReady = true;
        m_bDeviceGone = false;
        m_nFailures = 0;
        if (wasGone)
            showDeviceAvailability();
        return;
    }
    // The flags must be down before toState: with m_bRedialArmed still set, state 4 could dial
    // again on a device that is gone.
    m_bDeviceReady = false;
    m_bNetworkReady = false;
    m_bRedialArmed = false;
    m_bDeviceGone = true;
    if (!m_bFirstWaitPending) {
        m_bFirstWaitPending = true;
        if (m_nConnectState == 1 || m_nConnectState == 2) {
            CLogFile(kSource, __FUNCTION__) << "Device is removed or system is sleep!";
            // Through 3 rather than straight to 4, so that a live link gets its log record. A
            // later report of 3 then finds m_bDeviceGone set and ends in 4.
            toState(3);
        } else {
            toState(4);
        }
    } else {
        toState(4);
    }
    m_nFailures = 0;
    showDeviceAvailability();
}

void CConnectManager::resetFun()
{
    // An ECM link the modem did not start itself went to state 3 in enableConnect(false) already.
    if (ecmLocked())
        setEcmLock(true);
    // The next link starts as not yet seen and not made by the modem, and pollReport stops again
    // once the state is 0 or 4.
    m_bEcmLinkSeen = false;
    m_bModemAutoConnect = false;
    stopEcmGuard();
}

// ---- ECM guard ----

void CConnectManager::startEcmGuard()
{
    stopEcmGuard();
    m_pEcmGuard = new QTimer(this);
    QObject::connect(m_pEcmGuard, &QTimer::timeout, this, &CConnectManager::onConnectTimeout);
    // A repeating timer: onConnectTimeout looks at the state afresh every 60 seconds until
    // stopEcmGuard is called.
    m_pEcmGuard->start(CTimeScale::interval(60000));
}

void CConnectManager::stopEcmGuard()
{
    if (!m_pEcmGuard)
        return;
    m_pEcmGuard->stop();
    // onConnectTimeout calls this from the timer's own signal, where deleting the sender at once
    // would be an error.
    m_pEcmGuard->deleteLater();
    m_pEcmGuard = nullptr;
}

void CConnectManager::onConnectTimeout()
{
    switch (m_nConnectState) {
    case 4:
        break;
    case 1:
        if (m_bEcmLinkSeen || m_bModemAutoConnect)
            break;
        // The link never came up: cancel as a press during the dial does, and take it down.
        CLogFile(kSource, __FUNCTION__) << "ECM connect timeout, cancel dialing!";
        // The mark makes handleDialupReport accept the next "disconnected" as the end instead of
        // reading it as still connecting.
        m_bCancel = true;
        setConnectState(1);
        stopEcmGuard();
        disConnectReq();
        if (m_pNoticeBox)
            showNotice(m_pNoticeBox, localizedString(QStringLiteral("IDS_CONNECT_TIMED_OUT")));
        break;
    default:
        stopEcmGuard();
        break;
    }
}

// ---- state ----

void CConnectManager::toState(int n)
{
    // Set before the call, because setConnectState may write a log record with this state or start
    // a redial. With a redial the state may no longer be n when this returns.
    m_nConnectState = n;
    setConnectState(n);
}

void CConnectManager::postState(int n)
{
    if (!m_pMessageCenter)
        return;
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("state", CDataValue(n));
    m_pMessageCenter->postModuleMessage(kStateMessage, &data);
}

void CConnectManager::setConnectState(int n)
{
    const bool changed = n != m_nShownState;
    // Updated before the work below, since a redial enters this method again and must compare with
    // the new state.
    m_nShownState = n;
    showState(n, changed);
    switch (n) {
    case 0:
    case 4:
        if (changed) {
            stopTimeEvent();
            // An attempt that ends without having been up and without a cancel counts as a
            // failure; any other end starts the count again at 0.
            if (m_bRedialArmed || m_bWasConnected || m_bCancel) {
                m_bWasConnected = false;
                m_nFailures = 0;
            } else {
                ++m_nFailures;
            }
            postState(n);
            // Armed when a link comes up and cleared by a press, so a disconnect the user asked
            // for is not redialed. onBtnConnect clears it again for this new attempt.
            if (generalFlag("AutoRedial") && m_bRedialArmed) {
                CLogFile(kSource, __FUNCTION__) << "Auto connect after disconnected!";
                onBtnConnect(nullptr);
            }
        }
        m_bCancel = false;
        break;
    case 1:
        if (changed)
            postState(1);
        break;
    case 2:
        if (changed) {
            // toState(2) runs at every counter reply; the test for a change keeps the start time
            // at the first.
            m_startTime = QDateTime::currentDateTime();
            postState(2);
        }
        break;
    case 3:
        if (changed) {
            stopTimeEvent();
            if (m_pMessageCenter && m_bLogPending) {
                // Cleared first, so each connection gives one record. The record belongs to
                // entering 3, so code that ends a live link has to pass through 3 before 4.
                m_bLogPending = false;
                CLogFile(kSource, __FUNCTION__) << "Record Current Connect(Connected) Log!";
                refurbishConnectLog(false);
            }
        }
        stopTimeEvent();
        break;
    default:
        break;
    }
}

void CConnectManager::startTimeEvent()
{
    m_nMaxDuration = 1;
    // One refresh timer at most: a running one is replaced, never left behind.
    stopTimeEvent();
    m_nTimerId = startTimer(CTimeScale::interval(1000));
}

void CConnectManager::stopTimeEvent()
{
    // An id of 0 means no timer runs, which is also what startTimer returns when it fails.
    if (m_nTimerId)
        killTimer(m_nTimerId);
    m_nTimerId = 0;
}

void CConnectManager::timerEvent(QTimerEvent *)
{
    // The id needs no check: the delayed calls and the ECM guard do not use this object's own
    // timer events. Ticks in other states do nothing.
    if (m_nConnectState == 2 && m_pMessageCenter)
        sendTrayTip(getConnectedSysTrayTips());
}
