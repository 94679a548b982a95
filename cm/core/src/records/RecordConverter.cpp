#include "RecordConverter.h"

#include <algorithm>

namespace RecordCodec {

CDataValue Codec<QHash<QString, QString>>::write(const Hash &hash)
{
    // Sorted, so that one record always gives the same map and the same text.
    QStringList keys = hash.keys();
    std::sort(keys.begin(), keys.end());
    CDataValue map(VALUE_TYPE_MAP);
    for (const QString &key : keys)
        map.mapSet(key.toUtf8(), CDataValue(hash.value(key)), false);
    return map;
}

void Codec<QHash<QString, QString>>::read(const CDataValue &v, Hash &out)
{
    out.clear();
    if (!v.isObject())
        return;
    for (const QByteArray &key : v.mapGetKeys()) {
        const QString k = QString::fromUtf8(key);
        if (!out.contains(k))
            out.insert(k, v.mapGet(key).asQString());
    }
}

} // namespace RecordCodec
