#ifndef SETTINGSTESTSUPPORT_H
#define SETTINGSTESTSUPPORT_H

// What the settings pages' tests share: their controls by identifier and the message boxes on screen.

#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CZULMessageLabel.h>

#include <QtCore/QStringList>
#include <QtWidgets/QApplication>

namespace SettingsTest {

template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id), nullptr));
}

inline QList<CMMessageBox *> shownBoxes()
{
    QList<CMMessageBox *> boxes;
    for (QWidget *widget : QApplication::allWidgets()) {
        CMMessageBox *box = qobject_cast<CMMessageBox *>(widget);
        if (box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

inline QStringList shownTexts()
{
    QStringList texts;
    for (CMMessageBox *box : shownBoxes())
        texts.append(box->getTextLabel()->text());
    return texts;
}

} // namespace SettingsTest

#endif // SETTINGSTESTSUPPORT_H
