// A target that aborts on one input, so the replay driver can be shown to notice.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 5 && std::memcmp(data, "crash", 5) == 0)
        std::abort();
    return 0;
}
