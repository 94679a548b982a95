/*
 * Keeps the platform-independent half of the device manager: the single instance and its factory,
 * the configured device list, and the handlers that turn an arrival or removal into an eject or a
 * signal. A subclass finds the devices, writes the found name into the list entry and passes that
 * entry to the handlers. Instance() has to come first, then Init(), which fills the list.
 */
#include "CDevMgr.h"

#include "CDevMgr_linux.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "CPersoManager.h"

#include <QtCore/QTimerEvent>

#define LOG CLogFile("devmgr/cdevmgr", __FUNCTION__)

std::atomic<CDevMgr *> CDevMgr::m_pIns { nullptr };

namespace {

CDevMgr::Factory &factory()
{
    static CDevMgr::Factory f;
    return f;
}

} // namespace

QList<DEVICE_DATA> deviceListFromConfig(const CDataValue &deviceId)
{
    QList<DEVICE_DATA> out;
    if (!deviceId.isObject())
        return out;
    const CDataValue &list = deviceId.mapGet("mac");
    for (unsigned int i = 0; i < list.arrayCount(); ++i) {
        const CDataValue &entry = list.arrayGet(i);
        DEVICE_DATA d;
        d.id = entry.mapGet("id").asInt();
        d.type = entry.mapGet("type").asInt();
        // An entry of type -1, or of DEV_TYPE_COUNT itself, is dropped here; the entries after it
        // are still read.
        if (d.type < 0 || d.type >= DEV_TYPE_COUNT)
            continue;
        const CDataValue &ids = entry.mapGet("dev_id");
        for (unsigned int k = 0; k < ids.arrayCount(); ++k)
            d.dev_id << ids.arrayGet(k).asQString();
        out << d;
    }
    return out;
}

CDevMgr::CDevMgr() = default;

CDevMgr::~CDevMgr()
{
    m_devices.clear();
}

CDevMgr *CDevMgr::Instance()
{
    CDevMgr *ins = m_pIns.load();
    if (!ins) {
        ins = factory() ? factory()() : new CDevMgr_linux(makeLinuxLayers(LinuxDevOptions()));
        // The manager belongs to the thread that creates it, so a TimerSignal emitted on another
        // thread is queued to this one. Qt timers must be started and killed on their object's own
        // thread.
        connect(ins, &CDevMgr::TimerSignal, ins, &CDevMgr::OnTimerSignal);
        m_pIns.store(ins);
    }
    return ins;
}

void CDevMgr::Destroy()
{
    LOG << "Destroy";
    // The pointer is taken out first, so existingInstance() already gives null when the delete
    // begins.
    CDevMgr *ins = m_pIns.exchange(nullptr);
    if (!ins)
        return;
    if (ins->isRunning()) {
        // Deleting a running thread aborts the process; a hung watch thread costs only memory.
        LOG << "watch thread still running; the device manager is left alive";
        return;
    }
    delete ins;
}

CDevMgr *CDevMgr::existingInstance()
{
    return m_pIns.load();
}

void CDevMgr::setFactory(Factory f)
{
    factory() = std::move(f);
}

bool CDevMgr::hasDevice()
{
    LOG << "hasDevice " << m_hasDevice.load();
    return m_hasDevice;
}

void CDevMgr::Init()
{
    m_devices = deviceListFromConfig(CPersoManager::systemInstance()->getConfigData(QStringLiteral("DeviceID")));
}

void CDevMgr::check()
{
    LOG << "check";
}

void CDevMgr::checkDevice(bool, QString)
{
}

// Names are dropped without a DeviceRemove, so a pass that compares names takes a port that is
// still there as new.
void CDevMgr::clearDevice()
{
    for (DEVICE_DATA &d : m_devices)
        d.name.clear();
}

void CDevMgr::RemoveAllDevice()
{
    for (DEVICE_DATA &d : m_devices) {
        if (!d.name.isEmpty())
            HandleDeviceRemove(d);
    }
}

void CDevMgr::HandleDeviceArrive(const DEVICE_DATA &device)
{
    LOG << "HandleDeviceArrive " << device.type << " " << device.name;
    // Type 0 is only ejected; no DeviceAdd goes out for it.
    if (device.type == 0) {
        ShiftDevice(device);
        m_hasDevice = true;
        return;
    }
    if (device.type == 2)
        m_hasDevice = true;
    emit DeviceAdd(device.type, device.name);
}

void CDevMgr::HandleDeviceRemove(DEVICE_DATA &device)
{
    LOG << "HandleDeviceRemove " << device.type << " " << device.name;
    // Types 0 and 1 leave without a signal. The name is cleared after the emit because the signal
    // carries it.
    if (device.type > 1)
        emit DeviceRemove(device.type, device.name);
    device.name.clear();
}

void CDevMgr::OnTimerSignal(bool bStart, int n)
{
    if (bStart)
        SetTimer(n);
    else
        ResetTimer();
}

void CDevMgr::ResetTimer()
{
    LOG << "ResetTimer";
    m_timerOn = false;
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

void CDevMgr::SetTimer(int ms)
{
    LOG << "SetTimer " << ms;
    // Killing the old timer first keeps at most one running, and its id is the one timerEvent()
    // compares.
    ResetTimer();
    m_timerOn = true;
    m_timerId = startTimer(ms);
}

void CDevMgr::timerEvent(QTimerEvent *event)
{
    if (m_timerOn && event->timerId() == m_timerId)
        checkDevice(true, QString());
    QThread::timerEvent(event);
}
