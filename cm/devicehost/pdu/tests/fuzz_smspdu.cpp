// Any byte string as a PDU (binary and as hex text): the decoder never reads past the end, and a
// message it cannot read carries neither number nor text.
#include "SmsPduCodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (const SmsPdu::SmsMessage &m : {SmsPdu::decode(bytes), SmsPdu::decodeHex(bytes)}) {
        if (!m.ok && (!m.number.isEmpty() || !m.text.isEmpty() || m.error.isEmpty()))
            std::abort();
        if (m.concat.isPart() && (m.concat.sequence < 1 || m.concat.sequence > m.concat.total))
            std::abort();
    }
    SmsPdu::tpduLength(bytes);
    return 0;
}
