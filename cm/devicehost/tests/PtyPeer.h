#ifndef PTYPEER_H
#define PTYPEER_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The modem's side of a pseudo-terminal for tests: reads commands ending in CR, answers through a
// handler, and runs the "> " prompt of +CMGS and +CMGW (the PDU up to Ctrl-Z goes to the handler
// with the command).
class PtyPeer
{
public:
    // Raw bytes to write back for a command (and its PDU, when it took one).
    using Handler = std::function<QByteArray(const QByteArray &command, const QByteArray &pdu)>;

    explicit PtyPeer(Handler handler);
    ~PtyPeer();

    QString slavePath() const { return m_slavePath; }
    void setEcho(bool on) { m_echo = on; }
    // Writes raw bytes to the host (unsolicited lines, garbage).
    void send(const QByteArray &bytes);
    // The master closes: the host sees a hang-up.
    void unplug();
    QList<QByteArray> commands() const;
    // Bytes received that were no command (for example the CR of an abort).
    int strayCarriageReturns() const { return m_strayCr; }

    // "\r\nline\r\n" for each line.
    static QByteArray lines(std::initializer_list<const char *> lines);

private:
    void loop();

    Handler m_handler;
    int m_master = -1;
    int m_wake[2] = {-1, -1};
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_echo{true};
    std::atomic<int> m_strayCr{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_commands;
};

#endif // PTYPEER_H
