#ifndef SKIPTESTPROGRAM_H
#define SKIPTESTPROGRAM_H

// Ends a test program that cannot run here (a right or a tool is missing) with the exit code CTest
// reports as skipped. Only for tests declared with SKIP_RETURN_CODE (cmake/ProjectHelpers.cmake),
// which defines the code; QSKIP alone ends with 0, which CTest counts as passed.
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void skipTestProgram(const char *reason)
{
    std::printf("SKIP   : %s\n", reason);
    std::fflush(nullptr);
    std::_Exit(PROJECT_SKIP_RETURN_CODE);
}

#endif // SKIPTESTPROGRAM_H
