/*
 * Replaces the loaded language table by one built from the given texts and written through a
 * temporary file, and loads the data folder's table again on destruction.
 */
#include "ScopedLanguage.h"

#include <CCoreBase.h>
#include <CDataValue.h>
#include <CMainAppGlobal.h>

ScopedLanguage::ScopedLanguage(const QHash<QString, QString> &texts)
{
    CDataValue english(VALUE_TYPE_MAP);
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        english.mapSet(it.key(), CDataValue(it.value()));
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("en", english);
    const QString file = m_dir.filePath(QStringLiteral("Language.xml"));
    // Saved, loaded, then selected: the first failure skips the rest and leaves isValid() false.
    m_valid = m_dir.isValid() && root.saveFileAs(file) && CCoreBase::loadLanguageFile(file, false)
              && CCoreBase::selectLanguage(QStringLiteral("en"));
}

ScopedLanguage::~ScopedLanguage()
{
    // English is selected afterwards, whatever language was current before.
    CCoreBase::loadLanguageFile(CMainAppGlobal::getDataPath() + QStringLiteral("/Language.xml"), false);
    CCoreBase::selectLanguage(QStringLiteral("en"));
}
