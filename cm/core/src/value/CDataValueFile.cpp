#include "CDataValue.h"

#include "CDataValuePrivate.h"
#include "CDataValueXml.h"
#include "CLogFile.h"
#include "CResetRegistry.h"
#include "../text/FileErrorText.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

const qint64 kMaxFileSize = qint64(256) * 1024 * 1024;
const int kMaxTextSize = 64 * 1024 * 1024;

thread_local QString t_lastError;

// What this process kept aside, by the absolute path of the store file, until its store takes it.
struct KeptAside
{
    QMutex mutex;
    QHash<QString, QStringList> files;
};

KeptAside &keptAside()
{
    static KeptAside kept;
    return kept;
}

const bool g_resetRegistered = (CResetRegistry::add([] {
    QMutexLocker lock(&keptAside().mutex);
    keptAside().files.clear();
}), true);

// Qt reports a short write as "Unknown error"; the system's own reason is then in errno.
bool failWith(const QString &error)
{
    t_lastError = error;
    return false;
}

QString absolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
};

bool sameFile(const FileIdentity &a, const struct stat &st)
{
    return a.inode != 0 && a.device == st.st_dev && a.inode == st.st_ino;
}

// identity, when given, names the regular file found at path, read or not.
bool readTree(const QString &path, CDataValue &out, FileIdentity *identity = nullptr)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return failWith(QStringLiteral("%1: not a file").arg(path));
    struct stat st {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (identity && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            *identity = { st.st_dev, st.st_ino };
        return failWith(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    if (identity && ::fstat(file.handle(), &st) == 0)
        *identity = { st.st_dev, st.st_ino };
    if (file.size() > kMaxFileSize)
        return failWith(QStringLiteral("%1: larger than 256 MiB").arg(path));
    const QByteArray data = file.read(kMaxFileSize + 1);
    if (data.size() > kMaxFileSize)
        return failWith(QStringLiteral("%1: larger than 256 MiB").arg(path));
    QString error;
    if (!CDataValueXml::readDocument(data, out, &error))
        return failWith(QStringLiteral("%1: %2").arg(path, error));
    return true;
}

// A file in our way that we cannot read, or that is not of the shape its reader expects, is kept
// under another name rather than overwritten. A reader gives the file it read: every process reads
// the same stores, and another one may have moved that file aside first and written a good one in
// its place, which must stay.
bool moveAside(const QString &path, const char *why = "unreadable", const FileIdentity *read = nullptr)
{
    const QString aside = path + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (read) {
        // Through a link as the read went; the rename still moves the link itself, as without one.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !sameFile(*read, st)) {
            CLogFile("CDataValue", __FUNCTION__) << why << " file " << path
                                                 << " is no longer the one read; left where it is";
            return failWith(QStringLiteral("%1: %2 and no longer the file read").arg(path, QLatin1String(why)));
        }
    }
    if (!QFile::rename(path, aside)) {
        CLogFile("CDataValue", __FUNCTION__) << "cannot move " << why << " file " << path << " to "
                                             << aside << "; not saving";
        return failWith(QStringLiteral("%1: %2 and cannot be moved to %3").arg(path, QLatin1String(why), aside));
    }
    CLogFile("CDataValue", __FUNCTION__) << why << " file " << path << " moved to " << aside;
    QMutexLocker lock(&keptAside().mutex);
    keptAside().files[absolutePath(path)].append(aside);
    return true;
}

} // namespace

QString CDataValue::lastError()
{
    return t_lastError;
}

QString CDataValue::lastErrorReason()
{
    // The system's error texts as Qt gives them (strerror); a size limit reads as a full disk.
    static const struct { const char *error; const char *reason; } kReasons[] = {
        {"No space left on device", "the disk is full"},
        {"Disk quota exceeded", "the disk is full"},
        {"File too large", "the disk is full"},
        {"Permission denied", "no permission to write the file"},
        {"Operation not permitted", "no permission to write the file"},
        {"Read-only file system", "the file system is read-only"},
    };
    for (const auto &r : kReasons) {
        if (t_lastError.contains(QLatin1String(r.error), Qt::CaseInsensitive))
            return QLatin1String(r.reason);
    }
    return QStringLiteral("the file could not be written");
}

QStringList CDataValue::keptAsideFiles(const QString &path)
{
    const QFileInfo info(path);
    QStringList out;
    for (const QString &name : info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files))
        out << info.dir().filePath(name);
    return out;
}

QStringList CDataValue::takeKeptAside(const QString &path)
{
    QMutexLocker lock(&keptAside().mutex);
    return keptAside().files.take(absolutePath(path));
}

