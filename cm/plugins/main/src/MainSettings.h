#ifndef MAINSETTINGS_H
#define MAINSETTINGS_H

// Readings of the "General" system settings that more than one part of the main window shares.
namespace MainSettings {

// MacConnectionType holds exactly "ECM".
bool isEcmMode();
// ECM mode and SupportEcmAutoDialup absent (any stored value, null or false included, counts as
// present). The connection page reads the same key with the same sense.
bool offersEcmAutoConnect();
// A General setting read as a boolean; absent reads as false.
bool generalFlag(const char *key);
// Tells, in a notice over the main window in turn with the other stores', the settings files kept
// aside that the user has not been told of yet, by this start or an earlier one.
void tellSettingsSetAside();

} // namespace MainSettings

#endif // MAINSETTINGS_H
