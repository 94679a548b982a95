/*
 * Resets what was located in the executable bytes; platformKind, versionMap and the NV and XML
 * buffers keep their values.
 */
#include "packagestate.h"

PackageState::PackageState() = default;

void PackageState::clearExecutable()
{
    // May free the bytes, so exeData must not outlive it.
    exeOwner.reset();
    exeData = nullptr;
    exeSize = 0;
    trailerSource = TrailerSource::None;
    trailerOffset = -1;
    headerOffset = -1;
    dynamicNvOffset = -1;
    imageEnd = 0;
    trailer = PackageTrailer();
    // The image table points into the old bytes.
    imageTable.clear();
    extraImageNames.clear();
    directoryNames.clear();
    packageValid = false;
    damage.clear();
}
