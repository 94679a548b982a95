/*
 * Turns a combo box's skin attributes into one style sheet and a list of text IDs. loadSkin()
 * gathers the values first and builds the sheet from those that were given. It then hands over to
 * CCoreBase::loadSkin(), which ends by calling refreshLanguage() to fill the items from the IDs.
 */
#include "CComboBox.h"
#include "skinkitprivate.h"

CComboBox::CComboBox(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QComboBox(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CComboBox::loadSkin();
}

CComboBox::~CComboBox() = default;

bool CComboBox::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    QString normal, hover, press, disable, select, menu, background;
    bool images = false;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "TextID") {
            // A TextID that is not an array leaves the earlier list as it is.
            if (value.isArray()) {
                m_lstTextID.clear();
                for (unsigned i = 0; i < value.arrayCount(); ++i) {
                    const CDataValue &id = value.arrayGet(i);
                    // Other entries are skipped and later items move up: with a string, a number
                    // and a string, the third entry becomes item 1.
                    if (id.isString())
                        m_lstTextID.append(id.asQString());
                }
            }
        } else if (key == "Normal") {
            normal = value.asQString();
            images = true;
        } else if (key == "Hover") {
            hover = value.asQString();
            images = true;
        } else if (key == "Press") {
            press = value.asQString();
            images = true;
        } else if (key == "Disable") {
            disable = value.asQString();
            images = true;
        } else if (key == "SelectColor") {
            select = value.asQString();
        } else if (key == "MenuColor") {
            menu = value.asQString();
        } else if (key == "BackgroundColor") {
            background = value.asQString();
        }
    }
    QString sheet;
    // One given picture is enough to write all four drop-down rules; a state without its own gets
    // an empty url(). The four-argument arg() fills the places in one pass, so a path containing
    // %2 is not replaced again.
    if (images)
        sheet += blankJoined(24, 25,
                             {QStringLiteral("QComboBox::drop-down:enabled:!hover{border-image:url(%1);}"),
                              QStringLiteral("QComboBox::drop-down:enabled:hover:!pressed{border-image:url(%2);}"),
                              QStringLiteral("QComboBox::drop-down:enabled:hover:pressed{border-image:url(%3);}"),
                              QStringLiteral("QComboBox::drop-down:!enabled{border-image:url(%4);}")})
                     .arg(normal, hover, press, disable);
    if (!select.isEmpty())
        sheet += QStringLiteral("QComboBox QAbstractItemView {selection-background-color: #%1;}").arg(select);
    if (!menu.isEmpty())
        sheet += QStringLiteral("QComboBox QAbstractItemView {background-color: #%1;}").arg(menu);
    if (!background.isEmpty())
        sheet += QStringLiteral("QComboBox {background-color: #%1;}").arg(background);
    // Replaces the previous sheet as a whole, even by an empty one.
    setStyleSheet(sheet);
    return CCoreBase::loadSkin();
}

void CComboBox::refreshLanguage()
{
    if (m_lstTextID.isEmpty())
        return;
    // This also drops the selection and items added by other code.
    clear();
    for (const QString &id : qAsConst(m_lstTextID))
        addItem(localizedString(id));
}
