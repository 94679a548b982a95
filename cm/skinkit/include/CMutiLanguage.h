#ifndef CMUTILANGUAGE_H
#define CMUTILANGUAGE_H

#include "skinkit_global.h"

#include <CDataValue.h>
#include <QtCore/QString>

// The language table: every language of the loaded files, and a copy of the selected one.
class SKINKIT_EXPORT CMutiLanguage
{
public:
    CMutiLanguage();
    explicit CMutiLanguage(const char *file);
    virtual ~CMutiLanguage();

    // replace: the file's tree takes the place of everything loaded; otherwise each language of the
    // file replaces the whole language of that code. The selection stays until the next select.
    bool loadLanguageFile(const char *file, bool replace);
    // An unknown code clears the selection; with nothing loaded the selection stays as it was.
    bool selectLanguage(const char *code);
    // The text of the selected language, or the ID itself.
    QString getText(const char *id) const;

private:
    CDataValue m_dvAllLanguages;
    CDataValue m_dvCurrentLanguage;
};

// The text for an ID with the operator's overrides (CCoreBase::getLanguageString).
SKINKIT_EXPORT QString localizedString(QString id);
// The text of a count: oneId's for a count of one when the language has it, manyId's otherwise.
SKINKIT_EXPORT QString localizedCount(const QString &oneId, const QString &manyId, qint64 count);

// UTF-16LE text files: a leading byte-order mark is not part of the text.
SKINKIT_EXPORT QString readFileWithUTF16LE(QString path);
// Writes FF FE and the text; the old file is replaced whole or kept. False when nothing was written.
SKINKIT_EXPORT bool writeFileWithUTF16LE(QString path, QString text);

#endif // CMUTILANGUAGE_H
