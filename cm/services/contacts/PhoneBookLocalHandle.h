#ifndef PHONEBOOKLOCALHANDLE_H
#define PHONEBOOKLOCALHANDLE_H

#include "CDataValue.h"
#include "records/PhoneBookRecords.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// The PC contact store: the contacts of every SIM in one file, "PhoneBook_Table.xml" of the user's
// data folder. The object is the file's document; every change saves it whole.
//
// Layout: "PB_LOCAL_LIST" maps the decimal slot number to a contact (field key -> text, with the
// "IMSI" of the SIM it was stored for). The capacity comes from the operator configuration; an
// optional root "PB_LOCAL_MAX_SIZE" is read as the fallback capacity, never written.
//
// A change that cannot be saved is undone in memory too, so memory and file always agree.
//
// Results are in the AT layer's numbering: 0 done, 1 not saved, 3 no such entry, 33 store full.
class PhoneBookLocalHandle : public CDataValue
{
public:
    PhoneBookLocalHandle();

    // Reads the capacity, then the file (created with an empty list when missing or unreadable),
    // and builds the slot table. Without the operator's "CONTACT MODULE" section nothing is loaded.
    void loadFile();
    // Rebuilds the slot table for the given number of slots; below 1 leaves it as it is.
    void initKeyTable(int capacity);

    // Stores the contact in the lowest free slot; item then carries the slot as its index and the
    // field "IMSI". On 1 nothing is stored.
    int addPbLocalItem(BLPbItem &item, const QString &imsi);
    // Overwrites the fields the item carries; the entry's other fields stay.
    int updatePbLocalItem(const BLPbItem &item);
    int deletePbLocalItem(int index);
    // Appends the contacts stored for exactly this IMSI, "IMSI" among their fields.
    int getPbLocalList(QList<BLPbItem> &list, const QString &imsi);
    void getPbLocalStorageInfo(BLPbGetStorageInfoCnf &info);

    int capacity() const { return m_capacity; }
    QString path() const { return m_path; }
    // Why the last write of the store failed, in the user's words; empty after one that worked.
    QString lastSaveError() const { return m_lastSaveError; }
    // The paths under which loadFile kept an unreadable store file aside; empty afterwards.
    QStringList takeSetAside();

private:
    int entryCount() const;
    // The contact list, created when the document has none.
    CDataValue &list();
    bool save();
    // Saves the document; when that fails, puts the contact list back as it was before the change.
    bool keepIfSaved(const CDataValue &previousList);

    QVector<bool> m_slots;
    int m_capacity = 0;
    QString m_path;
    QString m_lastSaveError;
    QStringList m_setAside;
};

#endif // PHONEBOOKLOCALHANDLE_H
