#ifndef VREX_BANDCONFIG_H
#define VREX_BANDCONFIG_H

#include <cstdint>

// The package's band settings, translated into NV values by EfsTransfer::writeBandConfig.
struct BandConfig
{
    int32_t band = 0;
    int32_t mode = 0;
    int32_t order = 0;
    int32_t domain = 0;
};

#endif
