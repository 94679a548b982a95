#ifndef UNINSTALLTEXTS_H
#define UNINSTALLTEXTS_H

#include <QtCore/QLocale>
#include <QtCore/QString>

// The uninstaller's own small translation table: "IDS_UNINSTALL_BUTTON", "IDS_UNINSTALL_SUCCUESS"
// (with %1 for the application's name) and "IDS_UNINSTALL_FAILD", by the locale's language, English
// when the language has no entry. An unknown id gives an empty text.
class UninstallTexts
{
public:
    static QString text(const QString &id, const QLocale &locale = QLocale::system());
};

#endif // UNINSTALLTEXTS_H
