// Configuration reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "myfile/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::tmpfile();
    if (!in)
        return 0;
    // Syntax errors go to standard error; silence them during the read only, so that the
    // fuzzer's own reports still come through.
    static int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::fflush(stderr);
    int saved = dup(2);
    dup2(devnull, 2);
    ConfigFileImpl target;
    Config_Read_Stream(in, &target);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string v;
    target.GetValue("LogFile", v);
    int n;
    target.GetValue("MaxDownloadThread", &n);
    std::fclose(in);
    return 0;
}
