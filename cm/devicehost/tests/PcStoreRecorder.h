/*
 * Stands in for the PC side of message storage, keeping an inbox and an outbox table in memory.
 * The static callbacks reach their recorder through the context pointer given in attach, except
 * moveOutbox, which uses current(). They log the call before they test the failure switches, so
 * refused calls appear in the list too. A return of 0 means success and 1 failure.
 */
#ifndef PCSTORERECORDER_H
#define PCSTORERECORDER_H

#include "TInterfaceAtSublayer.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>

// The plug-ins' side of the PC-storage callbacks for tests: a PC inbox and a box table in memory,
// each call recorded, failures switchable.
struct PcStoreRecorder
{
    struct BoxEntry
    {
        std::wstring content;
        std::string number;
        bool sent = false;
    };

    std::map<int, TSMSRecordInPC> inbox;
    std::map<int, BoxEntry> box;
    int nextInboxRef = 1;
    // Starts far above nextInboxRef, so that references from the two tables are easy to tell
    // apart.
    int nextBoxRef = 500;
    QStringList calls;
    int saveFailsAfter = -1;  // saves that succeed before every later one fails; -1 never
    bool deleteFails = false;
    int deleteFailsFor = -1;  // a reference whose deletes fail
    bool boxFails = false;

    // The layer is given a pointer to this object, which must outlive its use of the callbacks.
    // moveOutbox is not registered here.
    void attach(TInterfaceAtSublayer &layer)
    {
        layer.SMSRegisterPCCallbacks(this, &list, &save, &remove, &tag, 1);
    }

    int addInbox(const std::string &pdu, bool unread, int status = 255)
    {
        TSMSRecordInPC r;
        r.nRef = nextInboxRef++;
        r.unread = unread;
        r.nStatus = status;
        r.pdu = pdu;
        // Octets without the one-octet service centre field: 40 hex digits give 19.
        r.nLen = int(pdu.size() / 2) - 1;
        inbox[r.nRef] = r;
        return r.nRef;
    }

    static int list(void *context, const char *, std::vector<TSMSRecordInPC> &out)
    {
        auto *self = static_cast<PcStoreRecorder *>(context);
        self->calls << QStringLiteral("list");
        // The map yields records in ascending reference order.
        for (const auto &entry : self->inbox)
            out.push_back(entry.second);
        return 0;
    }

    static int save(void *context, const char *, const char *pdu, int length, int &newReference,
                    bool)
    {
        auto *self = static_cast<PcStoreRecorder *>(context);
        self->calls << QStringLiteral("save %1").arg(length);
        if (self->saveFailsAfter == 0)
            return 1;
        // Counts down to 0 and stays there: with 2, two saves succeed and the rest fail.
        if (self->saveFailsAfter > 0)
            --self->saveFailsAfter;
        newReference = self->addInbox(pdu, true);
        return 0;
    }

    // operation is read and written. 0 erases the record; 1 to 6 keep it, set its status and hand
    // that back, so 3 becomes 13. The log line shows the incoming value.
    static int remove(void *context, const char *, int reference, int &operation)
    {
        auto *self = static_cast<PcStoreRecorder *>(context);
        self->calls << QStringLiteral("delete %1 %2").arg(reference).arg(operation);
        if (self->deleteFails || reference == self->deleteFailsFor || !self->inbox.count(reference))
            return 1;
        switch (operation) {
        case 0:
            self->inbox.erase(reference);
            return 0;
        case 1: case 2: case 3: case 4: case 5: case 6:
            self->inbox[reference].nStatus = 10 + operation;
            operation = 10 + operation;
            return 0;
        default:
            return 1;
        }
    }

    static int tag(void *context, bool unread, int reference)
    {
        auto *self = static_cast<PcStoreRecorder *>(context);
        self->calls << QStringLiteral("tag %1 %2").arg(unread ? 1 : 0).arg(reference);
        // Checked first because operator[] would create an empty record for an unknown reference.
        if (!self->inbox.count(reference))
            return 1;
        self->inbox[reference].unread = unread;
        return 0;
    }

    // MoveOutboxSMSInPC; the context is not used by the layer, so the recorder is global.
    static PcStoreRecorder *&current()
    {
        // Null until a test points it at its recorder, which has to happen before the layer can
        // call moveOutbox.
        static PcStoreRecorder *instance = nullptr;
        return instance;
    }
    static int moveOutbox(void *, bool removeEntry, int &reference, const wchar_t *content,
                          const TSmsDateTime &, const char *number, bool sent, bool)
    {
        PcStoreRecorder *self = current();
        // When adding, reference is only an output, so 0 is logged in its place.
        self->calls << QStringLiteral("outbox %1 %2").arg(removeEntry ? 1 : 0).arg(removeEntry ? reference : 0);
        if (self->boxFails)
            return 1;
        if (removeEntry)
            return self->box.erase(reference) == 1 ? 0 : 1;
        reference = self->nextBoxRef++;
        // content and number must not be null, since both are converted to standard strings.
        self->box[reference] = {content, number, sent};
        return 0;
    }
};

#endif // PCSTORERECORDER_H
