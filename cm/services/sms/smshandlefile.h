#ifndef SMSHANDLEFILE_H
#define SMSHANDLEFILE_H

#include "CDataValue.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <functional>

// One message of the box table: written on the PC (sent, unsent, drafts) or taken over from the
// device by a move, archive or delete.
struct SMS_TABLE_INFO
{
    int nRef = 0;
    QString Number;
    QString DateTime;
    QString Content;
    int BoxType = 0;
    QString IMSI;       // empty: any SIM
    bool blDeleted = false;
    bool blArchived = false;
};

// One received message that the AT layer keeps on the PC.
struct tagSmsInboxTableInfo
{
    int nRef = 0;
    int nLen = 0;
    int blUnread = 0;
    int nBoxType = 0;   // status code of the AT layer's message model
    QString strPDU;
    QString IMSI;
    bool blRecycle = false;
};

// The PC message store: the box table "Sms_Table.xml" and the PC inbox "Sms_Inbox_Table.xml" in the
// user data folder, each held whole in memory and written whole.
//
// Both tables number their entries in ascending order; lookups rely on that. A table that a file
// brings in out of order (edited or merged by hand) is searched linearly and numbered from its
// largest reference, so that no reference is ever given twice; it is never reordered.
class SmsHandleFile
{
public:
    SmsHandleFile();

    void LoadFile();
    void setSaveEverytime(bool on) { m_saveEverytime = on; }
    bool saveSmsFile();
    bool saveSmsInboxFile();
    // Writes each table changed since its last write. On a failure the reason stays in
    // lastSaveError() and saveFailed() holds until clearSaveFailure().
    bool flush();
    // Back to what the files hold: every change not yet written is dropped.
    void revert();
    bool saveFailed() const { return m_saveFailed; }
    // Paths of store files that LoadFile found unreadable and kept aside; empty afterwards.
    QStringList takeSetAside();
    void clearSaveFailure() { m_saveFailed = false; }
    // Why the last write failed, in the user's words ("the disk is full").
    QString lastSaveError() const { return m_lastSaveError; }

    bool AddSmsTable(SMS_TABLE_INFO &entry, int &newReference);
    bool AddSmsInbox(tagSmsInboxTableInfo &entry, int &newReference);
    bool DeleteSms(int &reference);
    bool DeleteSmsInbox(int reference);

    bool ModifySmsBoxType(SMS_TABLE_INFO entry);
    bool ModifySmsBoxTypeEx(int reference, int boxType);
    bool ChangeMessageIsArchived(int &reference, int value);
    bool ChangeMessageIsDeleted(int &reference, int value);
    bool isArchivedBoxMessage(int &reference);
    bool isDeletedBoxMessage(int &reference);

    bool ModifySmsInboxBoxType(int reference, int code);
    bool ChangeSmsInboxIsRecycle(int &reference, bool recycle);
    bool ModifyTagSmsInbox(int value, int reference);
    // The status code reported to the AT layer; 0 for a reference no entry carries.
    int getDelOp(int reference);

    int GetPCInboxMessageCount();
    int GetPCInboxMessageCountByIMSI(QString imsi);
    CDataValue GetSMSItemsInDataValue(QString &imsi, int &boxType);
    bool GetSmsInfoList(QVector<SMS_TABLE_INFO> &out, QString &imsi, int &boxType);
    // Entries of the IMSI and entries stored while no IMSI was known.
    bool GetSmsInboxInfoList(QVector<tagSmsInboxTableInfo> &out, QString imsi);
    int GetCurrentMaximunRefence(CDataValue &table);

    // The reported code for a stored status and recycle mark.
    static int reportedStatus(int boxType, bool recycle);

    // Test support.
    const CDataValue &boxTable() const { return m_boxTable; }
    const CDataValue &inboxTable() const { return m_inboxTable; }
    bool saveEverytime() const { return m_saveEverytime; }
    // Called with the file name before every write of a table.
    void setWriteHook(std::function<void(const QString &fileName)> hook) { m_writeHook = std::move(hook); }
    // Back to the constructed state: tables null, saving on, no hook.
    void reset();

private:
    void loadTable(CDataValue &table, const QString &path, const char *errorText);
    bool write(CDataValue &table, const QString &fileName, bool &dirty);
    void reread(CDataValue &table, const QString &path);
    // Index of the entry with the reference, or -1.
    int find(const CDataValue &table, int reference) const;
    bool isOrdered(const CDataValue &table) const;
    int appendEntry(CDataValue &table, CDataValue entry);

    bool m_saveEverytime = true;
    bool m_boxDirty = false;
    bool m_inboxDirty = false;
    bool m_saveFailed = false;
    QString m_lastSaveError;
    QStringList m_setAside;
    CDataValue m_boxTable;
    CDataValue m_inboxTable;
    bool m_boxOrdered = true;
    bool m_inboxOrdered = true;
    std::function<void(const QString &)> m_writeHook;
};

#endif // SMSHANDLEFILE_H
