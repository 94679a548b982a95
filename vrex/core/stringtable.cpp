/*
 * Turns a blob of numbered lines into one map of messages and answers lookups by language and id.
 * A language's position in the code list times 100 is added to the message id, so message 15 of
 * language 2 is stored under 215. Methods that touch the maps take the lock, the Locked helpers
 * expect it to be held, and the free functions at the end forward to the single instance.
 */
#include "stringtable.h"

#include "stringtablefallback.h"

#include <QMutexLocker>
#include <QtEndian>
#include <limits>

StringTable &StringTable::instance()
{
    static StringTable table;
    return table;
}

void StringTable::clear()
{
    QMutexLocker lock(&m_mutex);
    m_currentLanguage.clear();
    m_messages.clear();
    m_languageCodes.clear();
    m_languageNames.clear();
}

bool StringTable::load(const uchar *blob, qint64 size, const QString &startLanguage)
{
    if (!blob)
        return false;
    // clear takes the mutex itself and QMutex is not recursive by default, so it must run before
    // the lock below. A null blob has returned by now and leaves the old table as it was.
    clear();
    QMutexLocker lock(&m_mutex);
    // A trailing odd byte is not a whole unit and is ignored.
    const qint64 units = size / 2;
    QString line;
    for (qint64 i = 0; i < units; ++i) {
        const char16_t unit = qFromLittleEndian<quint16>(blob + 2 * i);
        // A zero unit ends the table even when size says more follows.
        if (unit == 0)
            break;
        // A backslash followed by n becomes one line feed; the test of i + 1 keeps the look-ahead
        // inside the blob.
        if (unit == u'\\' && i + 1 < units && qFromLittleEndian<quint16>(blob + 2 * (i + 1)) == u'n') {
            line.append(QChar(u'\n'));
            ++i;
            continue;
        }
        if (unit == u'\r') {
            processLine(line, startLanguage);
            // The CR and the LF after it start the next line and read as white space in its id.
            line = QString(QChar(u'\r'));
            continue;
        }
        line.append(QChar(unit));
    }
    // Text after the last line end is not used.
    return true;
}

void StringTable::processLine(const QString &line, const QString &startLanguage)
{
    const int mark = line.indexOf(QLatin1String("###"));
    if (mark <= 0)
        return;
    bool ok = false;
    // An id that is not a number counts as 0, so its line selects the start language and is stored
    // as message 0.
    int id = line.left(mark).trimmed().toInt(&ok, 10);
    if (!ok)
        id = 0;
    const QString text = line.mid(mark + 3);

    // 100###en=YES makes en language 1. Without YES the entry is stored as Unable, so it still
    // counts and later languages keep their positions.
    if (id % 100 == 0) {
        const int n = id / 100;
        const int eq = text.indexOf(QLatin1Char('='));
        const QString code = eq < 0 ? text : text.left(eq);
        const bool on = (eq < 0 ? text : text.mid(eq + 1)).contains(QLatin1String("YES"), Qt::CaseInsensitive);
        if (n == 0)
            m_currentLanguage = startLanguage;
        else if (n >= 1 && n <= 15)
            m_languageCodes[n] = on ? code : QStringLiteral("Unable");
    }
    m_messages[id] = text;
    if (id % 100 == 72)
        m_languageNames[m_languageNames.size() + 1] = text;
}

qint64 StringTable::blockOffsetLocked(const QString &code) const
{
    // Blocks are found by position: every code entry equal to the language adds its block offset.
    qint64 offset = 0;
    // Only positions 1 to size() are visited, so language numbers must run from 1 without gaps.
    const int count = m_languageCodes.size();
    for (int i = 1; i <= count; ++i) {
        if (m_languageCodes.value(i) == code)
            offset += 100 * qint64(i);
    }
    return offset;
}

bool StringTable::lookupLocked(const QString &code, int id, QString *text) const
{
    const qint64 key = qint64(id) + blockOffsetLocked(code);
    // Summed in 64 bits, so an id near the int maximum fails here instead of wrapping round to
    // another key.
    if (key > std::numeric_limits<int>::max())
        return false;
    const auto it = m_messages.constFind(int(key));
    if (it == m_messages.constEnd())
        return false;
    if (text)
        *text = it.value();
    return true;
}

// Has no built-in fallback, unlike messageText. On false *text is unchanged; a null text only asks
// whether the message exists.
bool StringTable::lookupMessage(const QString &code, int id, QString *text) const
{
    QMutexLocker lock(&m_mutex);
    return lookupLocked(code, id, text);
}

QString StringTable::messageText(int id) const
{
    QMutexLocker lock(&m_mutex);
    // Without a block of the current language (no table could be read, or it lacks the language)
    // the program speaks its own English; a block's missing message stays visibly missing.
    if (blockOffsetLocked(m_currentLanguage) == 0) {
        const QString builtIn = builtInMessageText(id);
        if (!builtIn.isNull())
            return builtIn;
    }
    QString text;
    if (!lookupLocked(m_currentLanguage, id, &text) || text.isEmpty())
        return QStringLiteral("%1: Message not defined").arg(id);
    return text;
}

void StringTable::setCurrentLanguage(const QString &code)
{
    QMutexLocker lock(&m_mutex);
    m_currentLanguage = code;
}

QString StringTable::currentLanguage() const
{
    QMutexLocker lock(&m_mutex);
    return m_currentLanguage;
}

QMap<int, QString> StringTable::languageCodes() const
{
    QMutexLocker lock(&m_mutex);
    return m_languageCodes;
}

QMap<int, QString> StringTable::languageNames() const
{
    QMutexLocker lock(&m_mutex);
    return m_languageNames;
}

bool loadStringTable(const uchar *blob, qint64 size, const QString &startLanguage)
{
    return StringTable::instance().load(blob, size, startLanguage);
}

QString messageText(int id)
{
    return StringTable::instance().messageText(id);
}

bool lookupMessage(const QString &code, int id, QString *text)
{
    return StringTable::instance().lookupMessage(code, id, text);
}

void setCurrentLanguage(const QString &code)
{
    StringTable::instance().setCurrentLanguage(code);
}

QMap<int, QString> languageCodes()
{
    return StringTable::instance().languageCodes();
}

QMap<int, QString> languageNames()
{
    return StringTable::instance().languageNames();
}
