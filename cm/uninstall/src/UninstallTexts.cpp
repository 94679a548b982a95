/*
 * The locale's language picks a row and the id picks one of its texts, decoded from UTF-8.
 */
#include "UninstallTexts.h"

namespace {

struct Row
{
    QLocale::Language language;
    const char *button;
    const char *success;
    const char *failed;
};

// English must stay first, because text() falls back to row 0. A hex escape swallows every hex
// digit after it, so a letter from a to f right behind one is escaped too, like the \x65 in the
// French text.
const Row kTable[] = {
    { QLocale::English, "Uninstall", "%1 has been removed from this computer.",
      "The removal did not complete. Please try again." },
    { QLocale::German, "Deinstallieren", "%1 wurde von diesem Computer entfernt.",
      "Die Entfernung wurde nicht abgeschlossen. Bitte versuchen Sie es erneut." },
    { QLocale::French, "D\xc3\xa9sinstaller", "%1 a \xc3\xa9t\xc3\xa9 supprim\xc3\xa9 de cet ordinateur.",
      "La suppression n'a pas abouti. Veuillez r\xc3\xa9\x65ssayer." },
    { QLocale::Spanish, "Desinstalar", "%1 se ha eliminado de este equipo.",
      "La eliminaci\xc3\xb3n no se ha completado. Vuelva a intentarlo." },
    { QLocale::Portuguese, "Desinstalar", "%1 foi removido deste computador.",
      "A remo\xc3\xa7\xc3\xa3o n\xc3\xa3o foi conclu\xc3\xad\x64\x61. Tente novamente." },
};

} // namespace

QString UninstallTexts::text(const QString &id, const QLocale &locale)
{
    const Row *row = &kTable[0];
    for (const Row &r : kTable) {
        // Only the language counts, not the country: en_GB finds English, and fi_FI matches
        // nothing and keeps row 0.
        if (r.language == locale.language())
            row = &r;
    }
    if (id == QLatin1String("IDS_UNINSTALL_BUTTON"))
        return QString::fromUtf8(row->button);
    if (id == QLatin1String("IDS_UNINSTALL_SUCCUESS"))
        return QString::fromUtf8(row->success);
    if (id == QLatin1String("IDS_UNINSTALL_FAILD"))
        return QString::fromUtf8(row->failed);
    return QString();
}
