/*
 * Stores the contacts in memory and answers look-ups on them. Each contact is one heap object
 * owned by m_all, and the list of its store holds the same pointer, so removal must clear both and
 * delete once. Columns are kept per store and decide which fields count as numbers, how long they
 * may be and which ones a search covers. Name look-ups by number use an index of number endings
 * that is built on demand from m_all. Deleting, moving or updating a contact can also remove its
 * picture file from disk.
 */
#include "CPhoneBookModel.h"

#include "CPhoneBookManager.h"

#include <CLogFile.h>
#include <CMainAppGlobal.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

namespace {

// Returns null for anything but the three real stores, which callers also use as a test before
// they change columns.
const char *storeKey(int storeType)
{
    switch (storeType) {
    case PB_STORE_SIM: return "PB_SIM_COLUMN";
    case PB_STORE_ME: return "PB_ME_COLUMN";
    case PB_STORE_PC: return "PB_LOCAL_COLUMN";
    default: return nullptr;
    }
}

// Comparing endings lets one number match with or without its prefix: "+4912345678" and
// "012345678" both give "2345678". Shorter texts are kept whole and so match only an identical
// ending.
QString lastSeven(const QString &text)
{
    return text.size() < 7 ? text : text.right(7);
}

} // namespace

QString contactPictureFolder()
{
    return CMainAppGlobal::getUserDataPath() + QStringLiteral("/images/");
}

bool removeContactPicture(const QString &path)
{
    // Contacts without a picture are common, so this case returns without a log line.
    if (path.isEmpty())
        return false;
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral("\\d{12}\\.png")));
    const QFileInfo file(path);
    const QString folder = QFileInfo(contactPictureFolder()).canonicalFilePath();
    const QString real = file.canonicalFilePath();
    // The file goes only if its name is twelve digits plus .png and its resolved path lies
    // directly in the picture folder under that same name. canonicalFilePath() follows links and
    // is empty for a missing file, so a link to another place or a file already gone ends in the
    // log branch.
    const bool ours = !folder.isEmpty() && !real.isEmpty() && name.match(file.fileName()).hasMatch()
                      && QFileInfo(real).fileName() == file.fileName()
                      && QFileInfo(real).absolutePath() == folder;
    if (!ours) {
        CLogFile("CPhoneBookModel", "removeContactPicture") << "Picture left on disk, not a contact picture:" << path;
        return false;
    }
    return QFile::remove(real);
}

CPhoneBookModel::CPhoneBookModel(CPhoneBookManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager)
{
}

CPhoneBookModel::~CPhoneBookModel()
{
    clearPhoneBookList();
}

QList<BLPbItem *> *CPhoneBookModel::getPhoneBookListByStoreType(int storeType)
{
    switch (storeType) {
    case PB_STORE_SIM: return &m_sim;
    case PB_STORE_ME: return &m_me;
    case PB_STORE_PC: return &m_pc;
    case PB_STORE_ALL: return &m_all;
    // Callers must test for null, which stands for an unknown store type.
    default: return nullptr;
    }
}

QList<CPhoneBookColumn> *CPhoneBookModel::getColumns(int storeType)
{
    return const_cast<QList<CPhoneBookColumn> *>(&columnsOf(storeType));
}

const QList<CPhoneBookColumn> &CPhoneBookModel::columnsOf(int storeType) const
{
    if (storeType == PB_STORE_SIM)
        return m_simColumns;
    if (storeType == PB_STORE_ME)
        return m_meColumns;
    // Everything that is neither SIM nor ME uses the PC columns, including PB_STORE_ALL. There is
    // no separate column set for the combined list.
    return m_pcColumns;
}

void CPhoneBookModel::setColumns(int storeType, const CDataValue &config)
{
    changed();
    const char *key = storeKey(storeType);
    if (!key)
        return;
    QList<CPhoneBookColumn> &columns = *getColumns(storeType);
    // The old columns go before the configuration is checked, so a missing or unusable entry
    // leaves the store without columns instead of with outdated ones.
    columns.clear();
    if (!config.isObject() || !config.mapContains(key))
        return;
    const CDataValue &list = config.mapGet(key);
    for (unsigned int i = 0; list.isArray() && i < list.arrayCount(); ++i) {
        const CDataValue &entry = list.arrayGet(i);
        CPhoneBookColumn column;
        column.columnName = entry.mapGet("COLUMN_NAME").asQString();
        column.stringId = entry.mapGet("STRING_ID").asQString();
        column.isKeyColumn = entry.mapGet("IS_KEY_COLUMN").asBool();
        column.isNumColumn = entry.mapGet("IS_NUM_COLUMN").asBool();
        column.maxLength = entry.mapGet("MAX_LENGTH").asInt();
        column.columnWidth = entry.mapGet("COLUMN_WIDTH").asInt();
        columns.append(column);
    }
}

