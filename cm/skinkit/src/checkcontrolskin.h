#ifndef CHECKCONTROLSKIN_H
#define CHECKCONTROLSKIN_H

#include <QtCore/QString>

class CDataValue;

// The indicator style sheet of a check box, radio button or group box (selector "QCheckBox",
// "QRadioButton" or "QGroupBox"), read from the control's attributes; the two text IDs are taken
// over when present.
QString checkControlSheet(const QString &selector, const CDataValue &attributes, QString *textID,
                          QString *toolTipID);

#endif // CHECKCONTROLSKIN_H
