#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>

// Collects the log lines written while it lives (from any thread), whether or not a log file is on.
// Each line is as written to the file, without its line end.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Lines holding the text.
    QStringList linesContaining(const QString &text) const;
    bool contains(const QString &text) const { return !linesContaining(text).isEmpty(); }
    void clear();

private:
    struct Shared
    {
        mutable std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Shared> m_shared;
    std::function<void(const QString &)> m_previous;
};

#endif // LOGCAPTURE_H
