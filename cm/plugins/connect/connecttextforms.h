#ifndef CONNECTTEXTFORMS_H
#define CONNECTTEXTFORMS_H

#include <QtCore/QString>

// The display texts of a connection: the log records and the tray tip use the same forms. Units are
// looked up in the current language when the text is made, so a stored text keeps its words.
namespace ConnectTextForms {

// "hh:mm:ss" below one day, "d:hh:mm:ss" from one day on.
QString duration(qint64 seconds);

// A rate in bytes per second in the one speed form of every display (CSpeedText).
QString speed(qint64 bytesPerSecond);

// A byte count as KB, MB or GB; negative counts keep their minus sign.
QString volume(qint64 bytes);

// The number with two decimals and the translated unit, joined by one space.
QString withUnit(double value, const char *unitId);

} // namespace ConnectTextForms

#endif // CONNECTTEXTFORMS_H
