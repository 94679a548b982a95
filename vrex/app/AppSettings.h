#ifndef VREX_APPSETTINGS_H
#define VREX_APPSETTINGS_H

#include <QByteArray>
#include <QString>

// The user's settings file "vrex.conf" in the application's configuration folder.
struct AppSettings
{
    static constexpr const char *DefaultSpcCode = "482915";

    QByteArray spcCode = DefaultSpcCode;

    // A value that is not six ASCII digits gives the default and a warning that leaves the value out.
    static AppSettings load(const QString &path = defaultPath());
    static QString defaultPath();
};

#endif
