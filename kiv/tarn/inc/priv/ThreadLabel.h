// The identifier of a worker as its log lines print it; 0x0 before the thread runs.
#ifndef KIV_TARN_THREADLABEL_H
#define KIV_TARN_THREADLABEL_H

#include <cstdio>
#include <string>

#include "mythread/Thread.h"

inline std::string ThreadLabel(const Thread& t)
{
    pthread_t id{};
    try {
        id = t.Id();
    } catch (const ThreadException&) {
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", reinterpret_cast<void*>(id));
    return buf;
}

#endif
