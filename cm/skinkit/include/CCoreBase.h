#ifndef CCOREBASE_H
#define CCOREBASE_H

#include "skinkit_global.h"
#include "CMutiLanguage.h"

#include <CDataValue.h>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

class QWidget;

// Second base of every skinned control: ties a widget to its node in a GUI description tree and
// applies the skin keys all controls share. Not a QObject: the widget is found by a run-time cast.
class SKINKIT_EXPORT CCoreBase
{
public:
    CCoreBase();
    CCoreBase(QString strID, CDataValue *pdvModule);
    virtual ~CCoreBase();

    virtual bool loadSkin();
    virtual void init();
    virtual void refreshLanguage();
    virtual void reset();
    virtual void deviceReset();
    virtual void closeApp();

    QString getID() const;
    CDataValue *getDataValue() const;
    void setRootNode(CDataValue *root);
    bool isHideInCurrentSkin() const;
    void initObjectName();

    void setID(QString id);
    void setConfig(QString id, CDataValue *node);
    void setDataValue(CDataValue *node);

    // A copy of the control's own entry, searched in the given map and then in the root node.
    CDataValue findNodeData(CDataValue *node);
    // The entry under the ID in the map or, depth first in key order, in its "Childlist" maps.
    // m_sNull when there is none; never write through it.
    CDataValue &fineOwnNode(CDataValue *map);

    // Children that are skinned controls first (in child order), then this control.
    void refreshChildLanguage();

    static bool loadLanguageFile(QString file, bool replace);
    static bool selectLanguage(QString code);
    // "IDS_APP_NAME" from the project information, then the operator's "LanguageMap", then the table.
    static QString getLanguageString(QString id);

    static CMutiLanguage m_mlLanguage;
    static CDataValue m_sNull;

protected:
    QWidget *coreWidget() const;
    // The "Attribute" map of the own node, looked up in place (no copy of the subtree).
    const CDataValue &ownAttributes();
    void mirrorIfRightToLeft();

    QString m_strID;
    CDataValue *m_pdvModule;
    CDataValue *m_pdvRoot;
    bool m_bApplyShow;
    bool m_bHideInCurrentSkin;

private:
    const CDataValue &ownNode();
};

// RRGGBB or RRGGBBAA; a pair that is not hexadecimal reads as 0, any other length is invalid.
SKINKIT_EXPORT QColor getColor(QString text);
// Part index of a strip of four equal pictures side by side.
SKINKIT_EXPORT QPixmap divide(const QString &path, int index);
// The picture at path, decoded once and kept in QPixmapCache.
SKINKIT_EXPORT QPixmap cache(const QString &path);
// Wraps text at blanks into lines narrower than width pixels in font.
SKINKIT_EXPORT QString autoChangeLine(QString text, int width, QFont font);

#endif // CCOREBASE_H
