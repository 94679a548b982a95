// Small helpers shared by the tests.
#ifndef KIV_TESTS_TEST_UTIL_H
#define KIV_TESTS_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Gives tests a scratch directory tied to an object's lifetime, whole-file reads and writes in
// binary mode, a shell runner and a hex printer. readFile returns an empty string for a missing
// file as for an empty one, so fileExists is what tells them apart. runCommand collects output
// until the pipe ends, and the status it hands out is the raw one from pclose: on Linux an exit
// code of 1 arrives as 256. hexOf turns the byte 0x4B into "4B".
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/kivtest-XXXXXX";
        char* p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0)
            std::perror("rm");
    }
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs a shell command and returns its standard output.
inline std::string runCommand(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

inline std::string hexOf(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

#endif
