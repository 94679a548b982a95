#ifndef SCOPEDLANGUAGE_H
#define SCOPEDLANGUAGE_H

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

// Makes the given texts the English language table for its lifetime (a hostile translation, say),
// then loads the shipped table again.
class ScopedLanguage
{
public:
    explicit ScopedLanguage(const QHash<QString, QString> &texts);
    ~ScopedLanguage();
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;

    // False when the table could not be written or loaded.
    bool isValid() const { return m_valid; }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

#endif // SCOPEDLANGUAGE_H
