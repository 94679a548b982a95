/*
 * Answers the connection messages by passing each to one of two back ends, PPP through m_pConnect
 * or ECM through m_pWwan, or straight to the modem's AT layer. The mode of the latest dial request
 * is kept and decides which back end later hang-ups, reports, statistics and resets address. A
 * failed dial is remembered too, so that later state reports can repeat its reason. init() must
 * run before AT commands can work; until then the handlers that need the AT layer answer
 * AT_NOT_READY. Handlers mostly put details in retValue and return the AT result translated by
 * toReply().
 */
#include "pluginconnectbusiness.h"

#include "DialFailure.h"
#include "Modem/ModemMac/connectsublayer.h"
#include "NDIS/ECMMac/EcmManager.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "DeviceHost_Global.h"
#include "TInterfaceAtSublayer.h"
#include "records/ConnectionRecords.h"

#include <cstring>

namespace {

const char kSource[] = "pluginconnectbusiness";
const QString kAutoConnectKey = QStringLiteral("KEY_AUTO_CONNECTVALUE");

int toReply(int code)
{
    return DeviceHost_Global::atError2IpcError(code);
}

void storeAutoConnect(int value)
{
    DeviceHost_Global::instance()->setGlobalDataByKey(kAutoConnectKey, CDataValue(value));
}

// Latin-1 text of a modem buffer: up to its first NUL and at most limit characters.
QString bufferText(const char *buffer, size_t limit)
{
    // strnlen stops at the limit even when the buffer holds no NUL, so the text never runs past
    // it.
    return QString::fromLatin1(buffer, int(strnlen(buffer, limit)));
}

// Turns an empty text into a null array, which handleSetPDPType tells apart to pass a null pointer
// instead of "".
QByteArray utf8OrNull(const QString &text)
{
    return text.isEmpty() ? QByteArray() : text.toUtf8();
}

} // namespace

// Macros rather than functions, because __FUNCTION__ has to name the handler that logs.
#define CONNECT_LOG CLogFile(kSource, __FUNCTION__)
#define CONNECT_DEBUG_LOG CLogFile::debug(kSource, __FUNCTION__)

CPluginConnectBusiness::CPluginConnectBusiness(CBusinessDispatcher *dispatcher)
    : BusinessPluginBase(nullptr, dispatcher)
{
    connectSublayer_CreateInstance(m_pConnect);
    WWAN_Createnstance(m_pWwan);
}

CPluginConnectBusiness::~CPluginConnectBusiness()
{
    CONNECT_LOG << "Quit Device Process, reset connect module!";
    if (m_pConnect)
        connectSublayer_DestroyInstance(m_pConnect);
    // The ECM instance is shared by the whole process, so it ends here for every other user as
    // well.
    if (m_pWwan)
        WWAN_DestoryInstance(m_pWwan);
}

QString CPluginConnectBusiness::pluginName()
{
    return QStringLiteral("PluginConnectBusiness");
}

void CPluginConnectBusiness::init(TInterfaceAtSublayer *atLayer)
{
    m_atLayer = atLayer;
    // Handlers are named by text, so renaming a slot without changing its string here still
    // compiles but breaks the link between them.
    registerMessage("MESSAGE_CONNECT_DIALUP", "handleConnectDialupReq", 0, this);
    registerMessage("MESSAGE_CONNECT_DISCONNECT", "handleDisConnectDialupReq", 0, this);
    registerMessage("MESSAGE_CONNECT_GET_STATISTICS", "handleConnectGetStatistics", 0, this);
    registerMessage("MESSAGE_CONNECT_REPORT_EVENT", "handleDialupReport", 0, this);
    registerMessage("MESSAGE_CONNECT_GET_DEVICE_NAME", "handleGetDeviceName", 0, this);
    registerMessage("MESSAGE_GET_PDP_TYPE", "handleGetPDPType", 0, this);
    registerMessage("MESSAGE_SET_PDP_TYPE", "handleSetPDPType", 0, this);
    // "MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS" has no handler here and is not registered: the dispatcher
    // answers it as not supported.
    registerMessage("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", "handleGetIsECMAutoConnect", 0, this);
    registerMessage("MESSAGE_SET_ECM_AUTO_CONNECT_STATE", "handleSetECMAutoConnect", 0, this);
    // The process starts from "off"; the value follows the modem only after a successful get or
    // set of the auto-connect state.
    storeAutoConnect(0);
}

