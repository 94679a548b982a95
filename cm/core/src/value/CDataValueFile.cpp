#include "CDataValuePrivate.h"

// Interim: the file and text forms follow in the next change.
namespace {
thread_local QString t_lastError;
}

QString CDataValue::lastError() { return t_lastError; }
bool CDataValue::readFile(const QString &path)
{
    clear();
    if (!m_file) m_file = new FileState;
    m_file->path = path;
    t_lastError = QStringLiteral("file form not available yet");
    return false;
}
bool CDataValue::readFile(const char *path) { return readFile(QString::fromUtf8(path)); }
bool CDataValue::saveFile() { return false; }
bool CDataValue::saveFileAs(const QString &) { return false; }
bool CDataValue::saveTo(const QString &) { return false; }
QString CDataValue::filePath() const { return m_file ? m_file->path : QString(); }
QString CDataValue::parseToQString(int) const { return QString(); }
bool CDataValue::parseToDataValue(const QString &) { return false; }
