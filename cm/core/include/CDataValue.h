#ifndef CDATAVALUE_H
#define CDATAVALUE_H

#include "cmcore_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// The numbers are stable: they appear in logs and tests.
enum ENUM_VALUE_TYPE {
    VALUE_TYPE_NULL = 0,
    VALUE_TYPE_BOOL = 1,
    VALUE_TYPE_INT = 2,      // signed 32-bit
    VALUE_TYPE_INT64 = 3,
    VALUE_TYPE_DOUBLE = 4,
    VALUE_TYPE_STRING = 5,
    VALUE_TYPE_ADDRESS = 6,  // quintptr
    VALUE_TYPE_ARRAY = 7,
    VALUE_TYPE_MAP = 8,      // UTF-8 keys in stored order, duplicates kept
    VALUE_TYPE_DATE = 9      // calendar date only
};

// A value tree: every data file, GUI description, configuration and message payload.
//
// Copies are deep and share no nodes, so a copy may cross threads. Every child is held on its own,
// so the address of a node (and every reference the non-const mapGet/arrayGet hand out) stays valid
// until an entry is added to or removed from its parent, a new value is assigned to the parent or
// one of its ancestors, or the tree is destroyed. Replacing an entry assigns into the existing node.
//
// A value read from or saved to a file keeps that path; saveFile writes there. Copies take the path
// along; assigning a value that has no path keeps the target's own.
class CMCORE_EXPORT CDataValue
{
public:
    CDataValue();
    CDataValue(ENUM_VALUE_TYPE type);  // containers start empty, scalars at zero
    CDataValue(bool value);
    CDataValue(int value);
    CDataValue(uint value);            // an int when it fits, else an int64
    CDataValue(qint64 value);
    CDataValue(double value);
    CDataValue(const char *utf8);      // null pointer gives a null string value
    CDataValue(const QString &value);
    CDataValue(const QByteArray &utf8);
    CDataValue(const void *address);
    CDataValue(const QDate &date);
    CDataValue(const CDataValue &other);
    CDataValue(CDataValue &&other) noexcept;
    virtual ~CDataValue();

    CDataValue &operator=(const CDataValue &other);
    CDataValue &operator=(CDataValue &&other) noexcept;

    // Deep comparison of type and content; map order and keys count, the bound path does not.
    bool operator==(const CDataValue &other) const;
    bool operator!=(const CDataValue &other) const { return !(*this == other); }

    ENUM_VALUE_TYPE type() const { return m_type; }
    bool isNull() const { return m_type == VALUE_TYPE_NULL; }
    bool isBool() const { return m_type == VALUE_TYPE_BOOL; }
    bool isInt() const { return m_type == VALUE_TYPE_INT; }
    bool isInt64() const { return m_type == VALUE_TYPE_INT64; }
    bool isDouble() const { return m_type == VALUE_TYPE_DOUBLE; }
    bool isString() const { return m_type == VALUE_TYPE_STRING; }
    bool isAddress() const { return m_type == VALUE_TYPE_ADDRESS; }
    bool isArray() const { return m_type == VALUE_TYPE_ARRAY; }
    bool isObject() const { return m_type == VALUE_TYPE_MAP; }
    bool isDate() const { return m_type == VALUE_TYPE_DATE; }

    // A value that does not convert gives false, 0, 0.0, a null QString or an invalid date.
    bool asBool() const;
    int asInt() const;
    unsigned int asUInt() const;
    qint64 asInt64() const;
    double asDouble() const;
    QString asQString() const;
    quintptr asAddress() const;
    QDate asDate() const;

    // Maps. A missing key, or a lookup in a value that is not a map, gives a null value: the const
    // form a shared immutable one, the non-const form a per-thread scratch value that is reset every
    // time it is handed out, so a write through it is never seen by a later lookup.
    const CDataValue &mapGet(const char *key) const;
    const CDataValue &mapGet(const QString &key) const;
    const CDataValue &mapGet(const QByteArray &key) const;
    CDataValue &mapGet(const char *key);
    CDataValue &mapGet(const QString &key);
    CDataValue &mapGet(const QByteArray &key);

    // Turns a non-map into an empty map first. With replace, assigns into the first entry of the key
    // (keeping its position) or appends; without, always appends. Returns the stored node.
    CDataValue &mapSet(const char *key, const CDataValue &value, bool replace = true);
    CDataValue &mapSet(const QString &key, const CDataValue &value, bool replace = true);
    CDataValue &mapSet(const QByteArray &key, const CDataValue &value, bool replace = true);
    CDataValue &mapSet(const char *key, CDataValue &&value, bool replace = true);
    CDataValue &mapSet(const QString &key, CDataValue &&value, bool replace = true);
    CDataValue &mapSet(const QByteArray &key, CDataValue &&value, bool replace = true);

