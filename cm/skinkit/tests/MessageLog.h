/*
 * Redirects Qt's messages to a list for the lifetime of one object, so that a test can check what
 * was logged.
 */
#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

// Collects Qt's messages while alive. The offscreen platform's own warnings are left out.
class MessageLog
{
public:
    MessageLog() { previous = qInstallMessageHandler(&MessageLog::handler); active() = this; }
    ~MessageLog()
    {
        qInstallMessageHandler(previous);
        // Cleared, not set back to an earlier log, so only one MessageLog should live at a time.
        active() = nullptr;
    }
    QStringList matching(const QString &part) const { return messages.filter(part); }
    QStringList messages;

private:
    // Qt takes a plain function as handler, so the static handler() finds its object through this
    // pointer.
    static MessageLog *&active()
    {
        static MessageLog *log = nullptr;
        return log;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (text.contains(QLatin1String("propagateSizeHints"))
            || text.contains(QLatin1String("XDG_RUNTIME_DIR")))
            return;
        if (active())
            active()->messages.append(text);
    }
    QtMessageHandler previous;
};

#endif // MESSAGELOG_H
