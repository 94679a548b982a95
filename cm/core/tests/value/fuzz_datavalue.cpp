// The text reader takes outside input (frames from other processes, files): it must refuse or
// accept without crashing, and whatever it accepts must write back to the same tree.
#include "CDataValue.h"

#include <QtCore/QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    CDataValue value;
    if (!value.parseToDataValue(text))
        return 0;
    for (int style : {0, 1}) {
        CDataValue again;
        if (!again.parseToDataValue(value.parseToQString(style)) || !(again == value))
            std::abort();
    }
    return 0;
}