void CPluginConnectBusiness::forgetDialFailure()
{
    m_nDialFailure = 0;
    m_strDialFailure.clear();
}

// Works on the back end of the current mode alone and keeps m_nDialMode, so later calls still
// address the same one. ECM is hung up before its state is cleared.
void CPluginConnectBusiness::reset()
{
    forgetDialFailure();
    if (usesEcm()) {
        CONNECT_LOG << "NDIS: reset and disconnect!";
        m_pWwan->disconnect();
        m_pWwan->reset();
    } else {
        m_pConnect->reset();
    }
}

int CPluginConnectBusiness::handleConnectDialupReq(CDataValue &pData, CDataValue &retValue)
{
    CONNECT_LOG << "handleConnectDialupReq: Entry.";
    BLConnectionDialUp request;
    GetStructFromDataValue(pData, request);
    // Stored before anything can fail, so that a report or hang-up after a failed dial still
    // reaches the back end that was tried. The old failure is dropped at the same time, as it says
    // nothing about this attempt.
    m_nDialMode = request.nDialMode;
    forgetDialFailure();

    int code = 0;
    if (m_nDialMode == 1) {
        request.strNdisId = DeviceHost_Global::instance()->getDeviceIDByDeviceName(QStringLiteral("NDIS"));
        CONNECT_LOG << "Dial up in NDIS Mode, NDIS ID is: " << request.strNdisId;
        if (request.strNdisId.isEmpty()) {
            CONNECT_LOG << "Device is not init OK, try to redial!";
            code = AT_NOT_READY;
        } else {
            code = m_pWwan->dial(request);
        }
    } else if (m_nDialMode == 2) {
        // The modem must accept the APN before the dial; if it refuses, its code becomes the
        // dial's result and no dial is made.
        code = m_atLayer ? m_atLayer->SetAPN(request.strApn.toUtf8().constData(), 0) : AT_NOT_READY;
        if (code == 0)
            code = m_pWwan->dial(request);
    } else {
        // Every mode other than 1 and 2 ends up here, as usesEcm() also assumes.
        const QString id = DeviceHost_Global::instance()->getDeviceIDByDeviceName(QStringLiteral("MODEM"));
        // Takes the part after the last dot: "MODEM.ttyUSB2" gives "ttyUSB2", and an id without a
        // dot is used whole. KeepEmptyParts matters for an empty id: the list then still has one
        // empty element, where an empty list would make last() invalid.
        request.strModemId = id.split(QLatin1Char('.'), Qt::KeepEmptyParts).last();
        CONNECT_LOG << "Dial up in Modem Mode, Modem ID is: " << request.strModemId;
        if (request.strModemId.isEmpty()) {
            CONNECT_LOG << "Device is not init OK, try to redial!";
            code = AT_NOT_READY;
        } else {
            code = m_atLayer ? m_atLayer->SetAPN(request.strApn.toUtf8().constData(), 0) : AT_NOT_READY;
            if (code == 0)
                code = m_pConnect->dial(request);
        }
    }

    if (code != 0) {
        m_nDialFailure = code;
        m_strDialFailure = DialFailure::fromAtResult(code);
        CONNECT_LOG << "Dial failed: " << m_strDialFailure;
    }
    // nState is 1 whether or not the dial succeeded; nResult tells the outcome, and
    // handleDialupReport tells later when the link is up. nResult carries the raw AT code, while
    // the return value is the translated one.
    BLConnectState state;
    state.nResult = code;
    state.nState = 1;
    GetDataValueFromStruct(state, retValue);
    CONNECT_LOG << "handleConnectDialupReq: Exit.";
    return toReply(code);
}

// Mode 1 hangs up through the ECM back end, mode 2 by a direct AT command, the rest through PPP.
// As the mode starts at 2, a hang-up before any dial sends the AT command.
int CPluginConnectBusiness::handleDisConnectDialupReq(CDataValue &, CDataValue &)
{
    CONNECT_LOG << "handleDisConnectDialupReq: Entry.";
    forgetDialFailure();
    int code = 0;
    if (m_nDialMode == 1)
        code = m_pWwan->disconnect();
    else if (m_nDialMode == 2)
        code = m_atLayer ? m_atLayer->ECMDisconnect() : AT_NOT_READY;
    else
        code = m_pConnect->disconnect();
    CONNECT_LOG << "handleDisConnectDialupReq: Exit.";
    return toReply(code);
}

