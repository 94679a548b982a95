// Writes its pid and its arguments, one per line, to the file named by RECORDER_OUT.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *out = std::getenv("RECORDER_OUT");
    if (!out)
        return 2;
    const std::string temporary = std::string(out) + ".part";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return 3;
    std::fprintf(file, "%ld\n", long(getpid()));
    for (int i = 0; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    return std::rename(temporary.c_str(), out) == 0 ? 0 : 4;
}
