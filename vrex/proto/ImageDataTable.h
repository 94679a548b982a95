#ifndef VREX_IMAGEDATATABLE_H
#define VREX_IMAGEDATATABLE_H

#include <cstdint>

// One image of the package: size 0 and no data when the package lacks it.
struct ImageData
{
    uint32_t size = 0;
    const uint8_t *data = nullptr;
};

// The run's image mask and the images the streaming download may send.
struct ImageDataTable
{
    uint32_t mask = 0;
    ImageData programmer;     // nandprgcombined.mbn
    ImageData partitionTable; // partition.mbn
    ImageData qcsbl;
    ImageData qcsblhdCfgdata;
    ImageData oemsbl;
    ImageData oemsblhd;
    ImageData amss;
    ImageData amsshd;
    ImageData dbl;
    ImageData osbl;
    ImageData fsbl;
    ImageData dsp1;
    ImageData dsp2;
    ImageData cdImage;        // b.vhd, only when the CD image streams with the others
};

#endif
