/*
 * Skins a menu from its selection colour, background colour and background image, joining a rule
 * for each one present into a single style sheet and then refreshing the texts.
 */
#include "CMenu.h"

CMenu::CMenu(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QMenu(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CMenu::loadSkin();
}

CMenu::CMenu(QString strID, CDataValue *pdvModule, const QString &title, QWidget *parent)
    : QMenu(title, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CMenu::loadSkin();
}

CMenu::~CMenu() = default;

bool CMenu::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    QString select, background, image;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "SelectColor")
            select = value.asQString();
        else if (key == "BackgroundColor")
            background = value.asQString();
        else if (key == "BackgroundImage")
            image = value.asQString();
    }
    // Empty values add no rule, so Qt's default look remains for them; if all three are empty, the
    // empty sheet clears the previous one.
    QString sheet;
    if (!background.isEmpty())
        sheet += QStringLiteral("QMenu::item{background-color: #%1;}").arg(background);
    if (!select.isEmpty())
        sheet += QStringLiteral("QMenu::item{selection-background-color: #%1;}").arg(select);
    // The four 1s cut a one-pixel edge off the image for the border, and the rest is stretched
    // over the menu.
    if (!image.isEmpty())
        sheet += QStringLiteral("QMenu {border-width: 1px;border-image: url(%1) 1 1 1 1 stretch stretch;}").arg(image);
    setStyleSheet(sheet);
    // CCoreBase::loadSkin is not called on this path, so refreshLanguage has to be called
    // directly.
    refreshLanguage();
    return true;
}
