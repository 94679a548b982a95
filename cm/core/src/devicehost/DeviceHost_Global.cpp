#include "DeviceHost_Global.h"

#include "CResetRegistry.h"
#include "IpcReplyCodes.h"

#include <QMutexLocker>

namespace {
const bool g_resetRegistered = (CResetRegistry::add([] { DeviceHost_Global::instance()->clear(); }), true);
}

DeviceHost_Global* DeviceHost_Global::instance()
{
    // Lives for the process: plug-in threads may still read it while DeviceHost shuts down.
    static DeviceHost_Global* global = new DeviceHost_Global;
    return global;
}

int DeviceHost_Global::atError2IpcError(int atError)
{
    if (atError == 0)
        return IpcReplyCode::Success;
    if (atError == 38)
        return IpcReplyCode::DeviceNotReady;
    return IpcReplyCode::AtErrorBase + atError;
}

QString DeviceHost_Global::getDeviceIDByDeviceName(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_deviceIds.value(name);
}

void DeviceHost_Global::setDeviceIDByDeviceName(const QString& name, const QString& id)
{
    QMutexLocker lock(&m_mutex);
    if (id.isEmpty())
        m_deviceIds.remove(name);
    else
        m_deviceIds.insert(name, id);
}

void DeviceHost_Global::getGlobalDataByKey(const QString& key, CDataValue& out) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_data.constFind(key);
    out = it == m_data.constEnd() ? CDataValue() : it.value();
}

void DeviceHost_Global::setGlobalDataByKey(const QString& key, const CDataValue& value)
{
    QMutexLocker lock(&m_mutex);
    m_data.insert(key, value);
}

void DeviceHost_Global::clear()
{
    QMutexLocker lock(&m_mutex);
    m_deviceIds.clear();
    m_data.clear();
}
