/*
 * Opens a device node, passes a prepared request to the kernel by ioctl and closes the node;
 * failures come back as -1 or false, with a warning when permission is the cause.
 */
#include "ScsiTransport.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int SgScsiTransport::openDevice(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK lets a CD-ROM node open without a medium.
    int fd = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // errno here belongs to the read-only attempt.
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        qWarning("The CD-ROM node cannot be opened for the mode switch: it needs read access (group cdrom).");
    return fd;
}

bool SgScsiTransport::submit(int handle, sg_io_hdr_t *header)
{
    if (handle < 0 || !header)
        return false;
    if (::ioctl(handle, SG_IO, header) == 0)
        return true;
    if (errno == EPERM || errno == EACCES)
        qWarning("The mode-switch command was refused: it needs write access to the sg node or CAP_SYS_RAWIO.");
    return false;
}

void SgScsiTransport::closeDevice(int handle)
{
    if (handle >= 0)
        ::close(handle);
}
