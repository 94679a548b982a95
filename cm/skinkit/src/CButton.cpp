/*
 * Builds a push button's look and texts from its skin node. Each constructor finishes with
 * loadSkin, which gathers the node's keys into one style sheet and keeps the text IDs that
 * refreshLanguage translates. Mouse handlers let QPushButton act first and may then pass the event
 * on, while the focus and paint handlers share the flag that decides whether the focus mark is
 * drawn.
 */
#include "CButton.h"
#include "focusmark.h"
#include "skinkitprivate.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QMouseEvent>

CButton::CButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QPushButton(parent), CCoreBase(strID, pdvModule), m_bPressIgnore(false)
{
    initObjectName();
    watchKeyboardUse();
    CButton::loadSkin();
}

CButton::CButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : QPushButton(text, parent), CCoreBase(strID, pdvModule), m_bPressIgnore(false)
{
    initObjectName();
    watchKeyboardUse();
    CButton::loadSkin();
}

CButton::CButton(QString strID, CDataValue *pdvModule, const QIcon &icon, const QString &text,
                 QWidget *parent)
    : QPushButton(icon, text, parent), CCoreBase(strID, pdvModule), m_bPressIgnore(false)
{
    initObjectName();
    watchKeyboardUse();
    CButton::loadSkin();
}

CButton::~CButton() = default;

bool CButton::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    // Without attributes the button keeps its current sheet, icon and texts.
    if (attributes.isNull())
        return false;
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
            // The icon size follows the picture, since Qt would otherwise scale a larger one down
            // to the style's default.
            setIconSize(pixmap.size());
            setIcon(QIcon(pixmap));
        } else if (key == "PressIgnore") {
            m_bPressIgnore = value.asBool();
        }
    }
    QString sheet;
    // One picture key is enough to add the picture rules; states without a key pass an empty path.
    if (images)
        sheet += buttonImageSheet(QStringLiteral("QPushButton"), normal, hover, press, disable);
    // The skin gives the colour without its hash sign: "FF0000" becomes
    // "QPushButton{color:#FF0000;}".
    if (!normalColour.isEmpty())
        sheet += QStringLiteral("QPushButton{color:#%1;}").arg(normalColour);
    if (!hoverColour.isEmpty())
        sheet += QStringLiteral("QPushButton:hover:enabled{color:#%1;}").arg(hoverColour);
    // This replaces the whole sheet, so rules from an earlier load disappear when their keys are
    // gone.
    setStyleSheet(sheet);
    return CCoreBase::loadSkin();
}

void CButton::refreshLanguage()
{
    // A null ID means none was set, so text given to the constructor stays.
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    if (!m_strToolTipID.isNull())
        setToolTip(skinToolTip(m_strToolTipID));
}

void CButton::setTextID(QString id)
{
    m_strTextID = id;
    refreshLanguage();
}

QString CButton::textID() const { return m_strTextID; }
void CButton::setPressEventIgnore(bool ignore) { m_bPressIgnore = ignore; }

void CButton::mousePressEvent(QMouseEvent *event)
{
    QPushButton::mousePressEvent(event);
    // Ignoring the event after the base class has handled it lets the button work normally while
    // Qt also offers the event to the parent.
    if (m_bPressIgnore)
        event->ignore();
}

void CButton::mouseReleaseEvent(QMouseEvent *event)
{
    QPushButton::mouseReleaseEvent(event);
    if (m_bPressIgnore)
        event->ignore();
}

void CButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    if (m_bPressIgnore)
        event->ignore();
}

void CButton::keyPressEvent(QKeyEvent *event)
{
    // Space is swallowed here, so it neither presses the button nor reaches the parent.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool CButton::hitButton(const QPoint &pos) const
{
    // Skips QPushButton's own hit test, so the button's whole rectangle takes clicks.
    return QAbstractButton::hitButton(pos);
}

void CButton::focusInEvent(QFocusEvent *event)
{
    m_bFocusByKeyboard = buttonFocusIn(this, event->reason(), m_bFocusByKeyboard);
    QPushButton::focusInEvent(event);
}

void CButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    // The flag can outlast the focus, hence the second test; painting after the base class puts
    // the mark on top.
    if (m_bFocusByKeyboard && hasFocus())
        paintFocusMark(this);
}
