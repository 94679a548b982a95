/*
 * Declares the logging category for sources that write to it.
 */
#ifndef SKINKITLOG_H
#define SKINKITLOG_H

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSkinKit)

#endif // SKINKITLOG_H
