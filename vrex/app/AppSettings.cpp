/*
 * Reads one setting from an INI file and keeps the built-in default when it is absent or
 * malformed.
 */
#include "AppSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QString AppSettings::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("vrex.conf"));
}

AppSettings AppSettings::load(const QString &path)
{
    AppSettings settings;
    const QSettings file(path, QSettings::IniFormat);
    if (!file.contains(QStringLiteral("spcCode")))
        return settings;
    // Characters outside Latin-1 become a substitute that is no digit, so they fail below. "12345"
    // fails by its length, "12a456" by its letter.
    const QByteArray value = file.value(QStringLiteral("spcCode")).toString().toLatin1();
    bool digits = value.size() == 6;
    for (char c : value)
        digits = digits && c >= '0' && c <= '9';
    if (digits)
        settings.spcCode = value;
    else
        qWarning("The setting spcCode in %s is not six digits; the default code is used.", qPrintable(path));
    return settings;
}
