/*
 * Gives DeviceHost's tests a plug-in whose behaviour they can predict. init() keeps the AT layer
 * and ties each message to a handler slot by name; a handler reads the request, fills the answer
 * and returns the result code. The loops share the inherited cancel flag, which they watch and
 * clear themselves, while reset() raises a counter that TEST_RESETS reads back. Handlers that use
 * m_at need init() to have run first, and they turn AT results into IPC results before returning.
 */
#include "TestDevicePlugin.h"

#include "TInterfaceAtSublayer.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "DeviceHost_Global.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

TestDevicePlugin::TestDevicePlugin()
    : BusinessPluginBase(nullptr)
{
}

void TestDevicePlugin::init(TInterfaceAtSublayer *atLayer)
{
    m_at = atLayer;
    // Handlers are named by string, so the compiler does not notice a slot that was renamed.
    registerMessage("TEST_ECHO", "handleEcho", 0, this);
    registerMessage("TEST_LOOP", "handleLoop", 0, this);
    // Both loop messages end in the same handler and so share one cancel flag.
    registerMessage("TEST_LOOP_B", "handleLoop", 0, this);
    registerMessage("TEST_FAIL", "handleFail", 0, this);
    registerMessage("TEST_STEPS", "handleSteps", 0, this);
    registerMessage("TEST_NOOP", "handleNoop", 0, this);
    registerMessage("TEST_IMSI", "handleImsi", 0, this);
    registerMessage("TEST_RESETS", "handleResets", 0, this);
    registerMessage("TEST_DEVICE_ID", "handleDeviceId", 0, this);
    registerMessage("TEST_AUTH", "handleAuth", 0, this);
}

void TestDevicePlugin::reset()
{
    ++m_resets;
}

int TestDevicePlugin::handleEcho(CDataValue &request, CDataValue &answer)
{
    for (int i = 1; i <= 3; ++i) {
        const CDataValue item(i);
        // The reports 1, 2 and 3 go out before the handler returns its answer.
        sendUnsolicitedReportDirect("TEST_ITEM_RES", &item, 0);
    }
    answer = request;
    return 0;
}

int TestDevicePlugin::handleLoop(CDataValue &request, CDataValue &answer)
{
    // Runs for the given time unless cancelled; answers how long it ran.
    const int limit = request.isInt() ? request.asInt() : 10000;
    // Tells a waiting test that the handler is running, so that a cancel sent now meets the loop.
    sendUnsolicitedReportDirect("TEST_LOOP_STARTED", nullptr, 0);
    QElapsedTimer timer;
    timer.start();
    while (!m_isCancel && timer.elapsed() < limit)
        QThread::msleep(2);
    const bool cancelled = m_isCancel;
    // Copied first, as the return value needs it, then cleared; a flag left set would end the next
    // loop at its first check.
    m_isCancel = false;
    answer = CDataValue(int(timer.elapsed()));
    return cancelled ? 36 : 0;
}

int TestDevicePlugin::handleSteps(CDataValue &request, CDataValue &answer)
{
    // As handleLoop, letting other plug-ins' requests through between steps.
    const int limit = request.isInt() ? request.asInt() : 10000;
    sendUnsolicitedReportDirect("TEST_STEPS_STARTED", nullptr, 0);
    QElapsedTimer timer;
    timer.start();
    while (!m_isCancel && timer.elapsed() < limit) {
        QThread::msleep(2);
        // Time spent on other plug-ins' requests counts towards the limit too.
        dispatcher()->letOthersThrough(this);
    }
    const bool cancelled = m_isCancel;
    m_isCancel = false;
    answer = CDataValue(int(timer.elapsed()));
    return cancelled ? 36 : 0;
}

int TestDevicePlugin::handleFail(CDataValue &, CDataValue &answer)
{
    answer = CDataValue(VALUE_TYPE_MAP);
    // The record goes with the failing result, so a test can check that both arrive.
    answer.mapSet("nDone", CDataValue(2));
    return 7;
}

int TestDevicePlugin::handleNoop(CDataValue &, CDataValue &)
{
    return 0;
}

int TestDevicePlugin::handleImsi(CDataValue &, CDataValue &answer)
{
    TDeviceInfo info;
    const int result = m_at->GetDeviceInfo(info);
    answer = CDataValue(info.szIMSI);
    return DeviceHost_Global::atError2IpcError(result);
}

int TestDevicePlugin::handleResets(CDataValue &, CDataValue &answer)
{
    answer = CDataValue(m_resets);
    return 0;
}

int TestDevicePlugin::handleReportCmti(QString line, CDataValue *record)
{
    TSmsListItem item;
    int arrival = -1;
    const int result = m_at->SMSReadNewSMS(line.toLatin1().constData(), item, arrival);
    // On failure the caller's record stays untouched.
    if (result != 0)
        return DeviceHost_Global::atError2IpcError(result);
    *record = CDataValue(VALUE_TYPE_MAP);
    record->mapSet("nArrival", CDataValue(arrival));
    record->mapSet("nIndex", CDataValue(item.nIndex));
    record->mapSet("strNumber", CDataValue(item.szNumber));
    record->mapSet("strContent", CDataValue(QString::fromStdWString(item.content)));
    return 0;
}

int TestDevicePlugin::handleDeviceId(CDataValue &, CDataValue &answer)
{
    answer = CDataValue(DeviceHost_Global::instance()->getDeviceIDByDeviceName(QStringLiteral("MODEM")));
    return 0;
}

int TestDevicePlugin::handleAuth(CDataValue &request, CDataValue &)
{
    // The local array keeps the bytes alive for the constData() pointer passed below.
    const QByteArray password = request.asQString().toUtf8();
    return DeviceHost_Global::atError2IpcError(m_at->ECMSetAuth("user", password.constData(), 1));
}
