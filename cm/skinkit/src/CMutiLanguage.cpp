/*
 * Looks up interface texts by ID and reads and writes UTF-16LE text files. Language files fill one
 * table keyed by language code, and selectLanguage then picks the entry that getText reads;
 * loading alone selects nothing. A lookup through CCoreBase asks the operator's replacements first
 * and the selected language second, except that the application name is first sought in the
 * project information. An ID without a translation comes back as its own text, so a gap shows up
 * as the bare ID.
 */
#include "CMutiLanguage.h"
#include "CCoreBase.h"
#include "skinkitlog.h"

#include <CPersoManager.h>

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTextCodec>
#include <QtCore/QTextStream>

CMutiLanguage::CMutiLanguage() = default;

CMutiLanguage::CMutiLanguage(const char *file)
{
    loadLanguageFile(file, true);
}

CMutiLanguage::~CMutiLanguage() = default;

bool CMutiLanguage::loadLanguageFile(const char *file, bool replace)
{
    const QString path = QString::fromUtf8(file);
    if (replace) {
        const bool ok = m_dvAllLanguages.readFile(path);
        if (!ok)
            qCWarning(lcSkinKit) << "cannot read language file" << path << CDataValue::lastError();
        return ok;
    }
    // Reads into a separate value first, so a file that cannot be read leaves the languages
    // already loaded as they were.
    CDataValue loaded;
    if (!loaded.readFile(path)) {
        qCWarning(lcSkinKit) << "cannot read language file" << path << CDataValue::lastError();
        return false;
    }
    const QVector<QByteArray> codes = loaded.mapGetKeys();
    for (const QByteArray &code : codes)
        m_dvAllLanguages.mapSet(code, loaded.mapGet(code), true);
    return true;
}

bool CMutiLanguage::selectLanguage(const char *code)
{
    if (m_dvAllLanguages.isNull())
        return false;
    const CDataValue &all = m_dvAllLanguages;
    m_dvCurrentLanguage = all.mapGet(code);
    // When this is false the current language is null, and getText answers with the ID itself
    // until another language is selected.
    return !m_dvCurrentLanguage.isNull();
}

QString CMutiLanguage::getText(const char *id) const
{
    const QString fallback = QString::fromUtf8(id);
    if (m_dvCurrentLanguage.isNull())
        return fallback;
    const CDataValue &value = m_dvCurrentLanguage.mapGet(id);
    if (value.isNull())
        return fallback;
    const QString text = value.asQString();
    // Null and empty differ here: an empty translation is returned as empty, and only a null one
    // falls back to the ID.
    return text.isNull() ? fallback : text;
}

namespace {

// The operator's "LanguageMap" as ID to text, the first entry of an ID winning. A configuration
// section never changes and a re-read gives a new section object, so the table built for the
// current section answers as a fresh read of the list would.
const QHash<QString, QString> &operatorReplacements()
{
    // Both statics are refilled without a lock, so lookups have to stay on one thread.
    static const CPersoManager *builtFor = nullptr;
    static QHash<QString, QString> texts;
    const CPersoManager *section = CPersoManager::systemInstance();
    // As long as there is no section both pointers are null, and the empty table is returned.
    if (section == builtFor)
        return texts;
    builtFor = section;
    texts.clear();
    const CDataValue list = section ? section->getConfigData(QStringLiteral("LanguageMap")) : CDataValue();
    if (!list.isArray())
        return texts;
    const unsigned int count = list.arrayCount();
    for (unsigned int i = 0; i < count; ++i) {
        const CDataValue &item = list.arrayGet(i);
        if (!item.isObject())
            continue;
        const CDataValue &itemId = item.mapGet("ID");
        const CDataValue &text = item.mapGet("Text");
        // An ID that is not a string is filed under a null key. A Text that is not a string
        // becomes a null text, which still takes precedence over the translation.
        const QString key = itemId.isString() ? itemId.asQString() : QString();
        if (!texts.contains(key))
            texts.insert(key, text.isString() ? text.asQString() : QString());
    }
    return texts;
}

} // namespace

bool CCoreBase::loadLanguageFile(QString file, bool replace)
{
    return m_mlLanguage.loadLanguageFile(file.toUtf8().constData(), replace);
}

bool CCoreBase::selectLanguage(QString code)
{
    return m_mlLanguage.selectLanguage(code.toUtf8().constData());
}

QString CCoreBase::getLanguageString(QString id)
{
    if (id == QLatin1String("IDS_APP_NAME")) {
        const CDataValue project = CPersoManager::getCurrentProjectInfo();
        const CDataValue &name = project.mapGet("App Name");
        if (project.isObject() && name.isString())
            return name.asQString();
    }
    const QHash<QString, QString> &replacements = operatorReplacements();
    const auto found = replacements.constFind(id);
    // A replacement counts as found even when its text is empty, so an operator can blank out a
    // text.
    if (found != replacements.constEnd())
        return found.value();
    return m_mlLanguage.getText(id.toUtf8().constData());
}

QString localizedString(QString id)
{
    return CCoreBase::getLanguageString(id);
}

QString localizedCount(const QString &oneId, const QString &manyId, qint64 count)
{
    // Getting the ID back means the singular has no translation, and the plural text then serves
    // for 1 as well. The count only chooses the text; it is not inserted into it.
    if (count == 1) {
        const QString one = localizedString(oneId);
        if (one != oneId)
            return one;
    }
    return localizedString(manyId);
}

QString readFileWithUTF16LE(QString path)
{
    QFile file(path);
    // A file that cannot be opened gives a null string, without a log entry.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QTextStream stream(&file);
    // Always little-endian: a byte-order mark must not switch the stream to another codec.
    stream.setAutoDetectUnicode(false);
    stream.setCodec("UTF-16LE");
    QString text = stream.readAll();
    // With detection off the byte-order mark arrives as an ordinary first character, so it is
    // removed here.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

bool writeFileWithUTF16LE(QString path, QString text)
{
    // Encoded by hand: a UTF-16 codec may add its own byte-order mark, and there must be exactly one.
    QTextCodec *codec = QTextCodec::codecForName("UTF-16LE");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    // These bytes are U+FEFF in little-endian order, the mark that readFileWithUTF16LE removes
    // again. The text "A" is written as FF FE 41 00.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += codec->fromUnicode(text.constData(), text.size(), &state);

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcSkinKit) << "cannot write" << path << file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcSkinKit) << "cannot write" << path << file.errorString();
        return false;
    }
    return true;
}
