/*
 * Answers small questions about the stored "General" settings, reading them anew on each call, and
 * passes on the notice about settings files set aside.
 */
#include "MainSettings.h"

#include <CDataValue.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>

namespace MainSettings {

bool isEcmMode()
{
    const CDataValue &type = CMainAppGlobal::systemMapGet(QStringLiteral("General"),
                                                          QStringLiteral("MacConnectionType"));
    // The comparison is case-sensitive, so "ecm" is not ECM mode; neither is a missing or
    // non-string value.
    return type.isString() && type.asQString() == QLatin1String("ECM");
}

bool offersEcmAutoConnect()
{
    return isEcmMode()
        && !CMainAppGlobal::systemMapContains(QStringLiteral("General"), QStringLiteral("SupportEcmAutoDialup"));
}

bool generalFlag(const char *key)
{
    return CMainAppGlobal::systemMapGet(QStringLiteral("General"), QString::fromLatin1(key)).asBool();
}

void tellSettingsSetAside()
{
    CMMessageBox::tellSetAside(CMainAppGlobal::takeUntoldSettingsSetAside().join(QLatin1Char('\n')),
                               QStringLiteral("IDS_SETTINGS_GENERAL_MSG_BOX_STORE_SET_ASIDE"));
}

} // namespace MainSettings