// Merges the state just read with the remembered dial failure. After a dial that failed with code
// 5, a report with nState 1 carries 5 and its sentence even if the read itself succeeded; a report
// with nState 2 drops the failure and keeps the read's own result.
int CPluginConnectBusiness::handleDialupReport(CDataValue &, CDataValue &retValue)
{
    CONNECT_LOG << "handleDialupReport: Entry.";
    BLConnectState state;
    int code = usesEcm() ? m_pWwan->getConnectState(state) : m_pConnect->getConnectState(state);
    if (code == AT_TIMEOUT && usesEcm()) {
        // One answer the modem lost is asked again: the page takes a failed report for a failed
        // connection and would leave a link that is up behind a notice.
        CONNECT_LOG << "The state read went unanswered, asking again.";
        // Starts from a blank record so that nothing the unanswered read filled in mixes with the
        // second answer. A second timeout is not retried.
        state = BLConnectState();
        code = m_pWwan->getConnectState(state);
    }
    if (m_nDialFailure != 0 && state.nState == 2) {
        forgetDialFailure();  // the link came up all the same (an answer lost, not a refusal)
    } else if (m_nDialFailure != 0) {
        code = m_nDialFailure;
        state.strText = m_strDialFailure;
    } else if (code != 0 && state.strText.isEmpty()) {
        // Only fills a gap: a text that the back end supplied is kept.
        state.strText = DialFailure::fromAtResult(code);  // the state could not be read
    }
    state.nResult = code;
    GetDataValueFromStruct(state, retValue);
    CONNECT_LOG << "handleDialupReport: Exit.";
    return toReply(code);
}

int CPluginConnectBusiness::handleConnectGetStatistics(CDataValue &, CDataValue &retValue)
{
    // Asked every second while a connection runs: its trace is a debug one.
    CONNECT_DEBUG_LOG << "handleConnectGetStatistics: Entry.";
    BLGetStatisticsCnf answer;
    CONNECT_DEBUG_LOG << QStringLiteral("CPluginConnectBusiness::handleConnectGetStatistics::m_nDialMode = %1.").arg(m_nDialMode);
    // The state is read anew for each request, as traffic is reported only while nState is 2.
    // Otherwise the answer has nResult 1 and its statistics stay at their defaults.
    if (usesEcm())
        m_pWwan->getConnectState(answer.connectState);
    else
        m_pConnect->getConnectState(answer.connectState);
    CONNECT_DEBUG_LOG << QStringLiteral("CPluginConnectBusiness::handleConnectGetStatistics::nConnectState = %1.")
                             .arg(answer.connectState.nState);
    if (answer.connectState.nState != 2) {
        answer.nResult = 1;
    } else {
        BLConnectionStatistics counters;
        // Read into a separate record and copied on success only, so a failed read cannot leave
        // half-filled counters in the answer.
        answer.nResult = usesEcm() ? m_pWwan->getStatistics(counters) : m_pConnect->getStatistics(counters);
        if (answer.nResult == 0)
            answer.statistics = counters;
    }
    GetDataValueFromStruct(answer, retValue);
    CONNECT_DEBUG_LOG << "handleConnectGetStatistics: Exit.";
    return toReply(answer.nResult);
}

int CPluginConnectBusiness::handleGetDeviceName(CDataValue &, CDataValue &retValue)
{
    CONNECT_LOG << "handleGetDeviceName: Entry.";
    retValue = CDataValue(VALUE_TYPE_MAP);
    // The full identifier is returned, prefix included, such as "NDIS.lo"; an empty one is what
    // makes a mode 1 dial answer AT_NOT_READY.
    retValue.mapSet("NDIS", CDataValue(DeviceHost_Global::instance()->getDeviceIDByDeviceName(QStringLiteral("NDIS"))));
    CONNECT_LOG << "handleGetDeviceName: Exit.";
    return 0;
}

