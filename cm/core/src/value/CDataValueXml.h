#ifndef CDATAVALUEXML_H
#define CDATAVALUEXML_H

#include "CDataValuePrivate.h"

// The one XML form of a value: a whole document for files, a bare value element for messages.
class CDataValueXml
{
public:
    enum Layout { Compact, Indented };

    static QByteArray writeDocument(const CDataValue &value);
    static QString writeElement(const CDataValue &value, Layout layout);

    // A document with the "datavalue" root only, or (element allowed) also a bare value element.
    // On failure returns false, sets error and leaves out untouched.
    static bool readDocument(const QByteArray &data, CDataValue &out, QString *error);
    static bool readText(const QString &text, CDataValue &out, QString *error);

    static int depth(const CDataValue &value);

    // Visits a map's entries in stored order, duplicates each with its own value.
    template<typename F>
    static void forEachEntry(const CDataValue &map, F &&f)
    {
        if (map.m_type != VALUE_TYPE_MAP)
            return;
        for (const auto &e : map.m_v.map->entries)
            f(e->key, e->value);
    }

    static const int kMaxDepth = 256;
};

#endif // CDATAVALUEXML_H
