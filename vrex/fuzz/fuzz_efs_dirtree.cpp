// DiagClient::efsDeleteTreePass against scripted replies: the input is a list of replies, each a
// little-endian u16 length and that many bytes as the device would send them; each request
// releases the next reply.
#include "DiagClient.h"
#include "FeedLink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QByteArray> replies;
    size_t at = 0;
    while (at + 2 <= size && replies.size() < 512) {
        const size_t n = (data[at] | data[at + 1] << 8) % 512;
        at += 2;
        const size_t take = n < size - at ? n : size - at;
        replies.append(QByteArray(reinterpret_cast<const char *>(data + at), int(take)));
        at += take;
    }
    FeedLink link;
    link.setDiscardOnWrite(true);
    link.queueReplies(replies);
    DiagClient client(&link);
    client.efsDeleteTreePass(false, "kvnres/profile/build_in");
    // Every path the pass sent must stay inside the tree (or be the tree itself).
    for (const QByteArray &frame : link.writes()) {
        const int at8 = frame.indexOf("kvnres/profile/build_in");
        if (at8 < 0)
            continue;
        const int end = frame.indexOf('\0', at8);
        const QByteArray path = frame.mid(at8, end < 0 ? -1 : end - at8);
        if (path.contains("/../") || path.endsWith("/..") || path.contains("/./") || path.endsWith("/."))
            __builtin_trap();
    }
    return 0;
}
