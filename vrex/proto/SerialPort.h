#ifndef VREX_SERIALPORT_H
#define VREX_SERIALPORT_H

#include <QString>

#include <termios.h>

class QElapsedTimer;

// The tool's channel to the device's diagnostic tty. Calls block, bounded by the port's timeouts.
// The port identity is the device path; the empty path means "no port".
class SerialPort
{
public:
    enum Result { Ok = 0, Failed = 1, BadArgument = 2, OpenFailed = 5, WriteFailed = 6, ReadFailed = 8 };

    struct Timeouts {
        int readInterval = 0;
        int readMultiplier = 1;
        int readConstant = 5000;
        int writeMultiplier = 1;
        int writeConstant = 5000;
    };

    static constexpr int MaxTransfer = 1048576;

    SerialPort();
    explicit SerialPort(const Timeouts &timeouts);
    virtual ~SerialPort();

    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // parity and stopBits use the classic DCB encoding: parity 0 none, 1 odd, 2 even;
    // stop bits 0 one, 1 one and a half, 2 two.
    int open(const QString &path, int baud, int parity, int stopBits, int byteSize);
    int openDiagPort(const QString &path);
    virtual int read(unsigned char *buffer, int count, int *received);
    // Waits for input as a one-byte read would, then takes whatever the port holds, up to
    // capacity, so a reader can buffer a reply without a system call per byte. A port without a
    // descriptor (a double that serves read()) answers through a one-byte read().
    virtual int readAvailable(unsigned char *buffer, int capacity, int *received);
    virtual int write(const unsigned char *buffer, int count, int *sent);
    int close();
    int setTimeouts(int readInterval, int readMultiplier, int readConstant, int writeMultiplier,
                    int writeConstant);
    int setTotalTimeout(int milliseconds);
    int purgeAndFlush();

    // The termios form of a line setting; false for a value that has none.
    static bool makeLineSettings(termios *tio, int baud, int parity, int stopBits, int byteSize);

    QString portPath() const { return m_path; }
    bool isOpen() const { return m_open; }
    int totalTimeout() const { return m_totalTimeout; }
    Timeouts timeouts() const { return m_timeouts; }

    // Timing policy: every timeout in milliseconds is divided by this before it is waited for, so
    // tests keep the protocol's values and still run quickly. 1 (the default) leaves them unchanged.
    void setTimingDivisor(int divisor);
    int timingDivisor() const { return m_divisor; }

protected:
    int scaled(qint64 milliseconds) const;

private:
    void resetDefaults();
    bool waitReadable(qint64 budget, const QElapsedTimer &timer, bool *timedOut) const;
    bool setReadWait(int tenths);

    bool m_open = false;
    QString m_path;
    int m_totalTimeout = 5000;
    int m_fd = -1;
    // A second, blocking descriptor of the same terminal for readAvailable: the terminal's own read
    // timer (VTIME, in tenths of a second) waits for the reply, so a reply that comes needs no poll.
    // The first descriptor stays non-blocking, so writes keep their time-outs.
    int m_readFd = -1;
    int m_readTenths = 0; // the VTIME the terminal holds; -1 when it cannot be changed
    termios m_line = {};
    Timeouts m_timeouts;
    Timeouts m_initialTimeouts;
    int m_divisor = 1;
};

#endif
