/*
 * A web view that takes its position, size limits and visibility from its own skin attributes,
 * applied by the constructor and again on each call of loadSkin.
 */
#include "CWebView.h"

CWebView::CWebView(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QWebView(parent), CCoreBase(strID, pdvModule)
{
    setObjectName(strID);
    loadSkin();
}

CWebView::~CWebView() = default;

bool CWebView::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull() || !attributes.isObject())
        return false;

    // Starting from the present geometry keeps whatever the skin leaves out. Key order does not
    // matter: X 10 and Width 200 give the same rectangle either way round, as moveLeft keeps the
    // width.
    QRect rect = geometry();
    bool hasShow = false;
    bool show = false;
    for (const QByteArray &key : attributes.mapGetKeys()) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "X")
            rect.moveLeft(value.asInt());
        else if (key == "Y")
            rect.moveTop(value.asInt());
        else if (key == "Width")
            rect.setWidth(value.asInt());
        else if (key == "Height")
            rect.setHeight(value.asInt());
        else if (key == "MinHeight")
            setMinimumHeight(value.asInt());
        else if (key == "MaxHeight")
            setMaximumHeight(value.asInt());
        else if (key == "MinWidth")
            setMinimumWidth(value.asInt());
        else if (key == "MaxWidth")
            setMaximumWidth(value.asInt());
        else if (key == "Show") {
            hasShow = true;
            show = value.asBool();
        } else if (key == "HideInCurrentSkin") {
            m_bHideInCurrentSkin = value.asBool();
            if (m_bHideInCurrentSkin)
                hide();
        }
    }
    // Applied after the loop because HideInCurrentSkin may follow Show among the keys and has to
    // win over it.
    if (hasShow && m_bApplyShow && !m_bHideInCurrentSkin)
        setVisible(show);
    setGeometry(rect);
    refreshLanguage();
    return true;
}
