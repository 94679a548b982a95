#ifndef SMSSERVICESCRIPT_H
#define SMSSERVICESCRIPT_H

#include <CDataValue.h>
#include <FakeDeviceHost.h>
#include <records/SmsRecords.h>

#include <QtCore/QVector>

// Answers the SMS page's device requests on a FakeDeviceHost the way the SMS service does, from
// lists a test fills: the modem's list (SIM references are modem index + 1 000 000), the PC inbox
// entries and the PC box table. Send reports one progress step per segment and number before its
// reply; save answers a stored draft with a nonzero code.
class SmsServiceScript
{
public:
    static constexpr int SimRefBase = 1000000;
    static constexpr int PcTotal = 3000;

    struct PcRecord {
        int nRef = 0;
        QString number;
        QString dateTime;
        QString content;
        int boxType = 0;
        QString imsi;
        bool deleted = false;
        bool archived = false;
    };

    explicit SmsServiceScript(FakeDeviceHost *device);

    // Every request of the start-up chain answered with success, and the rest below.
    void install();
    // Runs the event loop and delivers the device's queue until both stay empty.
    void settle();

    // A received SIM message at modem index (status 0 unread, 1 read; kind 2 a status report).
    BLSmsListItem &addSim(int modemIndex, int status, const QString &number, const QString &dateTime,
                          const QString &text, int kind = 0);
    // A PC inbox entry with its tag (255 inbox, 1..6 archived or deleted).
    BLSmsListItem &addPcInbox(int nRef, int tag, int status, const QString &number, const QString &dateTime,
                              const QString &text, int kind = 0);
    PcRecord &addPcRecord(int nRef, int boxType, const QString &number, const QString &dateTime,
                          const QString &text, const QString &imsi);

    // Codes of the next replies; 0 success.
    int initCode = 0;
    int preferredStorageCode = 0;
    int listCode = 0;
    int pcListCode = 0;
    // Send: numbers whose message fails; the last progress report left out when set.
    QStringList failingNumbers;
    bool dropLastProgress = false;
    QString sendTime = QStringLiteral("2026/12/18 10:00:00");

    QVector<BLSmsListItem> list;
    QVector<PcRecord> pcRecords;
    QVector<BLSmsModifyTagReq> tagChanges;

    static CDataValue recordMap(const PcRecord &r);

    // New messages as the device reports them: a SIM message at modem index (reference index +
    // 1 000 000) or a PC inbox entry, handled and shown, arrival code 0; kind 2 a status report.
    static BLNewSmsReport newSimMessage(int modemIndex, const QString &number, const QString &text, int kind = 0);
    static BLNewSmsReport newPcMessage(int nRef, const QString &number, const QString &text, int kind = 0);
    // Queues "MESSAGE_RPT_RECEIVE_SMS" behind everything queued before it.
    void reportNewMessage(const BLNewSmsReport &report);
    // When set, the storage-state query answers this in place of the counts of the lists.
    bool scriptedStorage = false;
    BLSmsStorageState storage;

    // Batch requests (delete, recover, archive, both moves): one progress report per item, with
    // the per-item report before it where the service sends one, then the final reply. Messages
    // that reach the SIM get new references SimRefBase + 900 onwards, messages taken into the PC
    // new references from 500 onwards; the others keep theirs.
    // References whose item fails.
    QList<int> failingRefs;
    // References whose per-item report is lost on the way.
    QList<int> droppedReports;
    // The service sees a cancel after this many items: the rest fail, each still with its progress
    // report, then the close report comes before the reply. -1: no cancel.
    int cancelAfter = -1;
    // A nonzero code answers every batch without a result record (as the link's "not delivered").
    int batchCode = 0;

private:
    void installBatches();
    BLDeleteSmsCnf runItems(const QVector<BLDeleteItemInfo> &items, const QByteArray &report, int request,
                            bool fromDeletedBox);
    void progress(int index, int count);
    void endItems(int count);
    bool skipped(int index, int ref) const;

    FakeDeviceHost *m_device;
    int m_nextRef = 500;
    int m_nextSimRef = SimRefBase + 900;
};

#endif // SMSSERVICESCRIPT_H
