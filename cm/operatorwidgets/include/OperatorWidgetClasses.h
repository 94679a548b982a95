#ifndef OPERATORWIDGETCLASSES_H
#define OPERATORWIDGETCLASSES_H

#include "operatorwidgets_global.h"

// Makes the ten operator-edition classes that page descriptions name creatable through the object
// factory. The main window calls it from its registerObject(), and so does the test host's stand-in
// for it, so that pages build in tests exactly as in the host.
OPERATORWIDGETS_EXPORT void registerOperatorWidgetClasses();

#endif // OPERATORWIDGETCLASSES_H
