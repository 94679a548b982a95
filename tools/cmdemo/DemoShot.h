#ifndef DEMOSHOT_H
#define DEMOSHOT_H

#include <QtGui/QImage>

// The whole screen as the user sees it now. Every shown window is painted first: the screen holds
// what the X server last received, and a page switched in this same turn of the event loop has not
// been painted yet.
QImage grabShownScreen();

#endif // DEMOSHOT_H
