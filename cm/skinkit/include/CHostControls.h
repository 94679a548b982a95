#ifndef CHOSTCONTROLS_H
#define CHOSTCONTROLS_H

#include "skinkit_global.h"

// Registers with the object factory every control class a GUI host offers description files; the
// list, tree and table views are left to the plug-ins that use them.
SKINKIT_EXPORT void registerHostControls();

#endif // CHOSTCONTROLS_H
