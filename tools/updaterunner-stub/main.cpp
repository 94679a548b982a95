// Stands in for the update application in tests and the demo: appends "<process id> <argument
// count>" to the file named by UPDATERUNNER_STUB_LOG and exits 0.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **)
{
    const char *log = std::getenv("UPDATERUNNER_STUB_LOG");
    if (!log || !*log)
        return 0;
    std::FILE *file = std::fopen(log, "a");
    if (!file)
        return 1;
    std::fprintf(file, "%ld %d\n", static_cast<long>(::getpid()), argc - 1);
    return std::fclose(file) == 0 ? 0 : 1;
}