int CPluginConnectBusiness::handleGetPDPType(CDataValue &, CDataValue &retValue)
{
    CONNECT_LOG << "CPluginConnectBusiness::handleGetPDPType::Entered.";
    char identifier[8] = {};
    char type[24] = {};
    char apn[128] = {};
    const int code = m_atLayer ? m_atLayer->PDPGetContext(identifier, type, apn) : AT_NOT_READY;
    // On failure retValue stays as the caller passed it, and just the return code tells.
    if (code == 0) {
        BLGetPDPContext context;
        // One byte of each zero-filled buffer is held back for the NUL, so at most 7, 23 and 127
        // characters are taken.
        context.strPdpId = bufferText(identifier, sizeof identifier - 1);
        context.strPdpType = bufferText(type, sizeof type - 1);
        context.strApn = bufferText(apn, sizeof apn - 1);
        CONNECT_LOG << QStringLiteral("CPluginConnectBusiness::handleGetPDPType::PdpId = %1, PdpType = %2, Apn = %3.")
                           .arg(context.strPdpId, context.strPdpType, context.strApn);
        GetDataValueFromStruct(context, retValue);
    }
    CONNECT_LOG << "CPluginConnectBusiness::handleGetPDPType::Exited.";
    return toReply(code);
}

int CPluginConnectBusiness::handleSetPDPType(CDataValue &pData, CDataValue &)
{
    CONNECT_LOG << "CPluginConnectBusiness::handleSetPDPType::Entered.";
    BLSetPDPContext context;
    GetStructFromDataValue(pData, context);
    // Named variables keep the bytes alive for the pointers passed below. An empty APN or reserved
    // field reaches the modem layer as a null pointer, while the id and type are passed as text
    // even when empty.
    const QByteArray apn = utf8OrNull(context.strApn);
    const QByteArray reserved = utf8OrNull(context.strReserved);
    const int code = m_atLayer ? m_atLayer->PDPSetContext(context.strPdpId.toUtf8().constData(),
                                                          context.strPdpType.toUtf8().constData(),
                                                          apn.isNull() ? nullptr : apn.constData(),
                                                          reserved.isNull() ? nullptr : reserved.constData())
                               : AT_NOT_READY;
    CONNECT_LOG << QStringLiteral("CPluginConnectBusiness::handleSetPDPType::Set PdpContext result = %1.").arg(code);
    CONNECT_LOG << "CPluginConnectBusiness::handleSetPDPType::exited.";
    return toReply(code);
}

int CPluginConnectBusiness::handleSetECMAutoConnect(CDataValue &pData, CDataValue &)
{
    CONNECT_LOG << "handleSetECMAutoConnect: Entry.";
    SetECMAutoConnect request;
    GetStructFromDataValue(pData, request);
    const int code = m_atLayer ? m_atLayer->ECMSetAutoConnect(request.nValue, request.blFlag) : AT_NOT_READY;
    // Recorded only once the modem has accepted it, so a refused change leaves the process's value
    // as it was.
    if (code == 0)
        storeAutoConnect(request.nValue);
    CONNECT_LOG << "handleSetECMAutoConnect: set ecm auto connect:" << code;
    CONNECT_LOG << "handleSetECMAutoConnect: Exit.";
    return toReply(code);
}

int CPluginConnectBusiness::handleGetIsECMAutoConnect(CDataValue &, CDataValue &retValue)
{
    CONNECT_LOG << "handleGetIsECMAutoConnect: Entry.";
    char buffer[10] = {};
    const int code = m_atLayer ? m_atLayer->ECMGetAutoConnect(buffer) : AT_NOT_READY;
    CONNECT_LOG << "handleGetIsECMAutoConnect: get ecm auto connect:" << code;
    if (code != 0) {
        CONNECT_LOG << "handleGetIsECMAutoConnect: Exit.";
        // Any failure is answered with the translation of 3; the modem's own code appears only in
        // the log.
        return toReply(3);
    }
    // Only the first character counts. "1" gives 1 and "0" gives 0; anything else, an empty answer
    // included, is returned as -1 with success but stored as 0, so the shared value is 0 or 1
    // here.
    const int value = buffer[0] == '1' ? 1 : buffer[0] == '0' ? 0 : -1;
    storeAutoConnect(value == 1 ? 1 : 0);
    retValue = CDataValue(value);
    CONNECT_LOG << "handleGetIsECMAutoConnect: Exit.";
    return 0;
}
