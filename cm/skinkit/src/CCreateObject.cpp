/*
 * Builds the widgets described by a skin tree and keeps track of them by ID. createControl() reads
 * the file, has createObject() build the nested controls into a local table, publishes them in the
 * global one and then calls init() on the skinned ones. A single watcher listens for destroyed
 * widgets and removes their entries from the process-wide table and the registered lists.
 */
#include "CCreateObject.h"
#include "CCoreBase.h"
#include "CObjectFactory.h"
#include "skinkitlog.h"

#include <CDataValue.h>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

QHash<QString, QWidget *> CCreateObject::m_ctrlTable;

namespace {

// Drops the entries of destroyed widgets from the process-wide table and from the registered
// control lists, so that nobody reaches a deleted control through them. Defined after the table,
// so it goes first at unload and never touches a table that is already gone.
class ControlTableWatcher : public QObject
{
public:
    // These tables are not owned: forget() goes through each pointer, so a table must be
    // unregistered before it is destroyed.
    QSet<QHash<QString, QWidget *> *> lists;
    QSet<QObject *> watched;

    void watch(QWidget *widget)
    {
        if (watched.contains(widget))
            return;
        watched.insert(widget);
        connect(widget, &QObject::destroyed, this, &ControlTableWatcher::forget);
    }

    void forget(QObject *gone)
    {
        // The QWidget part is already gone when destroyed is emitted, so the pointer is only
        // compared, never followed. Dropping it from the set lets a new widget at the same address
        // be watched again.
        watched.remove(gone);
        dropFrom(&CCreateObject::m_ctrlTable, gone);
        for (QHash<QString, QWidget *> *list : qAsConst(lists))
            dropFrom(list, gone);
    }

    ~ControlTableWatcher() override
    {
        alive = false;
    }

    // A plain static bool can still be read after the watcher is gone, so tables that unregister
    // late during unload do not touch it.
    static bool alive;

private:
    // Only entries that still point to this widget: an identifier a newer control took keeps it.
    static void dropFrom(QHash<QString, QWidget *> *table, QObject *gone)
    {
        for (auto it = table->begin(); it != table->end();) {
            if (static_cast<QObject *>(it.value()) == gone)
                it = table->erase(it);
            else
                ++it;
        }
    }
};

bool ControlTableWatcher::alive = true;
ControlTableWatcher watcher;

} // namespace

QHash<QString, QWidget *> *CCreateObject::controlList()
{
    return &m_ctrlTable;
}

QHash<QString, QWidget *> *globalControlList()
{
    return &CCreateObject::m_ctrlTable;
}

void registerControlList(QHash<QString, QWidget *> *table)
{
    if (ControlTableWatcher::alive && table)
        watcher.lists.insert(table);
}

void unregisterControlList(QHash<QString, QWidget *> *table)
{
    if (ControlTableWatcher::alive)
        watcher.lists.remove(table);
}

void CCreateObject::createObject(CDataValue *nodes, CDataValue *root, QHash<QString, QWidget *> *table,
                                 QWidget *parent)
{
    if (!nodes || !root || nodes->isNull() || root->isNull())
        return;
    const CDataValue &map = *nodes;
    const QVector<QByteArray> keys = map.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &entry = map.mapGet(key);
        if (entry.isNull())
            continue;
        const QString className = entry.mapGet("ClassName").asQString();
        if (className.isEmpty())
            continue;
        const QString id = QString::fromUtf8(key);
        // The map holding the entry is passed, not the entry itself, which suits the search by ID
        // in CCoreBase::fineOwnNode().
        QObject *object =
            CObjectFactory::getInstance()->createObject(className.toUtf8(), id, nodes, parent);
        QWidget *widget = qobject_cast<QWidget *>(object);
        if (object && !widget)
            qCWarning(lcSkinKit) << "created object is not a widget:" << className << "for" << id;
        if (CCoreBase *core = dynamic_cast<CCoreBase *>(widget))
            core->setRootNode(root);
        const CDataValue &children = entry.mapGet("Childlist");
        if (children.isObject())
            createObject(const_cast<CDataValue *>(&children), root, table, widget);
        // Inserted after the children, so on a duplicate ID the outer control replaces the inner
        // one, and a later sibling replaces an earlier one.
        if (table && widget)
            table->insert(id, widget);
    }
}

void createControl(CDataValue *tree, QString fileName, QHash<QString, QWidget *> *globalTable,
                   QHash<QString, QWidget *> *localTable)
{
    if (!tree)
        return;
    // A failed read is only logged; whatever the tree holds is still built.
    if (!tree->readFile(fileName))
        qCWarning(lcSkinKit) << "cannot read description file" << fileName << CDataValue::lastError();

    QHash<QString, QWidget *> temporary;
    QHash<QString, QWidget *> *local = localTable ? localTable : &temporary;
    CCreateObject::createObject(tree, tree, local, nullptr);

    QHash<QString, QWidget *> *target = globalTable ? globalTable : globalControlList();
    // All controls are published before the first init(), so an init() can find the others of the
    // same file. Entries already present in a passed localTable are published and initialised
    // again as well.
    for (auto it = local->cbegin(); it != local->cend(); ++it) {
        target->insert(it.key(), it.value());
        if (it.value())
            watcher.watch(it.value());
    }
    // init() may delete controls: hold guarded pointers, taken in the table's own order.
    QList<QPointer<QWidget>> widgets;
    widgets.reserve(local->size());
    for (auto it = local->cbegin(); it != local->cend(); ++it)
        widgets.append(it.value());
    for (const QPointer<QWidget> &widget : qAsConst(widgets)) {
        if (CCoreBase *core = dynamic_cast<CCoreBase *>(widget.data()))
            core->init();
    }
}