    bool mapContains(const char *key) const;
    bool mapContains(const QString &key) const;
    bool mapContains(const QByteArray &key) const;
    // Removes every entry stored under the key; false when there was none.
    bool mapRemove(const char *key);
    bool mapRemove(const QString &key);
    bool mapRemove(const QByteArray &key);
    int mapCount() const;
    QVector<QByteArray> mapGetKeys() const;  // stored order, duplicates included
    // Copies of every value under the key anywhere in the tree: depth first in stored order, an
    // entry before the entries inside it.
    QList<CDataValue> mapFind(const char *key) const;
    QList<CDataValue> mapFind(const QString &key) const;

    // Addresses of live objects (widgets) kept in a map. The int form stores an int value, so
    // addressMapSet("Index", 0) is not ambiguous; addressMapGet reads address, int and int64 alike.
    void addressMapSet(const char *key, const void *address);
    void addressMapSet(const char *key, quintptr address);
    void addressMapSet(const char *key, int value);
    void addressMapSet(const QString &key, const void *address);
    void addressMapSet(const QString &key, quintptr address);
    void addressMapSet(const QString &key, int value);
    quintptr addressMapGet(const char *key) const;
    quintptr addressMapGet(const QString &key) const;

    // Arrays. An index out of range reads as null, as for maps.
    unsigned int arrayCount() const;
    const CDataValue &arrayGet(unsigned int index) const;
    CDataValue &arrayGet(unsigned int index);
    // Turns a non-array into an empty array first. Returns the stored node.
    CDataValue &arrayAppend(const CDataValue &value);
    CDataValue &arrayAppend(CDataValue &&value);
    // Assigns into the existing node; false when the index is out of range.
    bool arraySet(unsigned int index, const CDataValue &value);
    bool arrayRemove(unsigned int index);
    void arrayClear();  // leaves an empty array

    // Files in the one XML form. readFile replaces the value by the file's tree; on failure the value
    // becomes null. Either way the path is bound. saveFile writes to the bound path (false when none),
    // saveFileAs writes and binds on success. Writes are whole or not at all.
    bool readFile(const QString &path);
    bool readFile(const char *path);
    // readFile for a reader that expects a shape. A file that parses but that `fits` refuses (a map
    // where a list belongs, a list of strings where records belong) is someone's data all the same:
    // it is moved aside at once, as "<path>.unreadable-<date>", so that nothing written later takes
    // its place, and the value becomes null as for an unreadable file.
    using ShapeCheck = bool (*)(const CDataValue &);
    bool readFileOfShape(const QString &path, ShapeCheck fits);
    // readFileOfShape for a store every process reads at its start and that must tell its user
    // from there: a file that is there but no document at all (cut short, empty, garbage) is moved
    // aside at once too. Only the file that was read is moved; when another reader moved it first,
    // nothing is, and the value is null all the same.
    bool readFileOfShapeOrSetAside(const QString &path, ShapeCheck fits);
    // The common shapes: a map, and a list whose every element is a map.
    static bool isMapShape(const CDataValue &value);
    static bool isRecordListShape(const CDataValue &value);
    bool saveFile();
    bool saveFileAs(const QString &path);
    QString filePath() const;

    // Text form: style 0 on one line, style 1 indented. parseToDataValue takes a bare value element
    // or a whole document; on bad text it returns false and leaves the value unchanged.
    QString parseToQString(int style = 0) const;
    bool parseToDataValue(const QString &text);

    // Why the last readFile, saveFile, saveFileAs or parseToDataValue of this thread failed.
    static QString lastError();
    // The same failure in the user's words: "the disk is full", "no permission to write the file",
    // "the file system is read-only", or "the file could not be written".
    static QString lastErrorReason();
    // The files a read or save kept aside for the store file at path ("<path>.unreadable-<time>").
    static QStringList keptAsideFiles(const QString &path);
    // The files this process kept aside for the store file at path since the last take, oldest
    // first, each given once: what the store tells its user it set aside.
    static QStringList takeKeptAside(const QString &path);

private:
    struct MapData;
    struct ArrayData;
    struct FileState;
    friend class CDataValueXml;

    void clear();
    bool keepIfOfShape(const QString &path, ShapeCheck fits);
    void copyFrom(const CDataValue &other);
    void takeFrom(CDataValue &other) noexcept;
    void adoptFileOf(CDataValue &source);
    MapData *ensureMap();
    ArrayData *ensureArray();
    const CDataValue *findEntry(const QByteArray &key) const;
    CDataValue &storeEntry(const QByteArray &key, CDataValue &&value, bool replace);
    CDataValue &storeEntry(const QByteArray &key, const CDataValue &value, bool replace);
    bool removeEntries(const QByteArray &key);
    void findInto(const QByteArray &key, QList<CDataValue> &out) const;
    bool saveTo(const QString &path);
    bool writeTo(const QString &path);
    static CDataValue &scratchNull();
    static const CDataValue &sharedNull();

    ENUM_VALUE_TYPE m_type = VALUE_TYPE_NULL;
    union {
        bool b;
        qint32 i;
        qint64 i64;
        double d;
        quintptr addr;
        qint64 julianDay;
        MapData *map;
        ArrayData *array;
    } m_v;
    QString m_string;
    FileState *m_file = nullptr;
};

Q_DECLARE_METATYPE(CDataValue)
Q_DECLARE_METATYPE(CDataValue *)

#endif // CDATAVALUE_H
