#ifndef CSERIALPORT_H
#define CSERIALPORT_H

#include "ISerialPort.h"

#include <atomic>
#include <mutex>

// A tty in raw mode, 115200 8N1 without flow control, held exclusively. A USB modem's tty and a
// pseudo-terminal are the same to it.
class CSerialPort : public ISerialPort
{
public:
    CSerialPort();
    ~CSerialPort() override;

    bool open(const QString &path, QString *error) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &data, int timeoutMs) override;
    ReadStatus read(QByteArray *out, int timeoutMs) override;
    void interrupt() override;

private:
    std::atomic<int> m_fd{-1};
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopped{false};
    std::mutex m_writeMutex;
};

#endif // CSERIALPORT_H
