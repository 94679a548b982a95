/*
 * Defines the logging category, which filter rules address as "skinkit".
 */
#include "skinkitlog.h"

Q_LOGGING_CATEGORY(lcSkinKit, "skinkit")
