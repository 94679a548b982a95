/*
 * Keeps contacts in numbered slots of a document that is written to disk whole on each change.
 * loadFile has to run first: it sets the capacity, the path and the document, then marks the used
 * slots, on which an add relies. Add, update and delete share one pattern: copy the list, change
 * it in place, and let keepIfSaved write the file or put the copy back. The slot table is touched
 * after that step, so a failed save leaves it matching the list. The two read methods work from
 * memory.
 */
#include "PhoneBookLocalHandle.h"

#include "CLogFile.h"
#include "CMainAppGlobal.h"
#include "CPersoManager.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace {

const char kList[] = "PB_LOCAL_LIST";
const char kMaxSize[] = "PB_LOCAL_MAX_SIZE";
const char kImsi[] = "IMSI";

// A slot key: decimal digits with an optional minus sign, nothing else.
bool parseKey(const QByteArray &key, int *number)
{
    if (key.isEmpty())
        return false;
    for (int i = 0; i < key.size(); ++i) {
        const char c = key.at(i);
        // toInt alone would also take a leading plus sign, so the characters are checked first.
        // "-5" passes and gives -5; a lone "-" is refused.
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-' && key.size() > 1))
            return false;
    }
    bool ok = false;
    *number = key.toInt(&ok, 10);
    // A run of digits too long for an int gets through the loop but leaves ok false, so it is
    // refused too.
    return ok;
}

QByteArray keyOf(int index)
{
    return QByteArray::number(index);
}

// A map whose list, once anything was stored, maps slot keys to contacts.
bool isStoreShape(const CDataValue &store)
{
    if (!store.isObject())
        return false;
    const CDataValue &list = store.mapGet(kList);
    // loadFile puts a null list into a new document, so null has to pass as an empty store.
    if (list.isNull())
        return true;
    if (!list.isObject())
        return false;
    for (const QByteArray &key : list.mapGetKeys()) {
        if (!list.mapGet(key).isObject())
            return false;
    }
    return true;
}

} // namespace

PhoneBookLocalHandle::PhoneBookLocalHandle() = default;

int PhoneBookLocalHandle::entryCount() const
{
    return mapGet(kList).mapCount();
}

CDataValue &PhoneBookLocalHandle::list()
{
    if (!mapContains(kList))
        return mapSet(kList, CDataValue());
    return mapGet(kList);
}

bool PhoneBookLocalHandle::save()
{
    if (!saveFileAs(m_path)) {
        m_lastSaveError = CDataValue::lastErrorReason();
        return false;
    }
    m_lastSaveError.clear();
    return true;
}

bool PhoneBookLocalHandle::keepIfSaved(const CDataValue &previousList)
{
    if (save())
        return true;
    // What the file does not hold is no change: a later save must not write it behind the
    // caller's back after it was told the change failed.
    list() = previousList;
    return false;
}

void PhoneBookLocalHandle::loadFile()
{
    const CPersoManager *config = CPersoManager::instance(QStringLiteral("CONTACT MODULE"));
    // The path stays empty and the capacity stays 0 on a fresh object, so a later add answers 33.
    if (!config)
        return;
    m_capacity = int(config->getConfigData(QLatin1String(kMaxSize)).asUInt());
    // The capacity is copied out before this call; config must not be used after it.
    CPersoManager::destroy();

    m_path = QDir(CMainAppGlobal::getUserDataPath()).filePath(QStringLiteral("PhoneBook_Table.xml"));
    bool usable = false;
    if (QFileInfo::exists(m_path)) {
        usable = readFileOfShape(m_path, &isStoreShape);
        // A file we cannot read is kept aside by the save below rather than overwritten by the
        // next change with the contacts of every SIM lost.
        if (!usable)
            CLogFile("PhoneBookLocalHandle", __FUNCTION__)
                << "cannot read " << m_path << ": " << CDataValue::lastError() << "; starting an empty store";
    }
    // The assignment goes through the base class so that the document alone is replaced, while
    // m_path and m_capacity keep the values set above.
    if (!usable) {
        *static_cast<CDataValue *>(this) = CDataValue(VALUE_TYPE_MAP);
        mapSet(kList, CDataValue());
        if (!save())
            CLogFile("PhoneBookLocalHandle", __FUNCTION__) << "cannot create " << m_path;
    }
    // Asked for after the save, because the save is what puts an unreadable file aside.
    m_setAside << CDataValue::takeKeptAside(m_path);
    initKeyTable(m_capacity);
}

