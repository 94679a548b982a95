// Shared fixtures of the core tests.
#ifndef KIV_TARN_TESTS_TARN_TEST_UTIL_H
#define KIV_TARN_TESTS_TARN_TEST_UTIL_H

#include <dirent.h>
#include <string>
#include <vector>

#include "../../tests/test_util.h"
#include "mymem/ChunkBuffer.h"
#include "myfile/FileLog.h"

// A repository folder with a log file beside it.
struct Repo {
    // The declaration order matters: repo and logpath are built from dir.path, and log from
    // logpath, so dir has to be constructed first and log last.
    TempDir dir;
    std::string repo;
    std::string logpath;
    FileLog log;
    Repo() : repo(dir.path + "/repo"), logpath(dir.path + "/kiv.log"), log(logpath)
    {
        mkdir(repo.c_str(), 0700);
        log.SetDebugMode(false);
    }
    std::string Log() const { return readFile(logpath); }
    std::vector<std::string> Files() const
    {
        // The names come in readdir's order, unsorted; a folder that cannot be opened gives an
        // empty list.
        std::vector<std::string> names;
        if (DIR* d = opendir(repo.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

// A chunk whose bytes follow from the seed.
inline ChunkBuffer MakeChunk(unsigned seed)
{
    ChunkBuffer c(nullptr);
    // i * 7 repeats its low byte after 256 steps, so i >> 8 shifts each block: with seed 1, byte 0
    // is 13 and byte 256 is 14.
    for (unsigned i = 0; i < 65536; ++i)
        c.SetValue(i, static_cast<unsigned char>(i * 7 + seed * 13 + (i >> 8)));
    return c;
}

// Repeats MakeChunk's formula; the two must change together.
inline unsigned char ChunkByte(unsigned seed, unsigned i)
{
    return static_cast<unsigned char>(i * 7 + seed * 13 + (i >> 8));
}

#endif
