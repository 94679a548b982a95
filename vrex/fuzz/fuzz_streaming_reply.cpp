// StreamingClient::readStreamingReply over framed bytes from a port double.
#include "FeedLink.h"
#include "RecordingSleeper.h"
#include "StreamingClient.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FeedLink link(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    RecordingSleeper sleeper;
    StreamingClient client(&link, nullptr, nullptr, &sleeper);
    // A failed read does not end the run; the next round continues with the bytes still left, up
    // to 64 rounds.
    for (int i = 0; i < 64 && link.remaining() > 0; ++i) {
        StreamingClient::Reply reply;
        const int result = client.readStreamingReply(&reply);
        // Only successful replies are held to the 256 limit; the trap makes the fuzzer report the
        // input.
        if (result == 0 && reply.text.size() > 256)
            __builtin_trap();
    }
    return 0;
}
