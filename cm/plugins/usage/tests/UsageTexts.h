#ifndef USAGETEXTS_H
#define USAGETEXTS_H

#include <CCoreBase.h>
#include <CDataValue.h>

#include <QtCore/QPair>
#include <QtCore/QString>

#include <initializer_list>

// Loads an English language file of the given texts from folder and selects it; false on failure.
inline bool useEnglishTexts(const QString &folder, std::initializer_list<QPair<const char *, const char *>> texts)
{
    CDataValue en(VALUE_TYPE_MAP);
    for (const auto &text : texts)
        en.mapSet(text.first, CDataValue(text.second));
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("en", en);
    const QString path = folder + QStringLiteral("/Language-usage-test.xml");
    return root.saveFileAs(path) && CCoreBase::loadLanguageFile(path, true)
        && CCoreBase::selectLanguage(QStringLiteral("en"));
}

#endif // USAGETEXTS_H