bool CDataValue::readFile(const QString &path)
{
    if (!m_file)
        m_file = new FileState;
    m_file->path = path;
    m_file->knownFile.clear();
    FileIdentity identity;
    CDataValue tree;
    const bool read = readTree(path, tree, &identity);
    m_file->readDevice = identity.device;
    m_file->readInode = identity.inode;
    if (!read) {
        clear();
        // Nothing there yet (a first start) is no failure: the caller knows what an empty value means.
        if (QFileInfo::exists(path))
            CLogFile("CDataValue", __FUNCTION__) << "not read: " << t_lastError;
        return false;
    }
    clear();
    takeFrom(tree);
    m_file->knownFile = absolutePath(path);
    return true;
}

bool CDataValue::readFile(const char *path)
{
    return readFile(QString::fromUtf8(path));
}

bool CDataValue::readFileOfShape(const QString &path, ShapeCheck fits)
{
    if (!readFile(path))
        return false;
    return keepIfOfShape(path, fits);
}

bool CDataValue::readFileOfShapeOrSetAside(const QString &path, ShapeCheck fits)
{
    if (readFile(path))
        return keepIfOfShape(path, fits);
    // Nothing there (a first start) or no regular file: nothing to keep aside.
    if (m_file->readInode == 0)
        return false;
    const QString why = t_lastError;
    const FileIdentity read { m_file->readDevice, m_file->readInode };
    if (moveAside(path, "unreadable", &read))
        failWith(QStringLiteral("%1; moved aside").arg(why));
    return false;
}

bool CDataValue::keepIfOfShape(const QString &path, ShapeCheck fits)
{
    if (!fits || fits(*this))
        return true;
    clear();
    m_file->knownFile.clear();
    // Should the move fail, the file stays unknown to this value; a save then probes it again, and
    // the folder that refused the rename refuses the new file too.
    const FileIdentity read { m_file->readDevice, m_file->readInode };
    if (moveAside(path, "wrong-shape", &read))
        failWith(QStringLiteral("%1: not of the expected shape; moved aside").arg(path));
    return false;
}

bool CDataValue::isMapShape(const CDataValue &value)
{
    return value.isObject();
}

bool CDataValue::isRecordListShape(const CDataValue &value)
{
    if (!value.isArray())
        return false;
    for (unsigned int i = 0; i < value.arrayCount(); ++i) {
        if (!value.arrayGet(i).isObject())
            return false;
    }
    return true;
}

bool CDataValue::saveFile()
{
    if (!m_file || m_file->path.isEmpty())
        return failWith(QStringLiteral("no file bound to this value"));
    return saveTo(m_file->path);
}

bool CDataValue::saveFileAs(const QString &path)
{
    if (path.isEmpty())
        return failWith(QStringLiteral("empty file name"));
    if (!saveTo(path))
        return false;
    m_file->path = path;
    return true;
}

bool CDataValue::saveTo(const QString &path)
{
    if (writeTo(path))
        return true;
    CLogFile("CDataValue", "saveFile") << "not saved: " << t_lastError;
    return false;
}

bool CDataValue::writeTo(const QString &path)
{
    if (CDataValueXml::depth(*this) > CDataValueXml::kMaxDepth)
        return failWith(QStringLiteral("%1: tree deeper than %2 levels").arg(path).arg(CDataValueXml::kMaxDepth));
    const QString absolute = absolutePath(path);
    const QFileInfo existing(path);
    if (existing.isDir())
        return failWith(QStringLiteral("%1: is a folder").arg(path));
    const bool exists = existing.exists() || existing.isSymLink();
    if (exists && (!m_file || m_file->knownFile != absolute)) {
        CDataValue probe;
        if (!readTree(path, probe) && !moveAside(path))
            return false;
    }

    const QByteArray data = CDataValueXml::writeDocument(*this);
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return failWith(QStringLiteral("%1: %2").arg(path, systemError(file, errno)));
    if (!QFileInfo::exists(path))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QSaveFile's commit keeps a file cut short by a full disk or a size limit; only the flush
    // tells, so a failed flush or a short file abandons the write and leaves the old file.
    if (file.write(data) != data.size() || !file.flush() || file.size() != data.size() || !file.commit())
        return failWith(QStringLiteral("%1: %2").arg(path, systemError(file, errno)));
    if (!m_file)
        m_file = new FileState;
    m_file->knownFile = absolute;
    return true;
}

QString CDataValue::filePath() const
{
    return m_file ? m_file->path : QString();
}

QString CDataValue::parseToQString(int style) const
{
    return CDataValueXml::writeElement(*this, style == 1 ? CDataValueXml::Indented : CDataValueXml::Compact);
}

bool CDataValue::parseToDataValue(const QString &text)
{
    if (text.size() > kMaxTextSize) {
        CLogFile("CDataValue", __FUNCTION__) << "text refused: larger than 64 MiB";
        return failWith(QStringLiteral("text larger than 64 MiB"));
    }
    CDataValue tree;
    QString error;
    if (!CDataValueXml::readText(text, tree, &error)) {
        // The reason names elements and positions only, never the text itself.
        CLogFile("CDataValue", __FUNCTION__) << "text refused: " << error;
        return failWith(error);
    }
    clear();
    takeFrom(tree);
    return true;
}
