/*
 * Exports the library's symbols while building it and imports them elsewhere.
 */
#ifndef SKINKIT_GLOBAL_H
#define SKINKIT_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(SKINKIT_LIBRARY)
#define SKINKIT_EXPORT Q_DECL_EXPORT
#else
#define SKINKIT_EXPORT Q_DECL_IMPORT
#endif

#endif // SKINKIT_GLOBAL_H
