#ifndef ISERIALPORT_H
#define ISERIALPORT_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The AT port as the engine uses it; a test can put a double in its place.
class ISerialPort
{
public:
    enum ReadStatus { ReadData, ReadTimeout, ReadStopped, ReadLost };

    virtual ~ISerialPort() = default;

    virtual bool open(const QString &path, QString *error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Writes everything before the deadline; false on a time-out or a lost port.
    virtual bool write(const QByteArray &data, int timeoutMs) = 0;
    // Waits up to timeoutMs for bytes. ReadLost on hang-up, EIO, ENODEV or end of file;
    // ReadStopped once interrupt() was called.
    virtual ReadStatus read(QByteArray *out, int timeoutMs) = 0;
    // Wakes a read in another thread; it answers ReadStopped until close().
    virtual void interrupt() = 0;
};

#endif // ISERIALPORT_H
