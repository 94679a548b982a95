/*
 * Implements a dynamically typed value: a scalar, a string, a date, or a map or array that owns
 * its child nodes. m_type tells which member of m_v is valid, while strings live in m_string.
 * Nearly all changes go through copyFrom(), which duplicates a tree, and takeFrom(), which moves
 * one and leaves its source null; neither touches the file binding in m_file. Maps keep insertion
 * order and can hold a key more than once, with lookups giving the first. Reading a missing key or
 * index gives a null value, while writing to a value of another type turns it into the container
 * needed.
 */
#include "CDataValue.h"

#include "CDataValuePrivate.h"

#include <QtCore/QLocale>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Maps up to this size are searched in order; larger ones keep a hash of the first entry per key.
const size_t kIndexThreshold = 16;

// Wraps the caller's buffer without copying, so the result is only good for the duration of a
// call; append() makes the copy that is kept. A null key is the same as an empty one.
QByteArray rawKey(const char *key)
{
    return key ? QByteArray::fromRawData(key, int(std::strlen(key))) : QByteArray();
}

// The limits are -2^63 and 2^63. The upper one is excluded because the largest qint64 has no exact
// double and would round up to it. NaN fails both comparisons.
bool doubleInInt64Range(double d)
{
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// NaN counts as equal to NaN, so that a value compares equal to its own copy.
bool doublesEqual(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

void cmRegisterDataValueTypes()
{
    qRegisterMetaType<CDataValue>("CDataValue");
    qRegisterMetaType<CDataValue *>("CDataValue*");
}
// Runs during static initialization, so callers need not register the types themselves.
Q_CONSTRUCTOR_FUNCTION(cmRegisterDataValueTypes)

// ---- construction ----

CDataValue::CDataValue()
{
    m_v.i64 = 0;
}

CDataValue::CDataValue(ENUM_VALUE_TYPE type)
{
    m_v.i64 = 0;
    switch (type) {
    case VALUE_TYPE_MAP:
        // The container is allocated at once: wherever m_type says map or array, the pointer is
        // used without a null check.
        m_v.map = new MapData;
        break;
    case VALUE_TYPE_ARRAY:
        m_v.array = new ArrayData;
        break;
    case VALUE_TYPE_BOOL:
        m_v.b = false;
        break;
    case VALUE_TYPE_DOUBLE:
        m_v.d = 0.0;
        break;
    case VALUE_TYPE_STRING:
        m_string = QString(QLatin1String(""));
        break;
    case VALUE_TYPE_DATE:
        // The day number of an invalid date, which asDate() turns back into an invalid QDate.
        m_v.julianDay = QDate().toJulianDay();
        break;
    case VALUE_TYPE_NULL:
    case VALUE_TYPE_INT:
    case VALUE_TYPE_INT64:
    case VALUE_TYPE_ADDRESS:
        break;
    default:
        // An unknown type becomes null, so m_type does not hold a tag that the switches do not
        // handle.
        type = VALUE_TYPE_NULL;
        break;
    }
    m_type = type;
}

CDataValue::CDataValue(bool value) : m_type(VALUE_TYPE_BOOL)
{
    m_v.i64 = 0;
    m_v.b = value;
}

CDataValue::CDataValue(int value) : m_type(VALUE_TYPE_INT)
{
    m_v.i64 = 0;
    m_v.i = value;
}

CDataValue::CDataValue(uint value)
{
    m_v.i64 = 0;
    // 2147483647 is still stored as an int; 2147483648 becomes an int64 and so stays positive.
    if (value <= uint(std::numeric_limits<qint32>::max())) {
        m_type = VALUE_TYPE_INT;
        m_v.i = qint32(value);
    } else {
        m_type = VALUE_TYPE_INT64;
        m_v.i64 = qint64(value);
    }
}

CDataValue::CDataValue(qint64 value) : m_type(VALUE_TYPE_INT64)
{
    m_v.i64 = value;
}

CDataValue::CDataValue(double value) : m_type(VALUE_TYPE_DOUBLE)
{
    m_v.d = value;
}

CDataValue::CDataValue(const char *utf8) : m_type(VALUE_TYPE_STRING)
{
    m_v.i64 = 0;
    // A null pointer still makes a value of string type, not a null value.
    if (utf8)
        m_string = QString::fromUtf8(utf8);
}

CDataValue::CDataValue(const QString &value) : m_type(VALUE_TYPE_STRING), m_string(value)
{
    m_v.i64 = 0;
}

CDataValue::CDataValue(const QByteArray &utf8) : m_type(VALUE_TYPE_STRING), m_string(QString::fromUtf8(utf8))
{
    m_v.i64 = 0;
}

CDataValue::CDataValue(const void *address) : m_type(VALUE_TYPE_ADDRESS)
{
    m_v.addr = reinterpret_cast<quintptr>(address);
}

CDataValue::CDataValue(const QDate &date) : m_type(VALUE_TYPE_DATE)
{
    m_v.julianDay = date.toJulianDay();
}

CDataValue::CDataValue(const CDataValue &other)
{
    m_v.i64 = 0;
    copyFrom(other);
    // The binding is duplicated, not shared: each value deletes its own FileState.
    if (other.m_file)
        m_file = new FileState(*other.m_file);
}

CDataValue::CDataValue(CDataValue &&other) noexcept
{
    m_v.i64 = 0;
    takeFrom(other);
    m_file = other.m_file;
    other.m_file = nullptr;
}

CDataValue::~CDataValue()
{
    clear();
    // clear() leaves the binding in place, so it has to be released here.
    delete m_file;
}

CDataValue &CDataValue::operator=(const CDataValue &other)
{
    if (this == &other)
        return *this;
    // Through a temporary: other may be a node inside this tree, or this one inside other's.
    CDataValue tmp(other);
    // The old tree goes only once tmp holds the copy, and it must go, because takeFrom()
    // overwrites m_v without freeing it.
    clear();
    takeFrom(tmp);
    adoptFileOf(tmp);
    return *this;
}

CDataValue &CDataValue::operator=(CDataValue &&other) noexcept
{
    if (this == &other)
        return *this;
    // If other is a node of this tree, clear() deletes it; by then its content is already in tmp.
    CDataValue tmp(std::move(other));
    clear();
    takeFrom(tmp);
    adoptFileOf(tmp);
    return *this;
}

// A value with a file passes it on; one without leaves this value's own, so that a store that is
// reset with a fresh value still saves to its file.
void CDataValue::adoptFileOf(CDataValue &source)
{
    // Both callers pass a temporary, so the binding swapped out is deleted along with it.
    if (source.m_file)
        std::swap(m_file, source.m_file);
}

void CDataValue::clear()
{
    if (m_type == VALUE_TYPE_MAP)
        delete m_v.map;
    else if (m_type == VALUE_TYPE_ARRAY)
        delete m_v.array;
    m_type = VALUE_TYPE_NULL;
    m_v.i64 = 0;
    m_string = QString();
}

// Copies the tree only; the file binding is handled by the callers that want it.
void CDataValue::copyFrom(const CDataValue &other)
{
    // This happens before other is read, so other must not be this value or part of its tree.
    // Callers copy into a fresh value and move the result into place afterwards.
    clear();
    switch (other.m_type) {
    case VALUE_TYPE_MAP: {
        auto *map = new MapData;
        map->entries.reserve(other.m_v.map->entries.size());
        for (const auto &e : other.m_v.map->entries)
            map->entries.emplace_back(new MapData::Entry{e->key, CDataValue()});
        for (size_t n = 0; n < map->entries.size(); ++n)
            map->entries[n]->value.copyFrom(other.m_v.map->entries[n]->value);
        // The index points at entries, so the copy needs one that refers to its own.
        map->rebuildIndex();
        m_v.map = map;
        break;
    }
    case VALUE_TYPE_ARRAY: {
        auto *array = new ArrayData;
        array->items.reserve(other.m_v.array->items.size());
        for (const auto &item : other.m_v.array->items) {
            array->items.emplace_back(new CDataValue);
            array->items.back()->copyFrom(*item);
        }
        m_v.array = array;
        break;
    }
    case VALUE_TYPE_STRING:
        m_string = other.m_string;
        m_v = other.m_v;
        break;
    default:
        m_v = other.m_v;
        break;
    }
    m_type = other.m_type;
}

// Does not free what this value holds: call it on a fresh or cleared value, or a map or array
// would leak. The source ends up null but keeps its file binding.
void CDataValue::takeFrom(CDataValue &other) noexcept
{
    m_type = other.m_type;
    m_v = other.m_v;
    m_string.swap(other.m_string);
    other.m_type = VALUE_TYPE_NULL;
    other.m_v.i64 = 0;
    other.m_string = QString();
}

bool CDataValue::operator==(const CDataValue &other) const
{
    // There is no conversion between number types: an int 1 and an int64 1 are different. The file
    // binding plays no part in the comparison.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case VALUE_TYPE_NULL:
        return true;
    case VALUE_TYPE_BOOL:
        return m_v.b == other.m_v.b;
    case VALUE_TYPE_INT:
        return m_v.i == other.m_v.i;
    case VALUE_TYPE_INT64:
        return m_v.i64 == other.m_v.i64;
    case VALUE_TYPE_DOUBLE:
        return doublesEqual(m_v.d, other.m_v.d);
    case VALUE_TYPE_STRING:
        return m_string == other.m_string;
    case VALUE_TYPE_ADDRESS:
        return m_v.addr == other.m_v.addr;
    case VALUE_TYPE_DATE:
        return m_v.julianDay == other.m_v.julianDay;
    case VALUE_TYPE_ARRAY: {
        const auto &a = m_v.array->items;
        const auto &b = other.m_v.array->items;
        if (a.size() != b.size())
            return false;
        for (size_t n = 0; n < a.size(); ++n)
            if (!(*a[n] == *b[n]))
                return false;
        return true;
    }
    case VALUE_TYPE_MAP: {
        const auto &a = m_v.map->entries;
        const auto &b = other.m_v.map->entries;
        if (a.size() != b.size())
            return false;
        // Entries are compared by position, so maps with the same pairs in another order are not
        // equal.
        for (size_t n = 0; n < a.size(); ++n)
            if (a[n]->key != b[n]->key || !(a[n]->value == b[n]->value))
                return false;
        return true;
    }
    }
    return false;
}

// ---- conversions ----

bool CDataValue::asBool() const
{
    switch (m_type) {
    case VALUE_TYPE_BOOL:
        return m_v.b;
    case VALUE_TYPE_INT:
        return m_v.i != 0;
    case VALUE_TYPE_INT64:
        return m_v.i64 != 0;
    case VALUE_TYPE_DOUBLE:
        return m_v.d != 0.0;
    case VALUE_TYPE_STRING:
        // "TRUE" and "1" are true; other text is false, including "2" and " true", as spaces are
        // not trimmed here.
        return m_string.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || m_string == QLatin1String("1");
    case VALUE_TYPE_ADDRESS:
        return m_v.addr != 0;
    default:
        return false;
    }
}

qint64 CDataValue::asInt64() const
{
    switch (m_type) {
    case VALUE_TYPE_BOOL:
        return m_v.b ? 1 : 0;
    case VALUE_TYPE_INT:
        return m_v.i;
    case VALUE_TYPE_INT64:
        return m_v.i64;
    case VALUE_TYPE_DOUBLE:
        // The fraction is cut off, so -2.7 gives -2. The range check comes first because
        // converting a double that does not fit is undefined behaviour.
        return doubleInInt64Range(m_v.d) ? qint64(m_v.d) : 0;
    case VALUE_TYPE_STRING: {
        bool ok = false;
        // The whole text must be a decimal integer: " 42 " gives 42, but "12.5" gives 0 although
        // the double 12.5 gives 12.
        const qint64 v = m_string.trimmed().toLongLong(&ok, 10);
        return ok ? v : 0;
    }
    default:
        return 0;
    }
}

int CDataValue::asInt() const
{
    const qint64 v = asInt64();
    // A number that does not fit becomes 0 and is not clamped: 2147483648 gives 0, not 2147483647.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return 0;
    return int(v);
}

unsigned int CDataValue::asUInt() const
{
    const qint64 v = asInt64();
    // Negative numbers give 0 instead of wrapping round to a large unsigned one.
    if (v < 0 || v > qint64(std::numeric_limits<quint32>::max()))
        return 0;
    return unsigned(v);
}

double CDataValue::asDouble() const
{
    switch (m_type) {
    case VALUE_TYPE_BOOL:
        return m_v.b ? 1.0 : 0.0;
    case VALUE_TYPE_INT:
        return m_v.i;
    case VALUE_TYPE_INT64:
        return double(m_v.i64);
    case VALUE_TYPE_DOUBLE:
        return m_v.d;
    case VALUE_TYPE_STRING: {
        bool ok = false;
        // The C locale keeps the decimal point a dot whatever the user's settings are.
        const double v = QLocale::c().toDouble(m_string.trimmed(), &ok);
        return ok ? v : 0.0;
    }
    default:
        return 0.0;
    }
}

QString CDataValue::asQString() const
{
    switch (m_type) {
    case VALUE_TYPE_BOOL:
        return m_v.b ? QStringLiteral("true") : QStringLiteral("false");
    case VALUE_TYPE_INT:
        return QString::number(m_v.i);
    case VALUE_TYPE_INT64:
        return QString::number(m_v.i64);
    case VALUE_TYPE_DOUBLE:
        return cmDoubleToText(m_v.d);
    case VALUE_TYPE_STRING:
        return m_string;
    case VALUE_TYPE_ADDRESS:
        return QLatin1String("0x") + QString::number(qulonglong(m_v.addr), 16);
    case VALUE_TYPE_DATE:
        return QDate::fromJulianDay(m_v.julianDay).toString(QStringLiteral("dd/MM/yyyy"));
    default:
        return QString();
    }
}

quintptr CDataValue::asAddress() const
{
    switch (m_type) {
    case VALUE_TYPE_INT:
        // A negative number would turn into a huge address when cast, so it gives 0.
        return m_v.i < 0 ? 0 : quintptr(m_v.i);
    case VALUE_TYPE_INT64:
        return m_v.i64 < 0 ? 0 : quintptr(m_v.i64);
    case VALUE_TYPE_ADDRESS:
        return m_v.addr;
    case VALUE_TYPE_STRING: {
        quintptr v = 0;
        return cmParseAddress(m_string, &v) ? v : 0;
    }
    default:
        return 0;
    }
}

QDate CDataValue::asDate() const
{
    if (m_type == VALUE_TYPE_DATE)
        return QDate::fromJulianDay(m_v.julianDay);
    if (m_type != VALUE_TYPE_STRING)
        return QDate();
    const QString s = m_string;
    // Both accepted forms have exactly ten characters, as in 31/12/2024 and 2024-12-31. Their
    // separators differ, so a text cannot match both.
    if (s.size() != 10)
        return QDate();
    QDate d = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
    return d;
}

// ---- maps ----

void CDataValue::MapData::rebuildIndex()
{
    index.clear();
    // With 16 entries or fewer the index stays empty, which is how find() knows that it has to
    // search the entries.
    if (entries.size() <= kIndexThreshold)
        return;
    index.reserve(int(entries.size()));
    // Only the first entry of a repeated key is indexed, so a large map answers like a small one
    // searched in order.
    for (const auto &e : entries)
        if (!index.contains(e->key))
            index.insert(e->key, e.get());
}

CDataValue::MapData::Entry *CDataValue::MapData::find(const QByteArray &key) const
{
    if (!index.isEmpty())
        return index.value(key, nullptr);
    for (const auto &e : entries)
        if (e->key == key)
            return e.get();
    return nullptr;
}

CDataValue::MapData::Entry *CDataValue::MapData::append(const QByteArray &key)
{
    // The key is deep-copied: a raw-data key may point into the caller's buffer.
    QByteArray owned(key.constData(), key.size());
    // Each entry is allocated on its own. The vector may move its pointers as it grows, but
    // references to values handed out earlier stay valid.
    entries.emplace_back(new Entry{owned, CDataValue()});
    Entry *e = entries.back().get();
    if (!index.isEmpty()) {
        // For a repeated key the index goes on pointing at the earlier entry.
        if (!index.contains(owned))
            index.insert(owned, e);
    } else if (entries.size() > kIndexThreshold) {
        // Reached with the 17th entry, which builds the index for all entries at once.
        rebuildIndex();
    }
    return e;
}

CDataValue::MapData *CDataValue::ensureMap()
{
    // Whatever else the value held is discarded: storing a key in a string value loses the string.
    if (m_type != VALUE_TYPE_MAP) {
        clear();
        m_v.map = new MapData;
        m_type = VALUE_TYPE_MAP;
    }
    return m_v.map;
}

CDataValue::ArrayData *CDataValue::ensureArray()
{
    if (m_type != VALUE_TYPE_ARRAY) {
        clear();
        m_v.array = new ArrayData;
        m_type = VALUE_TYPE_ARRAY;
    }
    return m_v.array;
}

const CDataValue *CDataValue::findEntry(const QByteArray &key) const
{
    if (m_type != VALUE_TYPE_MAP)
        return nullptr;
    const MapData::Entry *e = m_v.map->find(key);
    return e ? &e->value : nullptr;
}

const CDataValue &CDataValue::sharedNull()
{
    static const CDataValue null;
    return null;
}

// Gives the non-const getters something to return when nothing is found. A write to it is lost:
// assigning to mapGet() of a missing key adds no entry. All misses on a thread share this object
// and each one wipes it, so the reference should not be kept.
CDataValue &CDataValue::scratchNull()
{
    static thread_local CDataValue scratch;
    scratch.clear();
    // clear() spares the file binding, so one left by an earlier assignment is removed here.
    delete scratch.m_file;
    scratch.m_file = nullptr;
    return scratch;
}

const CDataValue &CDataValue::mapGet(const char *key) const
{
    const CDataValue *v = findEntry(rawKey(key));
    return v ? *v : sharedNull();
}

const CDataValue &CDataValue::mapGet(const QString &key) const
{
    // Keys are stored as UTF-8 bytes, so a QString and a UTF-8 char pointer with the same text
    // find the same entry.
    const CDataValue *v = findEntry(key.toUtf8());
    return v ? *v : sharedNull();
}

const CDataValue &CDataValue::mapGet(const QByteArray &key) const
{
    const CDataValue *v = findEntry(key);
    return v ? *v : sharedNull();
}

CDataValue &CDataValue::mapGet(const char *key)
{
    const CDataValue *v = findEntry(rawKey(key));
    // The cast is sound because this overload is called on a non-const object, and findEntry()
    // returns a node of that object.
    return v ? *const_cast<CDataValue *>(v) : scratchNull();
}

CDataValue &CDataValue::mapGet(const QString &key)
{
    const CDataValue *v = findEntry(key.toUtf8());
    return v ? *const_cast<CDataValue *>(v) : scratchNull();
}

CDataValue &CDataValue::mapGet(const QByteArray &key)
{
    const CDataValue *v = findEntry(key);
    return v ? *const_cast<CDataValue *>(v) : scratchNull();
}

CDataValue &CDataValue::storeEntry(const QByteArray &key, CDataValue &&value, bool replace)
{
    // The value may live inside this tree: take it before the tree changes shape.
    CDataValue tmp;
    tmp.takeFrom(value);
    MapData *map = ensureMap();
    // Without replace a further entry is added even if the key exists: after storing 1 and then 2
    // under one key, mapGet() still gives 1 and mapFind() lists both.
    MapData::Entry *e = replace ? map->find(key) : nullptr;
    if (!e)
        e = map->append(key);
    e->value.clear();
    e->value.takeFrom(tmp);
    return e->value;
}

CDataValue &CDataValue::storeEntry(const QByteArray &key, const CDataValue &value, bool replace)
{
    CDataValue tmp;
    // Copied before the map is touched, because value may be a node that the store is about to
    // clear. A file binding on value is not stored.
    tmp.copyFrom(value);
    return storeEntry(key, std::move(tmp), replace);
}

CDataValue &CDataValue::mapSet(const char *key, const CDataValue &value, bool replace)
{
    return storeEntry(rawKey(key), value, replace);
}

CDataValue &CDataValue::mapSet(const QString &key, const CDataValue &value, bool replace)
{
    return storeEntry(key.toUtf8(), value, replace);
}

CDataValue &CDataValue::mapSet(const QByteArray &key, const CDataValue &value, bool replace)
{
    return storeEntry(key, value, replace);
}

CDataValue &CDataValue::mapSet(const char *key, CDataValue &&value, bool replace)
{
    return storeEntry(rawKey(key), std::move(value), replace);
}

CDataValue &CDataValue::mapSet(const QString &key, CDataValue &&value, bool replace)
{
    return storeEntry(key.toUtf8(), std::move(value), replace);
}

CDataValue &CDataValue::mapSet(const QByteArray &key, CDataValue &&value, bool replace)
{
    return storeEntry(key, std::move(value), replace);
}

bool CDataValue::mapContains(const char *key) const
{
    return findEntry(rawKey(key)) != nullptr;
}

bool CDataValue::mapContains(const QString &key) const
{
    return findEntry(key.toUtf8()) != nullptr;
}

bool CDataValue::mapContains(const QByteArray &key) const
{
    return findEntry(key) != nullptr;
}

bool CDataValue::removeEntries(const QByteArray &key)
{
    if (m_type != VALUE_TYPE_MAP || !m_v.map->find(key))
        return false;
    auto &entries = m_v.map->entries;
    size_t kept = 0;
    for (size_t n = 0; n < entries.size(); ++n) {
        // Moves the entries to keep towards the front in their old order and drops every entry
        // with the key. Removing A from A, B, A, C puts B in slot 0 and C in slot 1, and the
        // resize then leaves two.
        if (entries[n]->key != key)
            entries[kept++] = std::move(entries[n]);
    }
    entries.resize(kept);
    // The index still points at the removed entries until it is rebuilt. It is dropped altogether
    // if 16 or fewer remain.
    m_v.map->rebuildIndex();
    return true;
}

bool CDataValue::mapRemove(const char *key)
{
    return removeEntries(rawKey(key));
}

bool CDataValue::mapRemove(const QString &key)
{
    return removeEntries(key.toUtf8());
}

bool CDataValue::mapRemove(const QByteArray &key)
{
    return removeEntries(key);
}

int CDataValue::mapCount() const
{
    return m_type == VALUE_TYPE_MAP ? int(m_v.map->entries.size()) : 0;
}

QVector<QByteArray> CDataValue::mapGetKeys() const
{
    QVector<QByteArray> keys;
    if (m_type != VALUE_TYPE_MAP)
        return keys;
    keys.reserve(int(m_v.map->entries.size()));
    // A key stored twice is listed twice, so the list is as long as mapCount() says.
    for (const auto &e : m_v.map->entries)
        keys.append(e->key);
    return keys;
}

void CDataValue::findInto(const QByteArray &key, QList<CDataValue> &out) const
{
    if (m_type == VALUE_TYPE_MAP) {
        for (const auto &e : m_v.map->entries) {
            if (e->key == key)
                out.append(e->value);
            // The search also goes on inside a value that matched. Matches come out depth first, a
            // parent ahead of those below it, and they are copies, so changing them leaves the
            // tree as it was.
            e->value.findInto(key, out);
        }
    } else if (m_type == VALUE_TYPE_ARRAY) {
        for (const auto &item : m_v.array->items)
            item->findInto(key, out);
    }
}

QList<CDataValue> CDataValue::mapFind(const char *key) const
{
    QList<CDataValue> out;
    findInto(rawKey(key), out);
    return out;
}

QList<CDataValue> CDataValue::mapFind(const QString &key) const
{
    QList<CDataValue> out;
    findInto(key.toUtf8(), out);
    return out;
}

void CDataValue::addressMapSet(const char *key, const void *address)
{
    mapSet(key, CDataValue(address));
}

void CDataValue::addressMapSet(const char *key, quintptr address)
{
    // Going through a pointer picks the constructor that stores an address; as a plain number it
    // would be kept as an integer.
    mapSet(key, CDataValue(reinterpret_cast<const void *>(address)));
}

void CDataValue::addressMapSet(const char *key, int value)
{
    mapSet(key, CDataValue(value));
}

void CDataValue::addressMapSet(const QString &key, const void *address)
{
    mapSet(key, CDataValue(address));
}

void CDataValue::addressMapSet(const QString &key, quintptr address)
{
    mapSet(key, CDataValue(reinterpret_cast<const void *>(address)));
}

void CDataValue::addressMapSet(const QString &key, int value)
{
    mapSet(key, CDataValue(value));
}

quintptr CDataValue::addressMapGet(const char *key) const
{
    const CDataValue &v = mapGet(key);
    // Strings are refused here, although asAddress() on its own would try to parse one.
    return (v.isAddress() || v.isInt() || v.isInt64()) ? v.asAddress() : 0;
}

quintptr CDataValue::addressMapGet(const QString &key) const
{
    const CDataValue &v = mapGet(key);
    return (v.isAddress() || v.isInt() || v.isInt64()) ? v.asAddress() : 0;
}

// ---- arrays ----

unsigned int CDataValue::arrayCount() const
{
    return m_type == VALUE_TYPE_ARRAY ? unsigned(m_v.array->items.size()) : 0;
}

const CDataValue &CDataValue::arrayGet(unsigned int index) const
{
    if (m_type != VALUE_TYPE_ARRAY || index >= m_v.array->items.size())
        return sharedNull();
    return *m_v.array->items[index];
}

CDataValue &CDataValue::arrayGet(unsigned int index)
{
    if (m_type != VALUE_TYPE_ARRAY || index >= m_v.array->items.size())
        return scratchNull();
    return *m_v.array->items[index];
}

CDataValue &CDataValue::arrayAppend(CDataValue &&value)
{
    CDataValue *node = new CDataValue;
    // The value is taken before ensureArray(), which clears a value that is not yet an array and
    // could delete the source with it.
    node->takeFrom(value);
    ensureArray()->items.emplace_back(node);
    return *node;
}

CDataValue &CDataValue::arrayAppend(const CDataValue &value)
{
    CDataValue *node = new CDataValue;
    // Copied first for the same reason; appending a value to itself therefore adds its state from
    // before the call.
    node->copyFrom(value);
    ensureArray()->items.emplace_back(node);
    return *node;
}

bool CDataValue::arraySet(unsigned int index, const CDataValue &value)
{
    // The array does not grow here: an index equal to the count is refused, and arrayAppend() is
    // the way to add an item.
    if (m_type != VALUE_TYPE_ARRAY || index >= m_v.array->items.size())
        return false;
    // The new value may lie inside the item it replaces, so it is copied before that item is
    // cleared.
    CDataValue tmp;
    tmp.copyFrom(value);
    CDataValue &node = *m_v.array->items[index];
    node.clear();
    node.takeFrom(tmp);
    return true;
}

bool CDataValue::arrayRemove(unsigned int index)
{
    if (m_type != VALUE_TYPE_ARRAY || index >= m_v.array->items.size())
        return false;
    auto &items = m_v.array->items;
    // Later items move down by one index, but only their pointers move, so references to them stay
    // valid.
    items.erase(items.begin() + index);
    return true;
}

void CDataValue::arrayClear()
{
    // Any other type is turned into an empty array, so the value is an array after this call in
    // either case.
    if (m_type == VALUE_TYPE_ARRAY)
        m_v.array->items.clear();
    else
        ensureArray();
}
