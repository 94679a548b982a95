#ifndef CONNECTTEXTFORMS_H
#define CONNECTTEXTFORMS_H

#include <QtCore/QString>

// The display texts of a connection: the log records and the tray tip use the same forms. Units are
// looked up in the current language when the text is made, so a stored text keeps its words.
namespace ConnectTextForms {

// "hh:mm:ss" below one day, "d:hh:mm:ss" from one day on.
QString duration(qint64 seconds);

// A rate in bytes per second as kbit/s (below 1024) or Mbit/s. A negative rate gives "0.00" kbit/s.
// From 1024 Mbit/s on the value stays in Mbit/s.
QString speed(qint64 bytesPerSecond);

// The tray tip's form: as speed(), but empty from 1024 Mbit/s on.
QString traySpeed(qint64 bytesPerSecond);

// A byte count as KB, MB or GB; negative counts keep their minus sign.
QString volume(qint64 bytes);

// The number with two decimals and the translated unit, joined by one space.
QString withUnit(double value, const char *unitId);

} // namespace ConnectTextForms

#endif // CONNECTTEXTFORMS_H
