#ifndef TINYGIF_H
#define TINYGIF_H

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

// A 1 x 1 animated GIF of two frames that loops for ever, written to path.
inline bool writeTinyGif(const QString &path)
{
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,      // screen, 2-colour table
        0, 0, 0, 0xFF, 0xFF, 0xFF,                                 // black, white
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0,
        0x21, 0xF9, 4, 0, 10, 0, 0, 0,                             // 100 ms
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0,      // frame: black
        0x21, 0xF9, 4, 0, 10, 0, 0, 0,
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0,      // frame: white
        0x3B};
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char *>(bytes), sizeof bytes) == qint64(sizeof bytes);
}

#endif // TINYGIF_H
