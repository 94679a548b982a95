#include "KVNFileHandler.h"
#include "FileErrorText.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <cerrno>

namespace {
const char kBom[] = "\xEF\xBB\xBF";
}

KVNFileHandler::KVNFileHandler(QObject *parent)
    : QObject(parent)
{
}

// An uncommitted QSaveFile removes its temporary file when destroyed.
KVNFileHandler::~KVNFileHandler() = default;

bool KVNFileHandler::open(const QString &path, bool withBom)
{
    m_file.reset();
    m_path = path;
    m_withBom = withBom;
    return start();
}

bool KVNFileHandler::start()
{
    m_failed = false;
    m_error.clear();
    auto file = std::make_unique<QSaveFile>(m_path);
    errno = 0;
    if (m_path.isEmpty() || !file->open(QIODevice::WriteOnly)) {
        m_error = m_path.isEmpty() ? QStringLiteral("no file name") : systemError(*file, errno);
        return false;
    }
    // A new file holds the user's messages: owner-only, as the user data is. A file replaced
    // keeps the mode its owner gave it.
    if (!QFileInfo::exists(m_path))
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (m_withBom && file->write(kBom, 3) != 3) {
        m_error = systemError(*file, errno);
        return false;
    }
    m_file = std::move(file);
    return true;
}

bool KVNFileHandler::writeLine(const QString &text)
{
    if (!m_file)
        return false;
    const QByteArray line = text.toUtf8() + "\r\n";
    errno = 0;
    if (m_file->write(line) != line.size()) {
        // Once a write is lost the file is never committed: it would be silently incomplete.
        m_failed = true;
        m_error = systemError(*m_file, errno);
        return false;
    }
    return true;
}

bool KVNFileHandler::reset()
{
    if (!m_file)
        return false;
    // A fresh temporary file; the discarded one is removed with its QSaveFile.
    m_file.reset();
    return start();
}

bool KVNFileHandler::close()
{
    if (!m_file)
        return false;
    std::unique_ptr<QSaveFile> file = std::move(m_file);
    // Lines wait in the device's buffer; a write that fails there (a full disk, a size limit) is
    // seen only by this flush, and commit() would not notice it.
    errno = 0;
    if (!m_failed && !file->flush()) {
        m_failed = true;
        m_error = systemError(*file, errno);
    }
    if (m_failed) {
        file->cancelWriting();
        file->commit();
        return false;
    }
    errno = 0;
    if (file->commit())
        return true;
    m_error = systemError(*file, errno);
    return false;
}

bool KVNFileHandler::isOpen() const
{
    return m_file != nullptr;
}
