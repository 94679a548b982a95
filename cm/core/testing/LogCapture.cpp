/*
 * Installs a log sink that appends each line to a mutex-guarded list, and puts the former sink
 * back on destruction.
 */
#include "LogCapture.h"

#include "CLogFile.h"

LogCapture::LogCapture()
    : m_shared(std::make_shared<Shared>())
{
    // The sink holds its own share of the list, so a call that outlasts this object still finds a
    // valid mutex.
    std::shared_ptr<Shared> shared = m_shared;
    m_previous = CLogFile::setSink([shared](const QString &line) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    CLogFile::setSink(m_previous);
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->lines;
}

QStringList LogCapture::linesContaining(const QString &text) const
{
    return lines().filter(text);
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->lines.clear();
}
