/*
 * Turns a type number into its text, for instance 2 into "DATAPORT".
 */
#include "DevType.h"

const char *const DevType[DEV_TYPE_COUNT] = { "CDROM", "DATACARD", "DATAPORT", "MODEM", "VOICECALL", "NDIS", "OTHERS" };

QString devTypeName(int type)
{
    return type >= 0 && type < DEV_TYPE_COUNT ? QString::fromLatin1(DevType[type]) : QString();
}
