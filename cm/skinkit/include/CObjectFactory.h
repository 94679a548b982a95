#ifndef COBJECTFACTORY_H
#define COBJECTFACTORY_H

#include "skinkit_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QString>

class CDataValue;
class QObject;
class QWidget;

// Class name to meta-object, for the classes a GUI description may name. A creatable class has
// Q_INVOKABLE CX(QString strID, CDataValue* pdvModule, QWidget* parent = nullptr).
class SKINKIT_EXPORT CObjectFactory
{
public:
    static CObjectFactory *getInstance();

    // Registering a name again replaces the earlier class.
    template <class T>
    void registerObject()
    {
        m_classes.insert(QByteArray(T::staticMetaObject.className()), &T::staticMetaObject);
    }

    // Null when the class is not registered or has no creatable constructor.
    QObject *createObject(const QByteArray &className, QString id, CDataValue *node, QWidget *parent);

    static CObjectFactory m_objectFactory;

private:
    QHash<QByteArray, const QMetaObject *> m_classes;
};

#endif // COBJECTFACTORY_H
