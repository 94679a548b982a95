#ifndef CONTROLLOOKUP_H
#define CONTROLLOOKUP_H

#include <CCreateObject.h>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

// A control of the process-wide table by identifier, as the class asked for; null when it is
// missing or of another class.
namespace UsagePanel {

template <class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

} // namespace UsagePanel

#endif // CONTROLLOOKUP_H
