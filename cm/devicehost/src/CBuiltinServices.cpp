/*
 * Answers requests from the pages by turning them into AT commands, reading the modem's reply and
 * filling a record for the answer. registerAll() binds request names to slots; a slot checks its
 * input, sends commands through run(), and returns a reply code made by ipc() or pinError(). Lines
 * the modem sends on its own arrive at handleUnsolicited() and leave as reports. USSD and the SIM
 * toolkit keep state between calls: the open session with its owner, timer and generation, and the
 * number of the pending toolkit command. handleNetworkInit() sets the registration and operator
 * formats that the other network requests read, so it belongs before them.
 */
#include "CBuiltinServices.h"

#include "AtCommands.h"
#include "AtText.h"
#include "CAtEngine.h"
#include "CAtSublayer.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "CLogFile.h"
#include "CTimeScale.h"
#include "DeviceHost_Global.h"
#include "GsmAlphabet.h"
#include "IpcReplyCodes.h"
#include "records/NetworkRecords.h"
#include "records/PinRecords.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

namespace {

// Layer results and reply codes are different number ranges, so a handler must pass a failed run()
// through here or through pinError() before returning it.
int ipc(int layerResult)
{
    return DeviceHost_Global::atError2IpcError(layerResult);
}

// Both limits are inclusive. Only ASCII 0 to 9 pass, not other Unicode digits, so text accepted
// here survives toLatin1() unchanged and cannot close the quoted field of an AT command.
bool isDigits(const QString &text, int minimum, int maximum)
{
    if (text.size() < minimum || text.size() > maximum)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The page that takes up the questions the network asks on its own (reports without an owner).
const char UssdPageOwner[] = "PluginUSSD";

// A "+CPIN:" answer DeviceHost does not know: outside the PIN page's table, so the page treats
// it as an invalid SIM rather than a missing one.
constexpr int SimStateUnknown = 99;
// "+CPINR" is optional: a modem that refuses it leaves the attempts unknown.
constexpr int AttemptsUnknown = -1;

// +CPIN? answers and the SIM states the PIN page knows.
int simState(const QByteArray &code)
{
    static const struct { const char *code; int state; } table[] = {
        {"READY", 1}, {"SIM PIN", 2}, {"SIM PUK", 3}, {"PH-SIM PIN", 4}, {"PH-FSIM PIN", 5},
        {"PH-FSIM PUK", 6}, {"SIM PIN2", 7}, {"SIM PUK2", 8}, {"PH-NET PIN", 9}, {"PH-NET PUK", 10},
        {"PH-NETSUB PIN", 11}, {"PH-NETSUB PUK", 12}, {"PH-SP PIN", 13}, {"PH-SP PUK", 14},
        {"PH-CORP PIN", 15}, {"PH-CORP PUK", 16}};
    // The match is exact, so the caller must remove the quotes first. "SIM PUK" gives 3, and
    // handlePinCheckState() tests for that number.
    for (const auto &row : table)
        if (code == row.code)
            return row.state;
    return SimStateUnknown;
}

int signalLevel(int rssi)
{
    // 99 is the modem's "not known" value and must be caught before the ranges, or it would fall
    // through to 5, the strongest level. As an example, 18 passes the tests for 1, 7 and 13 and
    // gives 3.
    if (rssi == 99 || rssi < 0)
        return 6;
    if (rssi <= 1)
        return 0;
    if (rssi <= 7)
        return 1;
    if (rssi <= 13)
        return 2;
    if (rssi <= 19)
        return 3;
    if (rssi <= 25)
        return 4;
    return 5;
}

int roamState(int registration)
{
    // The input is the registration status from +CREG or +CGREG: 1 is home, 5 is roaming and 3 is
    // denied. Every other status, such as 0 or 2, gives 2.
    switch (registration) {
    case 1: return 0;
    case 5: return 1;
    case 3: return 3;
    default: return 2;
    }
}

int serviceType(int accessTech)
{
    // The two number ranges do not run in the same order: access technology 5 gives 6, but 6 gives
    // 5. A technology outside 0 to 7 gives 0, the value handleNetworkGetInfo() also uses without
    // an operator.
    switch (accessTech) {
    case 0: case 1: return 9;
    case 2: return 3;
    case 3: return 2;
    case 4: return 4;
    case 5: return 6;
    case 6: return 5;
    case 7: return 8;
    default: return 0;
    }
}

// +WS46 values and the network modes of the settings page.
const struct { int ws46; int mode; } WsModes[] = {{25, 0}, {22, 1}, {29, 2}, {12, 3}, {31, 4}, {28, 7}, {30, 8}};

bool inGsmAlphabet(const QString &text)
{
    // A character passes if either table has it; a negative septet means that the table lacks it.
    // Empty text passes, so the caller tests for that itself.
    for (QChar c : text)
        if (GsmAlphabet::defaultSeptet(c.unicode()) < 0 && GsmAlphabet::extensionSeptet(c.unicode()) < 0)
            return false;
    return true;
}

// EF SPN: a display byte, then the name in the SIM's GSM alphabet, padded with FF.
QString serviceProviderName(const QByteArray &hex)
{
    // For example, 0154657374FFFF loses the display byte 01, is cut at the first FF and leaves 54
    // 65 73 74, which reads "Test". With fewer than two bytes there is no name at all.
    QByteArray bytes = QByteArray::fromHex(hex);
    if (bytes.size() < 2)
        return QString();
    bytes.remove(0, 1);
    const int pad = bytes.indexOf('\xff');
    if (pad >= 0)
        bytes.truncate(pad);
    // This must follow the search for the padding: masking turns FF into 7F, and the end of the
    // name could no longer be found.
    for (char &c : bytes)
        c &= 0x7f;
    return GsmAlphabet::fromSeptets(bytes).trimmed();
}

} // namespace

// The layer must not be null, because its engine is fetched here. Layer, engine and dispatcher are
// plain pointers that this class does not delete, so they have to outlive it. The timer is a child
// object and goes with it.
CBuiltinServices::CBuiltinServices(CAtSublayer *layer, CBusinessDispatcher *dispatcher,
                                   std::function<int()> openPort, QObject *parent)
    : QObject(parent)
    , m_layer(layer)
    , m_engine(layer->engine())
    , m_dispatcher(dispatcher)
    , m_openPort(std::move(openPort))
    , m_ussdTimer(new QTimer(this))
{
    // One start covers one wait for an answer; handleUssdSend() and handleUnsolicited() start it
    // again for each new wait.
    m_ussdTimer->setSingleShot(true);
    connect(m_ussdTimer, &QTimer::timeout, this, &CBuiltinServices::onUssdTimerFired);
}

CBuiltinServices::~CBuiltinServices() = default;

void CBuiltinServices::registerAll()
{
    static const struct { const char *name; const char *slot; } table[] = {
        {"MESSAGE_DEVICE_INIT", "handleDeviceInit"},
        {"MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", "handleGetEquipmentInfo"},
        {"MESSAGE_SYSTEM_GET_DIAG_INFO", "handleGetDiagInfo"},
        {"MESSAGE_SYSTEM_GET_CUREF", "handleGetCuref"},
        {"MESSAGE_PIN_CHECK_STATE", "handlePinCheckState"},
        {"MESSAGE_PIN_GET_STATE", "handlePinGetState"},
        {"MESSAGE_PIN_GET_INFO", "handlePinGetInfo"},
        {"MESSAGE_PIN_VERIFY", "handlePinVerify"},
        {"MESSAGE_PIN_VERIFY_PUK", "handlePinVerifyPuk"},
        {"MESSAGE_PIN_CHANGE", "handlePinChange"},
        {"MESSAGE_PIN_ENABLE", "handlePinEnable"},
        {"MESSAGE_NETWORK_INIT", "handleNetworkInit"},
        {"MESSAGE_NETWORK_GET_INFO", "handleNetworkGetInfo"},
        {"MESSAGE_NETWORK_GET_LIST", "handleNetworkGetList"},
        {"MESSAGE_NETWORK_SET", "handleNetworkSet"},
        {"NETWORK_GET_MODE", "handleNetworkGetMode"},
        {"NETWORK_SET_MODE", "handleNetworkSetMode"},
        {"NETWORK_GET_BAND", "handleNetworkBand"},
        {"NETWORK_SET_BAND", "handleNetworkBand"},
        {"NETWORK_GET_REG_STATE", "handleNetworkGetRegState"},
        {"MESSAGE_USSD_SENDCMD", "handleUssdSend"},
        {"MESSAGE_SAT_INIT", "handleSatInit"},
        {"MESSAGE_SAT_TERMINAL_RESPONSE", "handleSatTerminalResponse"},
        {"MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND", "handleSatGetCurrentCommand"}};
    // Slots are bound by name as text, so the compiler does not notice a renamed slot; change the
    // table and the header together.
    for (const auto &row : table)
        m_dispatcher->registerHandler(row.name, row.slot, this, nullptr);
}

// The reply is overwritten on failure too, so a caller that uses one AtReply for several commands
// never reads lines left by an earlier one. The result is copied out first because the reply is
// then moved away.
int CBuiltinServices::run(const QByteArray &command, AtReply *reply)
{
    AtReply r = m_engine->execute(command);
    const int result = r.result;
    if (reply)
        *reply = std::move(r);
    return result;
}

// Callers pass the address of a local value, so the data is valid only until this call returns.
void CBuiltinServices::report(const char *name, const CDataValue *data)
{
    m_dispatcher->sendReport(name, data, 0);
}

// --- Device ----------------------------------------------------------------------------------

int CBuiltinServices::handleDeviceInit(CDataValue &, CDataValue &)
{
    if (!m_engine->isOpen()) {
        // Calling an empty std::function would throw, so without an opener the request fails as
        // not ready. After a successful open the handler returns at once; initialise() is called
        // here only for a port that was already open.
        const int opened = m_openPort ? m_openPort() : AT_NOT_READY;
        if (opened != AT_OK)
            return ipc(opened);
        return IpcReplyCode::Success;
    }
    return ipc(m_layer->initialise());
}

int CBuiltinServices::handleGetEquipmentInfo(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    // A refused command or an empty reply gives an empty string, so one query the modem does not
    // support leaves one field blank instead of failing the request. The prefix is removed only if
    // present, which covers modems that answer with the bare value.
    auto first = [&](const QByteArray &command, const QByteArray &prefix = QByteArray()) -> QString {
        if (run(command, &reply) != AT_OK || reply.lines.isEmpty())
            return QString();
        QByteArray line = reply.lines.first();
        if (!prefix.isEmpty() && line.startsWith(prefix))
            line = line.mid(prefix.size());
        line = line.trimmed();
        // Quoted answers are strings in the selected character set.
        if (line.startsWith('"'))
            return AtText::decodeString(AtText::unquote(line));
        return QString::fromLatin1(line);
    };
    BLEquipmentInfo info;
    info.strManufacturer = first("AT+CGMI", "+CGMI:");
    // Since first() hides failures, a closed port would look like a modem that refuses everything.
    // This test after the first command tells the two apart.
    if (!m_engine->isOpen())
        return ipc(AT_NOT_READY);
    info.strModel = first("AT+CGMM", "+CGMM:");
    info.strFirmwareVersion = first("AT+CGMR", "+CGMR:");
    info.strImei = first("AT+CGSN", "+CGSN:");
    info.strHardwareVersion = first(AtCommands::HardwareVersionQuery, AtCommands::HardwareVersionAnswer);
    TDeviceInfo device;
    // A call that reports an error may still have filled in the IMSI; that is enough to use the
    // record.
    if (m_layer->GetDeviceInfo(device) == AT_OK || device.szIMSI[0]) {
        info.strImsi = QString::fromLatin1(device.szIMSI);
        info.strIccid = QString::fromLatin1(device.szICCID);
    } else {
        // No IMSI yet (PIN not entered): the ICCID is still readable.
        info.strImsi.clear();
        // 176 reads a binary file, 12258 is 2FE2 in hex, the ICCID file, and 10 is its length in
        // bytes.
        if (run("AT+CRSM=176,12258,0,0,10", &reply) == AT_OK) {
            const QList<QByteArray> fields = AtText::splitFields(reply.value("+CRSM:"));
            QByteArray iccid;
            const QByteArray raw = fields.value(2);
            // The SIM stores the digits with each pair swapped, so 9810 becomes 8901. The test on
            // i + 1 leaves out an odd last character instead of reading past the end.
            for (int i = 0; i + 1 < raw.size(); i += 2)
                iccid.append(raw[i + 1]).append(raw[i]);
            // An odd number of digits is filled up with F. A last byte of F7 becomes 7F after the
            // swap, and the cut keeps the 7.
            const int pad = iccid.toUpper().indexOf('F');
            info.strIccid = QString::fromLatin1(pad >= 0 ? iccid.left(pad) : iccid);
        }
    }
    info.strInternalFirmwareVersion = first(AtCommands::InternalFirmwareQuery, AtCommands::InternalFirmwareAnswer);
    info.strQcnVersion = first(AtCommands::NvVersionQuery, AtCommands::NvVersionAnswer);
    GetDataValueFromStruct(info, answer);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handleGetDiagInfo(CDataValue &request, CDataValue &answer)
{
    // The equipment handler is called directly and its answer unpacked again, so both requests
    // read these fields in one way and fail with the same code.
    CDataValue equipmentValue;
    const int code = handleGetEquipmentInfo(request, equipmentValue);
    if (code != IpcReplyCode::Success)
        return code;
    BLEquipmentInfo equipment;
    GetStructFromDataValue(equipmentValue, equipment);
    BLDiagInfo info;
    info.strManufacturer = equipment.strManufacturer;
    info.strModel = equipment.strModel;
    info.strFirmwareVersion = equipment.strFirmwareVersion;
    info.strImei = equipment.strImei;
    info.strIccid = equipment.strIccid;
    info.strImsi = equipment.strImsi;
    info.strHardwareVersion = equipment.strHardwareVersion;
    info.strQcnVersion = equipment.strQcnVersion;
    AtReply reply;
    // The own number is optional: if the modem refuses, the field keeps its default and the
    // request still succeeds. Field 0 would be the name stored with the number, so reading starts
    // at field 1.
    if (run("AT+CNUM", &reply) == AT_OK) {
        const QList<QByteArray> fields = AtText::splitFields(reply.value("+CNUM:"));
        info.strOwnNumber = AtText::decodeNumber(fields.value(1), fields.value(2));
    }
    GetDataValueFromStruct(info, answer);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handleGetCuref(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    const int result = run(AtCommands::CurefQuery, &reply);
    if (result != AT_OK)
        return ipc(result);
    answer = CDataValue(AtText::decodeString(AtText::unquote(reply.value(AtCommands::CurefAnswer))));
    return IpcReplyCode::Success;
}

// --- PIN -------------------------------------------------------------------------------------

int CBuiltinServices::attemptsLeft(const char *code)
{
    AtReply reply;
    if (run(QByteArray("AT+CPINR=\"") + code + '"', &reply) != AT_OK)
        return AttemptsUnknown;
    // +CPINR: <code>,<retries>,<default retries>
    for (const QByteArray &value : reply.values("+CPINR:")) {
        // A reply may hold lines for several codes, so each is compared until the wanted one is
        // found. "SIM PIN,2,3" gives 2 for "SIM PIN"; the 3 is the default count and is not used.
        const QList<QByteArray> fields = AtText::splitFields(value);
        if (fields.value(0) == code) {
            bool ok = false;
            const int left = fields.value(1).toInt(&ok);
            // Text that is not a number, or a negative one, becomes the unknown value. Callers
            // rely on this: 0 always means that the modem itself said no attempt is left.
            return ok && left >= 0 ? left : AttemptsUnknown;
        }
    }
    return AttemptsUnknown;
}

// The reply for a wrong code depends on the operation, 16 when verifying the PIN and 20 for the
// PUK, change and enable requests, so the caller supplies it.
int CBuiltinServices::pinError(int layerResult, int wrongCode)
{
    switch (layerResult) {
    case AT_OK:
        return IpcReplyCode::Success;
    case AT_CME_BASE + 16:  // incorrect password
        return wrongCode;
    case AT_CME_BASE + 10: case AT_CME_BASE + 13: case AT_CME_BASE + 15:
        return 13;  // no SIM or SIM failure
    default:
        return ipc(layerResult);
    }
}

int CBuiltinServices::handlePinCheckState(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    // A missing or failed SIM is a state to show, not a failed request: those errors fill the
    // record and return Success. Other errors, such as a closed port, go back as reply codes.
    const int result = run("AT+CPIN?", &reply);
    BLPinCheckState state;
    if (result == AT_CME_BASE + 10) {
        state.nSimState = 0;  // no SIM
    } else if (result == AT_CME_BASE + 13 || result == AT_CME_BASE + 15) {
        state.nSimState = 18;
    } else if (result != AT_OK) {
        return ipc(result);
    } else {
        state.nSimState = simState(AtText::unquote(reply.value("+CPIN:")));
        if (state.nSimState == SimStateUnknown)
            Log("PIN: the modem's SIM state answer is not one DeviceHost knows; reported as state %d",
                SimStateUnknown);
        // These are two further commands. Either may come back as -1 without failing the request,
        // so the page can get a state with unknown counts.
        state.nPinAttemptsLeft = attemptsLeft("SIM PIN");
        state.nPukAttemptsLeft = attemptsLeft("SIM PUK");
        // Blocked for good only when the modem says no PUK attempt is left, never when it is silent.
        if (state.nSimState == 3 && state.nPukAttemptsLeft == 0)
            state.nSimState = 17;
    }
    GetDataValueFromStruct(state, answer);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handlePinGetState(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    const int result = run("AT+CLCK=\"SC\",2", &reply);
    // The query carries no password, so there is no special reply for a wrong one and the ordinary
    // translation is passed in its place.
    if (result != AT_OK)
        return pinError(result, ipc(result));
    answer = CDataValue(reply.value("+CLCK:").trimmed() == "1" ? "TRUE" : "FALSE");
    return IpcReplyCode::Success;
}

int CBuiltinServices::handlePinGetInfo(CDataValue &request, CDataValue &answer)
{
    // 3 is the state simState() gives for "SIM PUK"; any other request value asks for the PIN
    // attempts.
    const bool puk = request.asInt() == 3;
    const int left = attemptsLeft(puk ? "SIM PUK" : "SIM PIN");
    // attemptsLeft() does not pass on why the count is unknown, so the port is checked to tell a
    // lost modem from one that does not answer the query.
    if (left < 0)
        return ipc(m_engine->isOpen() ? AT_ERROR : AT_NOT_READY);
    BLPINInfo info;
    info.nAttemptsLeft = left;
    GetDataValueFromStruct(info, answer);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handlePinVerify(CDataValue &request, CDataValue &)
{
    const QString pin = request.asQString();
    // Malformed input is turned down before anything is sent, so a typing slip of this kind does
    // not use up one of the SIM's attempts.
    if (!isDigits(pin, 4, 8))
        return IpcReplyCode::BadRequest;
    return pinError(run("AT+CPIN=\"" + pin.toLatin1() + '"'), 16);
}

int CBuiltinServices::handlePinVerifyPuk(CDataValue &request, CDataValue &)
{
    BLPINVerifyPukInfo info;
    GetStructFromDataValue(request, info);
    if (!isDigits(info.strPuk, 8, 8) || !isDigits(info.strNewPin, 4, 8))
        return IpcReplyCode::BadRequest;
    // With two fields the command unblocks the SIM: the PUK comes first and the PIN to set second.
    // The order matters, because a swapped pair would be taken as a wrong PUK.
    return pinError(run("AT+CPIN=\"" + info.strPuk.toLatin1() + "\",\"" + info.strNewPin.toLatin1() + '"'), 20);
}

int CBuiltinServices::handlePinChange(CDataValue &request, CDataValue &answer)
{
    BLPINChangeInfo info;
    GetStructFromDataValue(request, info);
    if (!isDigits(info.strOldPin, 4, 8) || !isDigits(info.strNewPin, 4, 8))
        return IpcReplyCode::BadRequest;
    const int result = run("AT+CPWD=\"SC\",\"" + info.strOldPin.toLatin1() + "\",\""
                           + info.strNewPin.toLatin1() + '"');
    // Only a wrong old PIN goes on below, where it matters whether that was the last attempt.
    // Success and all other errors are settled here.
    if (result != AT_CME_BASE + 16)
        return pinError(result, 20);
    // Only a count of 0 means blocked. If the modem does not tell the count, -1 fails this test
    // and the page gets the ordinary wrong-PIN reply, 20.
    if (attemptsLeft("SIM PIN") == 0) {
        answer = CDataValue(3);  // the wrong PIN blocked the SIM: PUK needed
        return 1;
    }
    return 20;
}

int CBuiltinServices::handlePinEnable(CDataValue &request, CDataValue &)
{
    BLPINEnableInfo info;
    GetStructFromDataValue(request, info);
    if (!isDigits(info.strPin, 4, 8))
        return IpcReplyCode::BadRequest;
    // For the PIN 1234 this sends AT+CLCK="SC",1,"1234" to switch the lock on, and 0 in place of
    // the 1 to switch it off.
    const int result = run(QByteArray("AT+CLCK=\"SC\",") + (info.blEnable ? '1' : '0') + ",\""
                           + info.strPin.toLatin1() + '"');
    if (result != AT_CME_BASE + 16)
        return pinError(result, 20);
    // As in handlePinChange(), an unknown count is treated as not blocked. Here the return code
    // alone tells the two cases apart: 16 for blocked, 20 for attempts left or unknown.
    return attemptsLeft("SIM PIN") == 0 ? 16 : 20;
}

// --- Network ---------------------------------------------------------------------------------

int CBuiltinServices::handleNetworkInit(CDataValue &, CDataValue &)
{
    // Format 2 adds the area, cell and access technology that handleNetworkGetRegState() reads.
    // The second command selects numeric operator names, and is sent only if the first succeeded.
    int result = run("AT+CREG=2");
    if (result == AT_OK)
        result = run("AT+COPS=3,2");
    return ipc(result);
}

int CBuiltinServices::handleNetworkGetInfo(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    const int result = run("AT+COPS?", &reply);
    // The modem cannot tell the network now (it answers ERROR, or nothing): a state made up of
    // what is not known would read as a network without an operator.
    if (result != AT_OK)
        return ipc(result);
    BLNetworkInfo info;
    info.nOperatorFormat = 2;
    QList<QByteArray> cops = AtText::splitFields(reply.value("+COPS:"));
    const int mode = cops.value(0).toInt();
    // Mode 4 is manual selection with a fall back to automatic, so it counts as manual. The
    // remaining modes are shown as automatic.
    info.nSelectMode = mode == 0 ? 0 : (mode == 1 || mode == 4) ? 1 : 0;
    // Without an operator the modem answers with the mode alone, so three or more fields mean that
    // a network is in use. For example, 0,2,"26201",7 has four: the operator is field 2 and the
    // technology field 3.
    const bool registered = cops.size() >= 3;
    if (registered) {
        info.strOperatorName = AtText::decodeNumber(cops.value(2));
        info.nAccessTech = cops.value(3).toInt();
    }
    // The long name needs another answer format, so it is selected for one query. The numeric
    // operator and technology were already stored above, so reusing cops loses nothing.
    if (run("AT+COPS=3,0") == AT_OK && run("AT+COPS?", &reply) == AT_OK) {
        cops = AtText::splitFields(reply.value("+COPS:"));
        if (cops.size() >= 3)
            info.strLongName = AtText::decodeString(cops.value(2));
    }
    // Sent whether or not the name could be read: the format stays set in the modem, and the next
    // request expects the numeric one.
    run("AT+COPS=3,2");
    if (run("AT+CSQ", &reply) == AT_OK)
        info.nSignalLevel = signalLevel(AtText::splitFields(reply.value("+CSQ:")).value(0).toInt());
    else
        info.nSignalLevel = 6;
    int registration = 0;
    // Field 0 is the report setting and field 1 the status. If the command fails, registration
    // stays 0, not registered.
    if (run("AT+CREG?", &reply) == AT_OK)
        registration = AtText::splitFields(reply.value("+CREG:")).value(1).toInt();
    // On a network for data only the circuit registration says nothing (or the modem cannot
    // tell it): the packet one tells home from roaming then.
    if (registered && registration != 1 && registration != 5 && run("AT+CGREG?", &reply) == AT_OK) {
        // Only home or roaming replaces the circuit status. With +CREG at 3 and +CGREG at 5 the
        // result is 5, so roamState() gives 1; with +CGREG at 2 the 3 is kept.
        const int packet = AtText::splitFields(reply.value("+CGREG:")).value(1).toInt();
        if (packet == 1 || packet == 5)
            registration = packet;
    }
    info.nRegState = registration;
    info.nRoamState = roamState(registration);
    info.nServiceType = registered ? serviceType(info.nAccessTech) : 0;
    // 28486 is 6F46 in hex, the file with the service provider name: 17 bytes, one display byte
    // and up to 16 for the name.
    if (run("AT+CRSM=176,28486,0,0,17", &reply) == AT_OK) {
        const QList<QByteArray> fields = AtText::splitFields(reply.value("+CRSM:"));
        // The command can succeed while the SIM refuses the read. 144 is 90 in hex, the SIM's own
        // status for success; without it the data field is not a name.
        if (fields.value(0) == "144") {
            const QString spn = serviceProviderName(fields.value(2));
            if (!spn.isEmpty()) {
                info.nAltNameFlag = 2;
                info.strAltName = spn;
            }
        }
    }
    GetDataValueFromStruct(info, answer);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handleNetworkGetList(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    const int result = run("AT+COPS=?", &reply);
    if (result != AT_OK)
        return ipc(result);
    BLNetworkListCnf list;
    // +COPS: (2,"long","short","26201",7),(1,...),,(0-4),(0-2)
    const QByteArray value = reply.value("+COPS:");
    int index = 0;
    int pos = 0;
    // Each turn takes one bracketed group. pos must move past the closing bracket before the
    // continue below, or the same group would be found for ever. A group that is never closed ends
    // the loop, and the networks read so far are kept.
    while ((pos = value.indexOf('(', pos)) >= 0) {
        const int end = value.indexOf(')', pos);
        if (end < 0)
            break;
        const QByteArray group = value.mid(pos + 1, end - pos - 1);
        pos = end + 1;
        if (!group.contains('"'))
            continue;  // the trailing ranges of modes and formats
        const QList<QByteArray> fields = AtText::splitFields(group);
        BLNetworkListItem item;
        // The index counts only groups that are networks, because skipped ones never get here. A
        // missing fifth field makes the technology 0.
        item.nIndex = index++;
        item.nStatus = fields.value(0).toInt();
        item.strLongName = AtText::decodeString(fields.value(1));
        item.strShortName = AtText::decodeString(fields.value(2));
        item.strNumericName = AtText::decodeNumber(fields.value(3));
        item.nAccessTech = fields.value(4).toInt();
        list.lstItems.append(item);
    }
    GetDataValueFromStruct(list, answer);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handleNetworkSet(CDataValue &request, CDataValue &answer)
{
    // The request is echoed before any check, so the page gets its own values back on failure as
    // well.
    answer = request;
    BLNetworkSet set;
    GetStructFromDataValue(request, set);
    if (set.nSelectMode == 0)
        return ipc(run("AT+COPS=0"));
    if (set.nSelectMode != 1)
        return IpcReplyCode::BadRequest;
    QByteArray operatorText;
    if (set.nOperatorFormat == 2) {
        // A numeric operator is a three-digit country code and a network code of two or three
        // digits.
        if (!isDigits(set.strOperatorName, 5, 6))
            return IpcReplyCode::BadRequest;
        operatorText = AtText::toUcs2Hex(set.strOperatorName);
    } else if (set.nOperatorFormat == 0 || set.nOperatorFormat == 1) {
        if (set.strOperatorName.isEmpty() || set.strOperatorName.size() > 16)
            return IpcReplyCode::BadRequest;
        operatorText = AtText::toUcs2Hex(set.strOperatorName);
    } else {
        return IpcReplyCode::BadRequest;
    }
    QByteArray command = "AT+COPS=1," + QByteArray::number(set.nOperatorFormat) + ",\"" + operatorText + '"';
    // The technology is sent only when this flag bit is set. Flags 4 with technology 7 add ",7";
    // without the bit the modem chooses.
    if (set.nRequestFlags & 4)
        command += ',' + QByteArray::number(set.nAccessTech);
    // The result of the selection is kept apart, so the outcome of restoring the format does not
    // change the reply.
    const int result = run(command);
    // Keep the numeric format the information request expects.
    if (set.nOperatorFormat != 2)
        run("AT+COPS=3,2");
    return ipc(result);
}

int CBuiltinServices::handleNetworkGetMode(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    const int result = run("AT+WS46?", &reply);
    if (result != AT_OK)
        return ipc(result);
    const int ws46 = reply.value("+WS46:").trimmed().toInt();
    int mode = 0;
    // A value outside the table leaves mode at 0, the same answer as for 25.
    for (const auto &row : WsModes)
        if (row.ws46 == ws46)
            mode = row.mode;
    answer = CDataValue(mode);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handleNetworkSetMode(CDataValue &request, CDataValue &)
{
    const int mode = request.asInt();
    // The table is searched the other way round: mode 3 sends 12. Modes without a row, such as 5
    // and 6, are refused, and so is a value that is not an integer, even if it would convert to a
    // listed mode.
    for (const auto &row : WsModes)
        if (row.mode == mode && request.isInt())
            return ipc(run("AT+WS46=" + QByteArray::number(row.ws46)));
    return IpcReplyCode::BadRequest;
}

int CBuiltinServices::handleNetworkBand(CDataValue &, CDataValue &)
{
    return IpcReplyCode::NotSupported;
}

int CBuiltinServices::handleNetworkGetRegState(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    const int result = run("AT+CREG?", &reply);
    if (result != AT_OK)
        return ipc(result);
    // +CREG: <n>,<stat>[,<lac>,<ci>[,<AcT>]]
    const QList<QByteArray> fields = AtText::splitFields(reply.value("+CREG:"));
    // Area and cell stay text as the modem sent them. They and the technology are present only in
    // the longer answer that handleNetworkInit() turns on; missing fields read as empty or 0.
    BLNetRegState state;
    state.nRegState = fields.value(1).toInt();
    state.strLac = QString::fromLatin1(fields.value(2));
    state.strCellId = QString::fromLatin1(fields.value(3));
    state.nAccessTech = fields.value(4).toInt();
    GetDataValueFromStruct(state, answer);
    return IpcReplyCode::Success;
}

// --- USSD ------------------------------------------------------------------------------------

void CBuiltinServices::ussdReport(int status, const QString &text)
{
    // The owner is read from the session, so this must be called before closeUssd(), which clears
    // it.
    BLUssdReport rpt;
    rpt.nStatus = status;
    rpt.strText = text;
    rpt.strOwner = m_ussdOwner;
    CDataValue data;
    GetDataValueFromStruct(rpt, data);
    report("MESSAGE_RPT_RECEIVE_USSD", &data);
}

// Resets only the local state and sends nothing to the modem. The new generation makes a timeout
// check that is already queued do nothing.
void CBuiltinServices::closeUssd()
{
    m_ussdOpen = false;
    m_ussdOwner.clear();
    ++m_ussdGeneration;
    m_ussdTimer->stop();
}

void CBuiltinServices::onUssdTimerFired()
{
    // Queued behind whatever the worker still has to do, so an answer that came first wins.
    const quint64 generation = m_ussdGeneration;
    // The generation is noted when the timer fires and compared when the queued call runs. If it
    // was 5 and an answer processed in between made it 6, the check gives up, even when a new
    // session is open by then.
    QMetaObject::invokeMethod(this, [this, generation] {
        if (!m_ussdOpen || generation != m_ussdGeneration)
            return;
        Log("USSD session without an answer in time");
        // 256 is this class's own status for a timeout. It is reported first because ending the
        // session forgets the owner.
        ussdReport(256, QString());
        endUssdSession();
    }, Qt::QueuedConnection);
}

// The local session is dropped even if the modem refuses the command, so a failed cancel cannot
// keep other pages locked out.
int CBuiltinServices::endUssdSession()
{
    const int result = run("AT+CUSD=2");
    closeUssd();
    m_ussdCancelled = true;  // the network's "+CUSD: 2" that confirms it is ours
    return result;
}

int CBuiltinServices::handleUssdSend(CDataValue &request, CDataValue &answer)
{
    answer = request;
    BLUssdSendCmd cmd;
    GetStructFromDataValue(request, cmd);
    // A question the network asked on its own has no owner until the USSD page answers it; any
    // page may end it, no other page may send into it.
    const bool ownerless = m_ussdOpen && m_ussdOwner.isEmpty();
    // Ending is handled before the checks on owner and text, so a page can cancel without sending
    // valid text.
    if (cmd.nAction == 1) {
        if (ownerless || (m_ussdOpen && m_ussdOwner == cmd.strOwner))
            return ipc(endUssdSession());
        return IpcReplyCode::Success;  // not this owner's session: nothing to end
    }
    if (cmd.nAction != 0)
        return IpcReplyCode::BadRequest;
    if (ownerless && cmd.strOwner != QLatin1String(UssdPageOwner))
        return IpcReplyCode::Busy;
    if (m_ussdOpen && !m_ussdOwner.isEmpty() && m_ussdOwner != cmd.strOwner)
        return IpcReplyCode::Busy;
    // 182 is the number of 7-bit characters that fit in 160 bytes: 160 * 8 / 7, rounded down.
    // Other characters are refused because the coding sent below, 15, stands for the GSM alphabet.
    if (cmd.strCommand.isEmpty() || cmd.strCommand.size() > 182 || !inGsmAlphabet(cmd.strCommand))
        return IpcReplyCode::BadRequest;
    const int result = run("AT+CUSD=1,\"" + AtText::toUcs2Hex(cmd.strCommand) + "\",15");
    if (result != AT_OK)
        return ipc(result);
    // The session changes only after the modem took the text, so a refused command leaves an
    // earlier session with its owner and timer as they were.
    m_ussdOpen = true;
    m_ussdCancelled = false;
    m_ussdOwner = cmd.strOwner;
    // The same owner may send again within a session. The new generation keeps a timeout of the
    // previous question, already fired but not yet handled, from ending this one.
    ++m_ussdGeneration;
    m_ussdTimer->start(CTimeScale::interval(m_ussdTimeoutMs));
    return IpcReplyCode::Success;
}

// --- SIM toolkit -----------------------------------------------------------------------------

QString CBuiltinServices::toolkitText(const AtReply &reply) const
{
    QStringList lines;
    bool started = false;
    for (const QByteArray &line : reply.lines) {
        // Lines before the first one with the toolkit prefix are skipped; from there on all are
        // kept, since an answer can run over several lines. Without such a line the result is
        // empty, which handleSatInit() treats as no menu.
        started = started || line.startsWith(AtCommands::ToolkitGetAnswer);
        if (started)
            lines << QString::fromLatin1(line);
    }
    return lines.join(QStringLiteral("\r\n"));
}

int CBuiltinServices::handleSatInit(CDataValue &, CDataValue &answer)
{
    AtReply reply;
    const int menu = run(QByteArray(AtCommands::ToolkitGet) + QByteArray::number(AtCommands::ToolkitMainMenu), &reply);
    QString text = menu == AT_OK ? toolkitText(reply) : QString();
    // Without a main menu, the command the SIM is waiting on is shown instead. It stays pending,
    // because fetching it does not answer it.
    if (text.isEmpty() && m_pendingToolkit >= 0) {
        const int pending = run(QByteArray(AtCommands::ToolkitGet) + QByteArray::number(m_pendingToolkit), &reply);
        if (pending == AT_OK)
            text = toolkitText(reply);
    }
    // The menu query may have succeeded without usable text. Its AT_OK must not be returned then,
    // or the page would see success with no answer.
    if (text.isEmpty())
        return ipc(menu == AT_OK ? AT_ERROR : menu);
    answer = CDataValue(text);
    return IpcReplyCode::Success;
}

int CBuiltinServices::handleSatTerminalResponse(CDataValue &request, CDataValue &)
{
    const QString text = request.asQString();
    // The command number answered comes first; one CR ends the line, and every quoted field closes.
    static const QRegularExpression valid(
        QRegularExpression::anchoredPattern(QStringLiteral("AT\\+STGR=([0-9]*)[0-9A-F,\"]*\\r")));
    const QRegularExpressionMatch match = valid.match(text);
    // The page supplies a whole AT command, so it is held to this one form. AT+STGR=33,1 with a
    // final CR matches and captures 33; a second CR, a lower-case letter or an odd number of
    // quotes is refused.
    if (!request.isString() || text.size() > 1024 || !match.hasMatch() || text.count(QLatin1Char('"')) % 2 != 0)
        return IpcReplyCode::BadRequest;
    // Cuts off the final CR that the pattern requires; commands are passed to run() without a line
    // end.
    const int result = run(text.left(text.size() - 1).toLatin1());
    // Answered: asking the modem for that command again would repeat it.
    bool numbered = false;
    const int answered = match.captured(1).toInt(&numbered);
    // The pending number is cleared only when the modem accepted the answer and the numbers agree.
    // After a failure, or an answer to another command, it can still be fetched again.
    if (result == AT_OK && numbered && answered == m_pendingToolkit)
        m_pendingToolkit = -1;
    return ipc(result);
}

int CBuiltinServices::handleSatGetCurrentCommand(CDataValue &, CDataValue &)
{
    // Non-zero, from the reply-code table: the posting page ends its busy state.
    if (m_pendingToolkit < 0)
        return IpcReplyCode::BadRequest;
    AtReply reply;
    const int result = run(QByteArray(AtCommands::ToolkitGet) + QByteArray::number(m_pendingToolkit), &reply);
    if (result != AT_OK)
        return ipc(result);
    // The command travels as a report, the same way as when it first arrived, and the reply code
    // only says that the fetch worked. It stays pending until it is answered.
    const CDataValue data(toolkitText(reply));
    report("MESSAGE_SAT_PROACTIVE_CMD", &data);
    return IpcReplyCode::Success;
}

// --- Unsolicited lines -----------------------------------------------------------------------

void CBuiltinServices::handleUnsolicited(const QByteArray &line)
{
    if (line.startsWith("+CUSD:")) {
        const QList<QByteArray> fields = AtText::splitFields(line.mid(6));
        const int status = fields.value(0).toInt();
        // The flag is used up by one confirmation, so a later "+CUSD: 2" is reported as usual.
        // Without it the page would get a report for a session it had already closed.
        if (status == 2 && m_ussdCancelled) {
            m_ussdCancelled = false;  // the network confirms our own cancel
            return;
        }
        QString text;
        if (fields.size() > 1)
            text = AtText::decodeString(fields.value(1));
        // Reported before the state changes, while the owner is still known. For a question the
        // network asks on its own the owner is empty.
        ussdReport(status, text);
        // 1 means that the network expects an answer, so the session stays open, keeps its owner
        // and gets a fresh timeout. Any other status ends it.
        if (status == 1) {
            m_ussdOpen = true;  // a network-initiated question opens a session too
            ++m_ussdGeneration;
            m_ussdTimer->start(CTimeScale::interval(m_ussdTimeoutMs));
        } else {
            closeUssd();
        }
        return;
    }
    if (line.startsWith(AtCommands::ToolkitPending)) {
        bool ok = false;
        const int number = line.mid(int(qstrlen(AtCommands::ToolkitPending))).trimmed().toInt(&ok);
        if (!ok)
            return;
        // Stored before the fetch, so if the fetch fails handleSatGetCurrentCommand() can still
        // ask for the command later.
        m_pendingToolkit = number;
        AtReply reply;
        if (run(QByteArray(AtCommands::ToolkitGet) + QByteArray::number(number), &reply) == AT_OK) {
            const CDataValue data(toolkitText(reply));
            report("MESSAGE_SAT_PROACTIVE_CMD", &data);
        }
        // The SIM ended its session: that command wants no answer and nothing stays pending.
        if (number == AtCommands::ToolkitEndSession)
            m_pendingToolkit = -1;
    }
}

void CBuiltinServices::portLost()
{
    // Nothing is sent to the modem, unlike in endUssdSession(), as there is no port left. The
    // report goes first because closing clears the owner.
    if (m_ussdOpen) {
        ussdReport(257, QString());
        closeUssd();
    }
    // A confirmation still awaited will not come now. If the flag stayed set, it would swallow the
    // first genuine "+CUSD: 2" after the port is opened again.
    m_ussdCancelled = false;
    m_pendingToolkit = -1;
}
