#ifndef CONTACTSCONTROLS_H
#define CONTACTSCONTROLS_H

#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMutiLanguage.h>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

// A control of the process-wide table by identifier, or null when it is missing or of another class;
// a miss is logged with the asking class's name unless the control is optional.
template<class T>
T *findControl(const char *owner, const QString &id, bool optional = false)
{
    T *control = qobject_cast<T *>(globalControlList()->value(id, nullptr));
    if (!control && !optional)
        CLogFile(owner, "init") << "Control missing or of another class, skipped:" << id;
    return control;
}

template<class T>
T *findControl(const char *owner, const char *id, bool optional = false)
{
    return findControl<T>(owner, QString::fromLatin1(id), optional);
}

inline QString textOf(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

// Makes a dialog a dialog window of another widget, keeping the window flags it had.
inline void lendDialogTo(QWidget *dialog, QWidget *parent)
{
    const Qt::WindowFlags flags = dialog->windowFlags();
    dialog->setParent(parent, Qt::Dialog);
    dialog->setWindowFlags(flags);
}

#endif // CONTACTSCONTROLS_H
