#ifndef ORIENTATIONSKIN_H
#define ORIENTATIONSKIN_H

#include <CDataValue.h>
#include <QtCore/Qt>

// "Orientation" 1 or 2; any other value is ignored. True when the skin set one.
inline bool skinOrientation(const CDataValue &attributes, Qt::Orientation *orientation)
{
    bool set = false;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        if (key != "Orientation")
            continue;
        const int value = attributes.mapGet(key).asInt();
        if (value == Qt::Horizontal || value == Qt::Vertical) {
            *orientation = Qt::Orientation(value);
            set = true;
        }
    }
    return set;
}

#endif // ORIENTATIONSKIN_H
