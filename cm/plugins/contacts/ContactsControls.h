#ifndef CONTACTSCONTROLS_H
#define CONTACTSCONTROLS_H

#include "PhoneBookTypes.h"

#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>

#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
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

// The mark of the store a contact lives in, the PC or the SIM: the page's list and the recipient
// chooser show the same one. On a selected row it keeps its colours on a white plate: tinted with
// the selection's blue, the SIM's blue mark would vanish into it.
inline QIcon storeIcon(int storeType)
{
    const QString pictures = CMainAppGlobal::getSkinPath() + QStringLiteral("/../default/PictureResource/");
    const QPixmap mark(pictures + (storeType == PB_STORE_PC ? QStringLiteral("pb_local.png") : QStringLiteral("pb_sim.png")));
    QIcon icon(mark);
    if (!mark.isNull()) {
        QPixmap plate(mark.size());
        plate.fill(Qt::white);
        QPainter painter(&plate);
        painter.drawPixmap(0, 0, mark);
        painter.end();
        icon.addPixmap(plate, QIcon::Selected);
    }
    return icon;
}

// Makes a dialog a dialog window of another widget, keeping the window flags it had.
inline void lendDialogTo(QWidget *dialog, QWidget *parent)
{
    const Qt::WindowFlags flags = dialog->windowFlags();
    dialog->setParent(parent, Qt::Dialog);
    dialog->setWindowFlags(flags);
}

#endif // CONTACTSCONTROLS_H
