#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

// The process-wide table of numbered messages in up to fifteen languages, read from the
// package's UTF-16LE blob; where it has no block of the current language, messageText gives the
// program's own English texts. The worker reads texts while the GUI thread may switch the
// language, so every access goes through one lock.
class StringTable
{
public:
    static StringTable &instance();

    bool load(const uchar *blob, qint64 size, const QString &startLanguage);
    void clear();

    QString messageText(int id) const;
    bool lookupMessage(const QString &code, int id, QString *text) const;
    void setCurrentLanguage(const QString &code);
    QString currentLanguage() const;
    QMap<int, QString> languageCodes() const;
    QMap<int, QString> languageNames() const;

private:
    StringTable() = default;
    void processLine(const QString &line, const QString &startLanguage);
    qint64 blockOffsetLocked(const QString &code) const;
    bool lookupLocked(const QString &code, int id, QString *text) const;

    mutable QMutex m_mutex;
    QString m_currentLanguage;
    QMap<int, QString> m_messages;
    QMap<int, QString> m_languageCodes;
    QMap<int, QString> m_languageNames;
};

bool loadStringTable(const uchar *blob, qint64 size, const QString &startLanguage);
QString messageText(int id);
bool lookupMessage(const QString &code, int id, QString *text);
void setCurrentLanguage(const QString &code);
QMap<int, QString> languageCodes();
QMap<int, QString> languageNames();
