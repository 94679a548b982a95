#ifndef VREX_BANDCONFIG_H
#define VREX_BANDCONFIG_H

#include <QString>

#include <cstdint>

// The package's band settings, translated into NV values by EfsTransfer::writeBandConfig.
struct BandConfig
{
    int32_t band = 0;
    int32_t mode = 0;
    int32_t order = 0;
    int32_t domain = 0;

    enum Field { None = -1, Band, Mode, Order, Domain };
    // The first field no NV table takes (writeBandConfig would refuse the whole configuration),
    // or None.
    Field unwritableField() const;
    // The values a field takes, in words: "0 to 25 and 40 to 42".
    static QString acceptedValues(Field field);
};

#endif
