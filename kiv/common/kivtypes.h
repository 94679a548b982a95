// Basic types shared by the whole update client library.
#ifndef KIV_COMMON_KIVTYPES_H
#define KIV_COMMON_KIVTYPES_H

#include <atomic>
#include <cstdint>

#include "mymem/SmartPointer.h"

typedef unsigned char tByte;
typedef std::uint16_t tUInt16;
typedef std::uint32_t tUInt32;
typedef std::uint64_t tUInt64;
typedef bool tBool;

// Microseconds since the epoch, wall clock.
typedef tUInt64 tAbsoluteTime;
// Timer id; all bits set means "no timer".
typedef tUInt32 tTimerId;
static const tTimerId kNoTimer = 0xFFFFFFFFu;

// Boolean shared between a worker and the Scheduler thread.
typedef SmartPointer<std::atomic<bool>> tFlag;

inline tFlag NewFlag(bool value = false) { return tFlag(new std::atomic<bool>(value)); }

#endif
