/*
 * Holds what a plugin shares with the skin code: its widget, its description tree and its controls
 * by ID. The control list stays registered from construction to destruction, and the hooks do
 * nothing here. refreshGUIConfig exchanges the description tree while the controls are alive, and
 * resetNode then walks the new tree and points each control it finds at its new place.
 */
#include "CPluginBase.h"
#include "CCoreBase.h"
#include "CCreateObject.h"
#include "skinkitlog.h"

#include <QtWidgets/QWidget>

CPluginBase::CPluginBase(QObject *parent)
    : QObject(parent), m_pWidget(nullptr), m_bMainFrame(false), m_bTemplate(false),
      m_bChangeSkin(false)
{
    registerControlList(&m_ctrlList);
}

CPluginBase::~CPluginBase()
{
    // The registered address is that of a member, so it has to be withdrawn before the member is
    // destroyed.
    unregisterControlList(&m_ctrlList);
}

void CPluginBase::reset() {}
void CPluginBase::deviceReset() { reset(); }
QString CPluginBase::title() { return QString(); }
QString CPluginBase::pluginName() { return QString(); }
void CPluginBase::combine() {}
void CPluginBase::registerObject() {}
void CPluginBase::loadSkin(CDataValue *) {}
void CPluginBase::closeApp() {}

QWidget *CPluginBase::getWidget() const { return m_pWidget; }
bool CPluginBase::isMainFrame() const { return m_bMainFrame; }
bool CPluginBase::isTemplate() const { return m_bTemplate; }
bool CPluginBase::isChangeSkin() const { return m_bChangeSkin; }
QHash<QString, QWidget *> *CPluginBase::controlList() { return &m_ctrlList; }

void CPluginBase::refreshGUIConfig(QString file)
{
    if (!m_bChangeSkin)
        return;
    // Reading into a separate value keeps the current tree in use when the file cannot be read.
    CDataValue fresh;
    if (!fresh.readFile(file)) {
        qCWarning(lcSkinKit) << "cannot read description file" << file << CDataValue::lastError();
        return;
    }
    // Live controls point into the current tree; a move keeps its nodes where they are.
    m_replacedTrees.push_back(std::move(m_dvGUI));
    m_dvGUI = std::move(fresh);
    // Runs after the move, because the controls are given pointers into m_dvGUI and not into the
    // local value.
    resetNode(&m_dvGUI, &m_dvGUI);
}

void CPluginBase::resetNode(CDataValue *nodes, CDataValue *root)
{
    if (!nodes || nodes->isNull())
        return;
    const CDataValue &map = *nodes;
    const QVector<QByteArray> keys = map.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &entry = map.mapGet(key);
        // An entry without an Attribute node is skipped together with its children.
        if (entry.isNull() || entry.mapGet("Attribute").isNull())
            continue;
        const QString id = QString::fromUtf8(key);
        // The plugin's own list comes first, so its control wins when the global list holds the
        // same ID.
        QWidget *widget = m_ctrlList.value(id);
        if (!widget)
            widget = globalControlList()->value(id);
        if (CCoreBase *core = dynamic_cast<CCoreBase *>(widget)) {
            core->setRootNode(root);
            // The control gets the map that contains its entry, not the entry itself, while root
            // stays the whole tree at each depth.
            core->setDataValue(nodes);
        }
        const CDataValue &children = entry.mapGet("Childlist");
        if (children.isObject())
            resetNode(const_cast<CDataValue *>(&children), root);
    }
}
