#ifndef COUNTERDELTA_H
#define COUNTERDELTA_H

#include <QtCore/QtGlobal>

// Bytes moved since the previous reading of a traffic counter. A reading below the previous one
// means the counter started again (a new link, an interface that came back), so all of it is new.
inline quint64 counterDelta(quint64 reading, quint64 previous)
{
    return reading < previous ? reading : reading - previous;
}

#endif // COUNTERDELTA_H
