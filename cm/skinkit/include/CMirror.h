#ifndef CMIRROR_H
#define CMIRROR_H

#include "skinkit_global.h"

class QWidget;

// Skins place controls at absolute positions, so right-to-left mirroring moves them by hand.
class SKINKIT_EXPORT CMirror
{
public:
    CMirror();
    // Moves a control to x' = parent width - (x + width). False for a dialog or a parentless widget.
    static bool mirrorControl(QWidget *widget);
    // Switches the application's layout direction and mirrors every top-level window.
    static bool mirrorApp();
};

// Mirrors the children of window, recursively; the window itself stays.
SKINKIT_EXPORT void MirrorWindow(QWidget *window);

#endif // CMIRROR_H
