/*
 * Offers a pseudo-terminal whose far end behaves like a serial device. A thread started by the
 * constructor reads the master side, cuts the input into command lines or PDUs, passes them to the
 * handler and writes back what it returns. Other threads may call send, unplug and commands, with
 * m_mutex guarding the master descriptor and the command list. The destructor stops and joins the
 * thread before it closes any descriptor.
 */
#include "PtyPeer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(Handler handler)
    : m_handler(std::move(handler))
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On failure no thread is started and the slave path stays empty.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return;
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    termios tio;
    // Raw mode keeps the terminal from translating CR or echoing input itself; echo is left to
    // loop.
    if (::tcgetattr(m_master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Without the pipe a stop is still noticed, as poll skips negative descriptors and times out
    // after 100 ms.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { loop(); });
}

PtyPeer::~PtyPeer()
{
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    unplug();
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

void PtyPeer::send(const QByteArray &bytes)
{
    // Held for the whole text, so replies from two threads cannot mix and unplug cannot close the
    // descriptor during a write.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The far end may stop reading while a long reply is on its way (a test ends on a loaded
    // machine): wait for room, but never past a stop, or the thread is never joined.
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (m_master >= 0 && left > 0 && !m_stop) {
        const ssize_t n = ::write(m_master, data, left);
        if (n > 0) {
            data += n;
            left -= size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // The short timeout lets the loop look at m_stop again about ten times a second.
            pollfd p = {m_master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

void PtyPeer::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_master >= 0)
        ::close(m_master);
    // Makes a second call harmless and ends loop at its next pass.
    m_master = -1;
}

QList<QByteArray> PtyPeer::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, which stays valid while the thread appends more.
    return m_commands;
}

QByteArray PtyPeer::lines(std::initializer_list<const char *> lines)
{
    QByteArray out;
    for (const char *line : lines)
        out += QByteArray("\r\n") + line + "\r\n";
    return out;
}

void PtyPeer::loop()
{
    QByteArray buffer;
    QByteArray pendingCommand;
    bool inPdu = false;
    for (;;) {
        int fd;
        {
            // Released before polling, so that send and unplug are not held up.
            std::lock_guard<std::mutex> lock(m_mutex);
            fd = m_master;
        }
        if (fd < 0 || m_stop)
            return;
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0)
            continue;
        if (m_stop)
            return;
        if (!(p[0].revents & POLLIN)) {
            // A hang-up makes poll return at once, so without the pause this would spin.
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
                ::usleep(10000);  // no slave open yet
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            ::usleep(10000);
            continue;
        }
        buffer.append(chunk, int(n));
        // One read can bring several commands or part of one; complete ones are handled and the
        // rest waits in buffer for the next read.
        for (;;) {
            if (inPdu) {
                const int z = buffer.indexOf('\x1A');
                const int esc = buffer.indexOf('\x1B');
                // An escape ahead of the Ctrl-Z cancels the message: the text is dropped and
                // neither handler nor reply follows.
                if (esc >= 0 && (z < 0 || esc < z)) {
                    buffer.remove(0, esc + 1);
                    inPdu = false;
                    continue;
                }
                if (z < 0)
                    break;
                const QByteArray pdu = buffer.left(z);
                buffer.remove(0, z + 1);
                inPdu = false;
                send(m_handler(pendingCommand, pdu));
                continue;
            }
            const int cr = buffer.indexOf('\r');
            if (cr < 0)
                break;
            // Trimming also removes the LF that a CR LF ending leaves in front of the next
            // command.
            const QByteArray command = buffer.left(cr).trimmed();
            buffer.remove(0, cr + 1);
            if (command.isEmpty()) {
                ++m_strayCr;
                continue;
            }
            {
                // The scope ends before send, which locks the same non-recursive mutex.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_commands.append(command);
            }
            if (m_echo)
                send(command + '\r');
            // Comes after the echo above, so ATE0 itself is still echoed.
            if (command.toUpper() == "ATE0")
                m_echo = false;
            const QByteArray upper = command.toUpper();
            if (upper.startsWith("AT+CMGS=") || upper.startsWith("AT+CMGW=")) {
                // The handler sees a message command twice: here with an empty PDU, where any
                // reply is a refusal, and after Ctrl-Z with the PDU.
                const QByteArray early = m_handler(command, QByteArray());
                if (!early.isEmpty()) {  // refused before the prompt
                    send(early);
                    continue;
                }
                pendingCommand = command;
                inPdu = true;
                send("\r\n> ");
                continue;
            }
            send(m_handler(command, QByteArray()));
        }
    }
}
