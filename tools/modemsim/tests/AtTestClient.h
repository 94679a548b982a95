#ifndef ATTESTCLIENT_H
#define ATTESTCLIENT_H

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// A bare AT client on the slave side of the simulator's pseudo-terminal, for tests.
class AtTestClient
{
public:
    ~AtTestClient() { close(); }

    bool open(const QString &path)
    {
        close();
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios tio;
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        ::tcflush(m_fd, TCIFLUSH);
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_buffer.clear();
    }

    void write(const QByteArray &bytes) { [[maybe_unused]] ssize_t n = ::write(m_fd, bytes.constData(), size_t(bytes.size())); }

    // Reads until the text holds a final result (or "> " when prompt is set) or the time is up.
    // Returns what was read; hangUp tells whether the port went away.
    QByteArray readUntilFinal(int timeoutMs = 3000, bool prompt = false)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // What follows the final result (an unsolicited line) stays for the next read.
            const int end = finalEnd(m_buffer, prompt);
            if (end > 0) {
                const QByteArray out = m_buffer.left(end);
                m_buffer.remove(0, end);
                return out;
            }
            if (!readSome(int(timeoutMs - t.elapsed())))
                break;
        }
        const QByteArray out = m_buffer;
        m_buffer.clear();
        return out;
    }

    // Reads whatever comes in the given time.
    QByteArray readFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && readSome(int(ms - t.elapsed()))) {
        }
        const QByteArray out = m_buffer;
        m_buffer.clear();
        return out;
    }

    // Waits until a line containing text arrives.
    bool waitFor(const QByteArray &text, int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!m_buffer.contains(text) && t.elapsed() < timeoutMs) {
            if (!readSome(int(timeoutMs - t.elapsed())))
                break;
        }
        const bool found = m_buffer.contains(text);
        if (found) {
            m_buffer.remove(0, m_buffer.indexOf(text) + text.size());
            // The rest of that line goes too, so the next answer starts clean.
            if (!text.endsWith("\r\n")) {
                while (!m_buffer.contains("\r\n") && t.elapsed() < timeoutMs && readSome(100)) {
                }
                const int end = m_buffer.indexOf("\r\n");
                if (end >= 0)
                    m_buffer.remove(0, end + 2);
            }
        }
        return found;
    }

    QByteArray command(const QByteArray &cmd, int timeoutMs = 3000)
    {
        write(cmd + '\r');
        return readUntilFinal(timeoutMs);
    }

    bool hangUp() const { return m_hangUp; }

private:
    // Where the first final result (or the prompt) ends; 0 when none has come yet.
    static int finalEnd(const QByteArray &b, bool prompt)
    {
        if (prompt && b.endsWith("> "))
            return b.size();
        static const char *finals[] = {"\r\nOK\r\n", "\r\nERROR\r\n", "\r\n+CME ERROR:", "\r\n+CMS ERROR:",
                                       "\r\nNO CARRIER\r\n", "\r\nABORTED\r\n"};
        int best = 0;
        for (const char *f : finals) {
            const int at = b.indexOf(f);
            const int lineEnd = at >= 0 ? b.indexOf("\r\n", at + 2) : -1;
            if (lineEnd >= 0 && (best == 0 || lineEnd + 2 < best))
                best = lineEnd + 2;
        }
        return best;
    }

    bool readSome(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, qMax(1, timeoutMs)) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR)) {
            m_hangUp = true;
            return false;
        }
        char buf[65536];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN)
                return true;
            m_hangUp = true;
            return false;
        }
        m_buffer.append(buf, int(n));
        return true;
    }

    int m_fd = -1;
    QByteArray m_buffer;
    bool m_hangUp = false;
};

#endif // ATTESTCLIENT_H
