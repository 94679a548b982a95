/*
 * Creates controls by class name, using a single shared factory that maps each registered name to
 * its meta-object.
 */
#include "CObjectFactory.h"
#include "skinkitlog.h"

#include <CDataValue.h>
#include <QtCore/QObject>
#include <QtWidgets/QWidget>

CObjectFactory CObjectFactory::m_objectFactory;

CObjectFactory *CObjectFactory::getInstance()
{
    return &m_objectFactory;
}

QObject *CObjectFactory::createObject(const QByteArray &className, QString id, CDataValue *node,
                                      QWidget *parent)
{
    const QMetaObject *meta = m_classes.value(className);
    if (!meta) {
        qCWarning(lcSkinKit) << "class not registered:" << className << "for" << id;
        return nullptr;
    }
    // newInstance finds only constructors marked Q_INVOKABLE whose parameter types match these
    // three; a class without one gives null.
    QObject *object = meta->newInstance(Q_ARG(QString, id), Q_ARG(CDataValue *, node),
                                        Q_ARG(QWidget *, parent));
    if (!object)
        qCWarning(lcSkinKit) << "class" << className << "has no creatable constructor, for" << id;
    return object;
}
