#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

class QIODevice;

// Reads a whole file into a buffer of its size + 1 bytes; the byte after the data is 0.
// Gives null when the file cannot be opened, the buffer cannot be allocated or the read is short.
std::unique_ptr<char[]> readWholeFile(const QString &path, qint64 *length);

// Same, from an open device whose size() is taken as the file's size.
std::unique_ptr<char[]> readWholeDevice(QIODevice &device, qint64 *length);

// Host files live in a private folder on this platform, so there is nothing to hide.
void hideFile(const QString &name);
