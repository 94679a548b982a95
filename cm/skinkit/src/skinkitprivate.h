#ifndef SKINKITPRIVATE_H
#define SKINKITPRIVATE_H

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

class CDataValue;
class QWidget;

// Colour of a panel background: the first six digits only, always opaque.
QColor skinOpaqueColor(const QString &text);

// A skin value read as text; a present key always gives a non-null text, so an empty ID given by
// the skin is told apart from one never set.
QString skinText(const CDataValue &value);

// The translated tool tip of a control, wrapped for the tool-tip font.
QString skinToolTip(const QString &id);

// Rules joined as the skins expect them: a run of `first` blanks before the first rule and of
// `others` blanks before each further one.
QString blankJoined(int first, int others, const QStringList &rules);

// The five border-image rules of a push or tool button for its normal, hover, press and disabled
// pictures (selector "QPushButton" or "QToolButton").
QString buttonImageSheet(const QString &selector, const QString &normal, const QString &hover,
                         const QString &press, const QString &disable);

// Hidden by an explicit hide(), not merely because no ancestor was shown yet.
bool isExplicitlyHidden(const QWidget *widget);

#endif // SKINKITPRIVATE_H
