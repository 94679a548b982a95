// A message-table blob through the line reader and the lookups.
#include "stringtable.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    loadStringTable(data, qint64(size), QStringLiteral("en"));
    const auto codes = languageCodes();
    for (auto it = codes.constBegin(); it != codes.constEnd(); ++it) {
        setCurrentLanguage(it.value());
        messageText(1);
        messageText(72);
    }
    languageNames();
    return 0;
}
