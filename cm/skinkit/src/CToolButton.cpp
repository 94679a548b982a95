/*
 * Makes a tool button that takes images, colours, icon, texts and behaviour from its skin.
 * loadSkin collects the keys first and builds icon and style sheet afterwards, so key order does
 * not matter. The button can also pass its mouse events on to its parent after handling them, and
 * it marks its face while it holds focus gained by keyboard.
 */
#include "CToolButton.h"
#include "focusmark.h"
#include "skinkitprivate.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QMouseEvent>

CToolButton::CToolButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QToolButton(parent), CCoreBase(strID, pdvModule), m_bPressIgnore(false)
{
    initObjectName();
    watchKeyboardUse();
    CToolButton::loadSkin();
}

CToolButton::~CToolButton() = default;

bool CToolButton::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // Starting from an empty icon keeps pixmaps of an earlier skin from piling up.
    m_icon = QIcon();
    QString normal, hover, press, disable, normalColour, hoverColour;
    bool images = false;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "TextID") {
            m_strTextID = skinText(value);
        } else if (key == "ToolTipID") {
            m_strToolTipID = skinText(value);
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
        } else if (key == "NormalColor") {
            normalColour = value.asQString();
        } else if (key == "HoverColor") {
            hoverColour = value.asQString();
        } else if (key == "Icon") {
            const QPixmap pixmap(value.asQString());
            m_icon.addPixmap(pixmap, QIcon::Selected, QIcon::On);
            // Only the Icon key sets the icon size; IconOff is shown at that size too.
            setIconSize(pixmap.size());
        } else if (key == "IconOff") {
            m_icon.addPixmap(QPixmap(value.asQString()), QIcon::Selected, QIcon::Off);
        } else if (key == "AutoRaise") {
            setAutoRaise(value.asBool());
        } else if (key == "PopupMode") {
            // Qt takes values outside its enumeration without failing.
            setPopupMode(ToolButtonPopupMode(value.asInt()));
        } else if (key == "ToolButtonStyle") {
            setToolButtonStyle(Qt::ToolButtonStyle(value.asInt()));
        } else if (key == "ArrowType") {
            setArrowType(Qt::ArrowType(value.asInt()));
        } else if (key == "PressIgnore") {
            m_bPressIgnore = value.asBool();
        }
    }
    // Icon and IconOff add to the same icon, so it is handed over once both have been read.
    setIcon(m_icon);
    QString sheet;
    // One image key is enough to write the image rules; the others then go in as empty paths.
    if (images)
        sheet += buttonImageSheet(QStringLiteral("QToolButton"), normal, hover, press, disable);
    if (!normalColour.isEmpty())
        sheet += QStringLiteral("QToolButton{color:#%1;}").arg(normalColour);
    if (!hoverColour.isEmpty())
        sheet += QStringLiteral("QToolButton:hover:enabled{color:#%1;}").arg(hoverColour);
    // The sheet is set even when empty, which clears the rules of the previous skin.
    setStyleSheet(sheet);
    return CCoreBase::loadSkin();
}

void CToolButton::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    if (!m_strToolTipID.isNull())
        setToolTip(skinToolTip(m_strToolTipID));
}

// Changes the text at once. A null ID leaves the shown text as it was.
void CToolButton::setTextID(QString id)
{
    m_strTextID = id;
    refreshLanguage();
}

QString CToolButton::textID() const { return m_strTextID; }
void CToolButton::setPressEventIgnore(bool ignore) { m_bPressIgnore = ignore; }

void CToolButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    // The base class handles the event first, so the button still reacts. Ignoring it afterwards
    // lets Qt offer it to the parent widget, for example to drag a window by its button.
    if (m_bPressIgnore)
        event->ignore();
}

void CToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    QToolButton::mouseReleaseEvent(event);
    if (m_bPressIgnore)
        event->ignore();
}

void CToolButton::mouseMoveEvent(QMouseEvent *event)
{
    QAbstractButton::mouseMoveEvent(event);
    if (m_bPressIgnore)
        event->ignore();
}

void CToolButton::focusInEvent(QFocusEvent *event)
{
    // The flag is updated before the base class handles the focus change.
    m_bFocusByKeyboard = buttonFocusIn(this, event->reason(), m_bFocusByKeyboard);
    QToolButton::focusInEvent(event);
}

void CToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    // Painted after the button so that its face does not cover the mark; hasFocus is tested
    // because the flag outlives the focus.
    if (m_bFocusByKeyboard && hasFocus())
        paintFocusMark(this);
}