void CPhoneBookModel::setColumnConstraint(int nameMax, int numberMax, int storeType)
{
    // Without this test, a call for PB_STORE_ALL would change the PC columns, because columnsOf()
    // falls back to them.
    if (!storeKey(storeType))
        return;
    for (CPhoneBookColumn &column : *getColumns(storeType)) {
        // All number columns share one limit. Columns that are neither a number nor "Name" keep
        // their configured length.
        if (column.isNumColumn)
            column.maxLength = numberMax;
        else if (column.columnName == QLatin1String("Name"))
            column.maxLength = nameMax;
    }
}

void CPhoneBookModel::addPhoneBookItem(const BLPbItem &item)
{
    changed();
    // The caller's item is copied, and the copy goes into m_all whatever its store type.
    // Duplicates are not checked here, so a reload must clear the store first.
    auto *copy = new BLPbItem(item);
    m_all.append(copy);
    if (item.storeType >= PB_STORE_SIM && item.storeType <= PB_STORE_PC)
        getPhoneBookListByStoreType(item.storeType)->append(copy);
}

BLPbItem *CPhoneBookModel::findPbItem(int storeType, int index) const
{
    for (BLPbItem *item : m_all) {
        // Both values are needed, because an index identifies a contact only within its store. The
        // returned pointer stays owned by the model and ends with the next delete or reload of
        // that contact.
        if (item->storeType == storeType && item->index == index)
            return item;
    }
    return nullptr;
}

void CPhoneBookModel::deletePhoneBookItem(int storeType, int index)
{
    changed();
    // The store list is handled first, while the object still exists. Deleting through m_all first
    // would leave this loop reading a freed contact.
    if (QList<BLPbItem *> *list = getPhoneBookListByStoreType(storeType); list && list != &m_all) {
        for (int i = 0; i < list->size(); ++i) {
            BLPbItem *item = list->at(i);
            if (item->index != index)
                continue;
            if (item->storeType == PB_STORE_PC)
                removeContactPicture(item->fields.value(QStringLiteral("Picture")));
            list->removeAt(i);
            break;
        }
    }
    for (int i = 0; i < m_all.size(); ++i) {
        if (m_all.at(i)->storeType == storeType && m_all.at(i)->index == index) {
            delete m_all.takeAt(i);
            return;
        }
    }
}

void CPhoneBookModel::movePbItem(int fromStoreType, int toStoreType, int fromIndex, int toIndex)
{
    changed();
    QList<BLPbItem *> *from = getPhoneBookListByStoreType(fromStoreType);
    BLPbItem *item = nullptr;
    if (from && from != &m_all) {
        for (int i = 0; i < from->size(); ++i) {
            if (from->at(i)->index == fromIndex) {
                // The object changes lists but is not recreated, so its entry in m_all stays valid
                // and needs no update.
                item = from->takeAt(i);
                break;
            }
        }
    }
    if (item) {
        item->storeType = toStoreType;
        item->index = toIndex;
        const QHash<QString, QString> old = item->fields;
        // The fields are rebuilt from the target store's columns, so values the target has no
        // column for are lost and columns new to the contact start empty.
        item->fields.clear();
        if (toStoreType == PB_STORE_PC)
            item->fields.insert(QStringLiteral("IMSI"), m_manager ? m_manager->getCurrentIMSI() : QString());
        for (const CPhoneBookColumn &column : columnsOf(toStoreType))
            item->fields.insert(column.columnName, old.value(column.columnName));
        removeContactPicture(old.value(QStringLiteral("Picture")));
        QList<BLPbItem *> *to = getPhoneBookListByStoreType(toStoreType);
        if (to && to != &m_all)
            to->append(item);
        // The target may allow shorter texts than the source, so the values are cut to its limits.
        // The list already holds this same object and sees the result.
        if (m_manager)
            m_manager->validatePbItemLen(toStoreType, *item);
    }
    if (m_manager) {
        // The counters follow the reported move even when the contact was not found in the source
        // list.
        m_manager->updateStorageInfoByStoreType(fromStoreType, -1);
        m_manager->updateStorageInfoByStoreType(toStoreType, 1);
    }
}

void CPhoneBookModel::updatePhoneBookItem(const BLPbItem &item)
{
    changed();
    const QString picture = QStringLiteral("Picture");
    for (BLPbItem *contact : m_all) {
        if (contact->storeType != item.storeType || contact->index != item.index)
            continue;
        const QString oldPicture = contact->fields.value(picture);
        // The old picture is removed only when the new fields name a different one or none. An
        // update that keeps the picture must leave the file alone.
        if (item.storeType == PB_STORE_PC && !oldPicture.isEmpty() && oldPicture != item.fields.value(picture))
            removeContactPicture(oldPicture);
        // The fields are replaced as a whole, not merged, so the item must carry every value that
        // is to survive. An item not found in the list is not added.
        contact->fields = item.fields;
    }
}

