/*
 * Exports marked symbols when the library itself is built, imports them elsewhere.
 */
#ifndef CMCORE_GLOBAL_H
#define CMCORE_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(CMCORE_LIBRARY)
#  define CMCORE_EXPORT Q_DECL_EXPORT
#else
#  define CMCORE_EXPORT Q_DECL_IMPORT
#endif

#endif // CMCORE_GLOBAL_H
