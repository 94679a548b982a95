#ifndef SELFSERVICECONTROLS_H
#define SELFSERVICECONTROLS_H

#include <CCreateObject.h>

#include <QtCore/QObject>
#include <QtCore/QString>

class CCheckBox;
class CLabel;

// A control of the GUI description by identifier; null when it is missing or of another class.
template<class T>
T *findControl(const QString &id)
{
    return qobject_cast<T *>(globalControlList()->value(id, nullptr));
}

template<class T>
T *findControl(const char *id)
{
    return findControl<T>(QString::fromLatin1(id));
}

// The terms line: the check box fitted, the link fitted 5 pixels right of it on the same top, and
// the link's own translated text made a link.
void layoutTermsLine(CCheckBox *check, CLabel *link);

// Centres and shows the shared terms dialog, when the GUI description has it.
void openTermsDialog();

#endif // SELFSERVICECONTROLS_H
