#ifndef CDATAVALUEPRIVATE_H
#define CDATAVALUEPRIVATE_H

#include "CDataValue.h"

#include <QtCore/QHash>

#include <memory>
#include <vector>

#include <sys/types.h>

// Each entry and element lives in its own allocation, so node addresses survive growth of the
// parent's vector.
struct CDataValue::MapData
{
    struct Entry
    {
        QByteArray key;
        CDataValue value;
    };
    std::vector<std::unique_ptr<Entry>> entries;
    // First entry per key, kept only once the map is large; built on writes, never on reads, so
    // that const lookups from several threads stay free of writes.
    QHash<QByteArray, Entry *> index;

    void rebuildIndex();
    Entry *find(const QByteArray &key) const;
    Entry *append(const QByteArray &key);
};

struct CDataValue::ArrayData
{
    std::vector<std::unique_ptr<CDataValue>> items;
};

struct CDataValue::FileState
{
    QString path;       // the bound path, as given
    QString knownFile;  // absolute path this value last read successfully or saved
    // The file the last read found at the path, read or not: what a move aside after it may take.
    dev_t readDevice = 0;
    ino_t readInode = 0;
};

// Shortest text that reads back to the same double; "nan", "inf", "-inf" for the rest.
QString cmDoubleToText(double d);
// "yyyy-MM-dd"; years outside 1 to 9999 take more digits or a sign, so that every date reads back.
QString cmDateToIso(const QDate &date);
QDate cmDateFromIso(const QString &text);
// "0x" followed by 1 to 16 hex digits.
bool cmParseAddress(const QString &text, quintptr *out);

#endif // CDATAVALUEPRIVATE_H
