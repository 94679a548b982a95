#pragma once

#include "packagewriter.h"

#include <QString>

// A complete package of the given kind (1 to 4), holding every image an update of its kind writes,
// from the sample sources and the generated picture, icon and help document.
bool samplePackageRecipe(int kind, const QString &sampleDir, const QString &assetDir, PackageRecipe *recipe,
                       QString *error);

// The NV items of the sample static.qcn: (item id, index) in backup order.
QList<QPair<quint16, quint16>> sampleNvItems();
