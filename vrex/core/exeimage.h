#pragma once

#include <QtGlobal>

// Recognises the executable a package is appended to and finds where its own image ends,
// so that a package is only looked for after it.
struct ExeImage {
    enum class Format { Bare, Pe, Elf };
    Format format = Format::Bare;
    // End of the bytes that belong to the executable itself; nothing of a package lies before it.
    quint64 imageEnd = 0;
    // False when the headers name bytes past the end of the file: the program itself is cut short.
    bool whole = true;
    // PE only: the certificate table's file offset (0 when there is no such directory entry).
    quint32 certificateOffset = 0;

    static ExeImage inspect(const uchar *data, quint64 size);
};
