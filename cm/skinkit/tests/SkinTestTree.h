#ifndef SKINTESTTREE_H
#define SKINTESTTREE_H

#include <CDataValue.h>
#include <initializer_list>
#include <utility>

// Small trees in code: maps keep the given order and duplicate keys.
using Entries = std::initializer_list<std::pair<const char *, CDataValue>>;

inline CDataValue makeMap(Entries entries)
{
    CDataValue map(VALUE_TYPE_MAP);
    for (const auto &entry : entries)
        map.mapSet(entry.first, entry.second, false);
    return map;
}

// A control entry: class name, attributes and, when given, children.
inline CDataValue control(const char *className, CDataValue attributes,
                          CDataValue children = CDataValue())
{
    CDataValue entry(VALUE_TYPE_MAP);
    if (className)
        entry.mapSet("ClassName", CDataValue(className));
    if (!attributes.isNull())
        entry.mapSet("Attribute", attributes);
    if (!children.isNull())
        entry.mapSet("Childlist", children);
    return entry;
}

#endif // SKINTESTTREE_H
