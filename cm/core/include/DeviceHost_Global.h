#ifndef DEVICEHOST_GLOBAL_H
#define DEVICEHOST_GLOBAL_H

#include "cmcore_global.h"

#include "CDataValue.h"

#include <QHash>
#include <QMutex>
#include <QString>

// DeviceHost's process-wide values, shared with its plug-ins. Thread-safe.
class CMCORE_EXPORT DeviceHost_Global
{
public:
    static DeviceHost_Global* instance();

    // 0 gives 0, the AT layer's 38 (device not ready) gives 3, any other n gives 1000 + n.
    static int atError2IpcError(int atError);
    // The AT layer's failure a reply code carries (its inverse but for 38), 0 when the code is none
    // of the AT layer's: a "+CMS ERROR" lies beyond the client's own codes (2001 on).
    static int atErrorOfReply(int replyCode);
    // Why a modem operation failed, in the user's words ("the SIM is full", "the modem is gone");
    // empty for 0. Takes the AT layer's numbering, not a reply code.
    static QString atErrorReason(int atError);
    // The words for a common "+CME ERROR" (100 + n) or "+CMS ERROR" (2000 + n) code; empty for others.
    static QString atErrorWords(int atError);

    // Device identifier of the port named "NDIS" or "MODEM"; empty while absent.
    QString getDeviceIDByDeviceName(const QString& name) const;
    void setDeviceIDByDeviceName(const QString& name, const QString& id);

    // A key never set reads as null.
    void getGlobalDataByKey(const QString& key, CDataValue& out) const;
    void setGlobalDataByKey(const QString& key, const CDataValue& value);

    // Test hook: forgets every value.
    void clear();

private:
    DeviceHost_Global() = default;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_deviceIds;
    QHash<QString, CDataValue> m_data;
};

#endif // DEVICEHOST_GLOBAL_H
