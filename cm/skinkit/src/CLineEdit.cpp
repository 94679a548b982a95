/*
 * Skins a line edit from two attributes, the frame flag, which is applied at once, and the corner
 * radius, which goes into the style sheet.
 */
#include "CLineEdit.h"

CLineEdit::CLineEdit(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QLineEdit(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CLineEdit::loadSkin();
}

CLineEdit::CLineEdit(QString strID, CDataValue *pdvModule, const QString &contents, QWidget *parent)
    : QLineEdit(contents, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CLineEdit::loadSkin();
}

CLineEdit::~CLineEdit() = default;

bool CLineEdit::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    int radius = 0;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "Frame")
            setFrame(value.asBool());
        else if (key == "Radius")
            radius = value.asInt();
    }
    // A radius of 4 gives "border-radius: 4px;", while zero, a negative value or no Radius at all
    // gives an empty sheet and so removes the radius of an earlier skin.
    setStyleSheet(radius > 0 ? QStringLiteral("QLineEdit{border-radius: %1px;}").arg(radius) : QString());
    return CCoreBase::loadSkin();
}
