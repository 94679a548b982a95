/*
 * Reads whole files or devices into memory the caller owns, all or nothing: a partly filled buffer
 * is never returned.
 */
#include "fileutil.h"

#include <QFile>
#include <QFileInfo>
#include <limits>
#include <new>

std::unique_ptr<char[]> readWholeDevice(QIODevice &device, qint64 *length)
{
    const qint64 size = device.size();
    // Leaves room for the extra byte: size + 1 must still fit in size_t.
    if (size < 0 || quint64(size) >= quint64(std::numeric_limits<size_t>::max()))
        return nullptr;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(size) + 1]);
    if (!buffer)
        return nullptr;
    qint64 done = 0;
    while (done < size) {
        const qint64 got = device.read(buffer.get() + done, size - done);
        // Zero counts as failure too, or a file that shrank while being read would loop forever.
        if (got <= 0)
            return nullptr;
        done += got;
    }
    buffer[size_t(size)] = 0;
    if (length)
        *length = size;
    return buffer;
}

std::unique_ptr<char[]> readWholeFile(const QString &path, qint64 *length)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return readWholeDevice(file, length);
}

void hideFile(const QString &name)
{
    Q_UNUSED(name);
}
