#ifndef CONNECTLOGMANAGE_H
#define CONNECTLOGMANAGE_H

#include <CDataValue.h>

#include <QtCore/QString>

#include <memory>

// The log of past connections in "ConnectLog.config" of the user-data folder: an array of record
// maps, oldest first, each numbered by "Index". Read once at construction; every change writes the
// whole file (or nothing). The log has no bound.
class CConnectLogManage
{
public:
    CConnectLogManage();
    ~CConnectLogManage();
    CConnectLogManage(const CConnectLogManage &) = delete;
    CConnectLogManage &operator=(const CConnectLogManage &) = delete;

    void getConnectLog(CDataValue &out);
    // Writes the record's "Index" into the caller's map, appends a copy and saves.
    bool addConnectLog(CDataValue &record);
    // A deletion the file does not take is undone in memory too, and answers false.
    bool delConnectLog(int nIndex);
    // One removal per element of the array, then one save; false for anything but an array.
    bool delConnectLog(CDataValue list);
    bool saveConnectLog();

    QString filePath() const { return m_path; }
    // Why the last write failed, in the user's words; empty after one that worked.
    QString lastSaveError() const { return m_lastSaveError; }

private:
    bool removeFirst(int index);
    // Saves; on a failure puts the log back to before and returns false.
    bool commit(const CDataValue &before);

    QString m_path;
    std::unique_ptr<CDataValue> m_log;
    QString m_lastSaveError;
};

#endif // CONNECTLOGMANAGE_H
