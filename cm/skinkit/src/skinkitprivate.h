#ifndef SKINKITPRIVATE_H
#define SKINKITPRIVATE_H

#include <QtCore/QString>
#include <QtGui/QColor>

// Colour of a panel background: the first six digits only, always opaque.
QColor skinOpaqueColor(const QString &text);

#endif // SKINKITPRIVATE_H