void CPhoneBookModel::clearPhoneBookListByStoreType(int storeType)
{
    changed();
    // Runs from the end because takeAt() moves later entries down. Picture files are left on disk,
    // since this also serves a list reload after which the contacts come back.
    for (int i = m_all.size() - 1; i >= 0; --i) {
        if (m_all.at(i)->storeType == storeType)
            delete m_all.takeAt(i);
    }
    if (QList<BLPbItem *> *list = getPhoneBookListByStoreType(storeType); list && list != &m_all)
        list->clear();
}

void CPhoneBookModel::clearPhoneBookList()
{
    changed();
    // m_all owns every contact, so this frees them all; the store lists hold the same pointers and
    // are only emptied.
    qDeleteAll(m_all);
    m_all.clear();
    m_sim.clear();
    m_me.clear();
    m_pc.clear();
}

int CPhoneBookModel::findNumber(int storeType, const QString &number, QList<int> *indexes) const
{
    const QList<BLPbItem *> *list = const_cast<CPhoneBookModel *>(this)->getPhoneBookListByStoreType(storeType);
    if (!list)
        return 0;
    int count = 0;
    for (const BLPbItem *item : *list) {
        for (const CPhoneBookColumn &column : columnsOf(storeType)) {
            // Counts contacts, not fields: the break stops a contact with the same number in two
            // columns from counting twice, which hasNumber() relies on when it expects a single
            // match.
            if (column.isNumColumn && item->fields.value(column.columnName) == number) {
                ++count;
                if (indexes)
                    indexes->append(item->index);
                break;
            }
        }
    }
    return count;
}

void CPhoneBookModel::findNameByNumber(const QString &number, QList<QString> &names) const
{
    // The index keeps pointers to contacts, so it must be rebuilt after contacts are added, freed
    // or given other numbers.
    if (!m_tailIndexValid) {
        m_tailIndex.clear();
        for (const BLPbItem *item : m_all) {
            for (const CPhoneBookColumn &column : columnsOf(item->storeType)) {
                if (!column.isNumColumn)
                    continue;
                QList<const BLPbItem *> &holders = m_tailIndex[lastSeven(item->fields.value(column.columnName))];
                // Contacts are taken one after another, so checking the last holder is enough to
                // enter a contact once when two of its numbers share an ending.
                if (holders.isEmpty() || holders.last() != item)
                    holders.append(item);
            }
        }
        m_tailIndexValid = true;
    }
    // A contact saved without a name gives none: the asker shows the number instead of a blank.
    for (const BLPbItem *item : m_tailIndex.value(lastSeven(number))) {
        const QString name = item->fields.value(QStringLiteral("Name"));
        if (!name.trimmed().isEmpty())
            names.append(name);
    }
}

void CPhoneBookModel::findNumberByName(const QString &name, QList<QString> &numbers) const
{
    for (const BLPbItem *item : m_all) {
        if (!item->fields.value(QStringLiteral("Name")).contains(name, Qt::CaseInsensitive))
            continue;
        // Each contact is read with its own store's columns, as number fields may differ between
        // stores. All its filled numbers are returned, not just the first.
        for (const CPhoneBookColumn &column : columnsOf(item->storeType)) {
            const QString value = item->fields.value(column.columnName);
            if (column.isNumColumn && !value.isEmpty())
                numbers.append(value);
        }
    }
}

void CPhoneBookModel::fuzzySearch(const QString &text, QList<BLPbItem *> &result) const
{
    const int store = m_manager ? m_manager->getCurrentStoreType() : PB_STORE_ALL;
    const QList<BLPbItem *> *list = const_cast<CPhoneBookModel *>(this)->getPhoneBookListByStoreType(store);
    if (!list)
        return;
    // One column set serves the whole list, so a search over PB_STORE_ALL looks at the PC columns
    // even for SIM contacts.
    const QList<CPhoneBookColumn> &columns = columnsOf(store);
    for (BLPbItem *item : *list) {
        for (const CPhoneBookColumn &column : columns) {
            // Columns with a width below 1 are not searched, so a hit lies in a column that takes
            // up space. The break keeps a contact with several hits from being listed twice.
            if (column.columnWidth >= 1 && item->fields.value(column.columnName).contains(text, Qt::CaseInsensitive)) {
                result.append(item);
                break;
            }
        }
    }
}

CTableWidgetItem::CTableWidgetItem(const QIcon &icon, const QString &text, int type)
    : QTableWidgetItem(icon, text, type)
{
}

CTableWidgetItem::CTableWidgetItem(const QString &text, int type) : QTableWidgetItem(text, type) {}

bool CTableWidgetItem::operator<(const QTableWidgetItem &other) const
{
    // Only two items of the store column compare by store type; anything else by text.
    if (tableWidget() && column() == 0 && dynamic_cast<const CTableWidgetItem *>(&other))
        return data(Qt::UserRole).toInt() < other.data(Qt::UserRole).toInt();
    // Compares by the rules of the user's locale, so accented letters sort where the reader
    // expects them and not by character code.
    return QString::localeAwareCompare(text(), other.text()) < 0;
}