QStringList PhoneBookLocalHandle::takeSetAside()
{
    QStringList out;
    out.swap(m_setAside);
    return out;
}

void PhoneBookLocalHandle::initKeyTable(int capacity)
{
    if (capacity < 1)
        return;
    m_slots = QVector<bool>(capacity, false);
    // With capacity 3 and the keys "0", "2" and "7", slots 0 and 2 become used and slot 1 stays
    // free. Key "7" has no slot here, but its entry stays in the list.
    for (const QByteArray &key : mapGet(kList).mapGetKeys()) {
        int slot = 0;
        if (parseKey(key, &slot) && slot >= 0 && slot < capacity)
            m_slots[slot] = true;
    }
}

int PhoneBookLocalHandle::addPbLocalItem(BLPbItem &item, const QString &imsi)
{
    const int before = entryCount();
    // The count covers all entries, including those whose key lies outside the slot table, so the
    // store can be full while a slot is still free.
    if (before >= m_capacity)
        return 33;
    const int slot = int(m_slots.indexOf(false));
    if (slot < 0)
        return 33;
    // Both are set on the caller's item before the save, so they remain there even when the result
    // is 1.
    item.fields.insert(QLatin1String(kImsi), imsi);
    item.index = slot;

    CDataValue entry(VALUE_TYPE_MAP);
    QStringList keys = item.fields.keys();
    keys.sort();  // a stable file for the same contact
    for (const QString &field : qAsConst(keys)) {
        if (field != QLatin1String(kImsi))
            entry.mapSet(field, CDataValue(item.fields.value(field)));
    }
    entry.mapSet(kImsi, CDataValue(imsi));

    const CDataValue previous = list();
    list().mapSet(keyOf(slot), entry);
    if (!keepIfSaved(previous))
        return 1;
    if (entryCount() <= before)
        return 1;
    m_slots[slot] = true;
    return 0;
}

int PhoneBookLocalHandle::updatePbLocalItem(const BLPbItem &item)
{
    const QByteArray key = keyOf(item.index);
    if (!list().mapContains(key))
        return 3;
    const CDataValue previous = list();
    // A reference into the live list. keepIfSaved replaces that list when the save fails, so entry
    // must not be used after it.
    CDataValue &entry = list().mapGet(key);
    for (auto it = item.fields.constBegin(); it != item.fields.constEnd(); ++it)
        entry.mapSet(it.key(), CDataValue(it.value()));
    return keepIfSaved(previous) ? 0 : 1;
}

int PhoneBookLocalHandle::deletePbLocalItem(int index)
{
    const int before = entryCount();
    const CDataValue previous = list();
    list().mapRemove(keyOf(index));
    if (!keepIfSaved(previous))
        return 1;
    // An index without an entry ends here: nothing was removed, the save went through, and the
    // count is unchanged.
    if (entryCount() >= before)
        return 1;
    if (index >= 0 && index < m_slots.size())
        m_slots[index] = false;
    return 0;
}

int PhoneBookLocalHandle::getPbLocalList(QList<BLPbItem> &list, const QString &imsi)
{
    const CDataValue &entries = mapGet(kList);
    for (const QByteArray &key : entries.mapGetKeys()) {
        int index = 0;
        if (!parseKey(key, &index))
            continue;
        const CDataValue &entry = entries.mapGet(key);
        if (entry.mapGet(kImsi).asQString() != imsi)
            continue;
        BLPbItem item;
        // The same number that the business plugin compares with as kPcStore.
        item.storeType = 2;
        item.index = index;
        for (const QByteArray &field : entry.mapGetKeys())
            item.fields.insert(QString::fromUtf8(field), entry.mapGet(field).asQString());
        list.append(item);
    }
    return 0;
}

void PhoneBookLocalHandle::getPbLocalStorageInfo(BLPbGetStorageInfoCnf &info)
{
    info.nPcUsed = entryCount();
    // Until this runs, a store with a configured capacity of 0 answers 33 to an add. If the
    // document's root holds 500, this call raises the capacity to 500 and builds 500 slots.
    if (m_capacity <= 0) {
        m_capacity = mapGet(kMaxSize).asInt();
        // The fallback capacity gets slots too, so that the free space reported can be used.
        initKeyTable(m_capacity);
    }
    info.nPcTotal = m_capacity;
}
