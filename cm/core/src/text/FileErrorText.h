#ifndef FILEERRORTEXT_H
#define FILEERRORTEXT_H

#include <QtCore/QFileDevice>
#include <QtCore/QString>

#include <cstring>

// Why a file operation failed: Qt's words, or the system's for the errno when Qt has none (a
// failed flush of a buffered write says only "Unknown error").
inline QString systemError(const QFileDevice &file, int error)
{
    const QString qt = file.errorString();
    if (error != 0 && (qt.isEmpty() || qt == QLatin1String("Unknown error")))
        return QString::fromLocal8Bit(strerror(error));
    return qt;
}

#endif // FILEERRORTEXT_H
