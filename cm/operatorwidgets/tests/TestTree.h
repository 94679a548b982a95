#ifndef TESTTREE_H
#define TESTTREE_H

#include <CDataValue.h>
#include <QtCore/QStringList>
#include <initializer_list>
#include <utility>

// Description trees in code; maps keep the given order.
inline CDataValue makeMap(std::initializer_list<std::pair<const char *, CDataValue>> entries)
{
    CDataValue map(VALUE_TYPE_MAP);
    for (const auto &entry : entries)
        map.mapSet(entry.first, entry.second, false);
    return map;
}

inline CDataValue makeArray(const QStringList &items)
{
    CDataValue array(VALUE_TYPE_ARRAY);
    for (const QString &item : items)
        array.arrayAppend(CDataValue(item));
    return array;
}

// A description holding one control under id, with its attributes.
inline CDataValue describe(const char *id, const char *className, const CDataValue &attributes)
{
    CDataValue entry = makeMap({{"ClassName", CDataValue(className)}});
    if (!attributes.isNull())
        entry.mapSet("Attribute", attributes);
    return makeMap({{id, entry}});
}

#endif // TESTTREE_H
