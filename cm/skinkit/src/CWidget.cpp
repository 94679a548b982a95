/*
 * A panel that paints a background given by the skin or the page and passes page operations on as
 * signals. The constructor and later re-skins read the attributes into a colour, a picture and a
 * stretch flag, which the background setters also change; paintEvent() draws from these, over what
 * the style paints. The four success flags are only stored and handed back here, and the operation
 * methods emit their signals without looking at them.
 */
#include "CWidget.h"
#include "skinkitprivate.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

CWidget::CWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QWidget(parent), CCoreBase(strID, pdvModule), m_bStretch(true), m_bOKSuccess(true),
      m_bCancelSuccess(true), m_bShowSuccess(true), m_bHideSuccess(true)
{
    initObjectName();
    CWidget::loadSkin();
    m_bOKSuccess = m_bCancelSuccess = m_bShowSuccess = m_bHideSuccess = true;
}

CWidget::~CWidget() = default;

bool CWidget::loadSkin()
{
    CCoreBase::loadSkin();
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // Colour and stretch go back to their defaults first, so leaving out their keys in a new skin
    // does not keep the old values.
    m_strBackgroundColor.clear();
    m_bStretch = true;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "BackgroundColor")
            m_strBackgroundColor = value.asQString();
        else if (key == "BackgroundImage")
            m_pixBackground.load(value.asQString());
        else if (key == "Stretch")
            m_bStretch = value.asBool();
    }
    repaint();
    return true;
}

void CWidget::setBackgroundColor(QString colour)
{
    // The picture is dropped because it would otherwise be drawn over the colour.
    m_pixBackground = QPixmap();
    m_strBackgroundColor = colour;
}

void CWidget::setBackgroundImage(QString path)
{
    m_strBackgroundColor.clear();
    m_pixBackground.load(path);
}

void CWidget::setBackgroundImageStretch(bool stretch) { m_bStretch = stretch; }

void CWidget::setOKSuccess(bool success) { m_bOKSuccess = success; }
void CWidget::setCancelSuccess(bool success) { m_bCancelSuccess = success; }
void CWidget::setShowSuccess(bool success) { m_bShowSuccess = success; }
void CWidget::setHideSuccess(bool success) { m_bHideSuccess = success; }
bool CWidget::isOKSuccess() { return m_bOKSuccess; }
bool CWidget::isCancelSuccess() { return m_bCancelSuccess; }
bool CWidget::isShowSuccess() { return m_bShowSuccess; }
bool CWidget::isHideSuccess() { return m_bHideSuccess; }

void CWidget::okOperation() { emit onOK(); }
void CWidget::cancelOperation() { emit onCancel(); }
void CWidget::showOperation() { emit onShow(); }
void CWidget::hideOperation() { emit onHide(); }
void CWidget::closeOperation() { emit onClose(); }

void CWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A QWidget subclass with its own paintEvent() has to draw this itself for a style sheet
    // background to show.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QRect area(0, 0, width(), height());
    if (!m_strBackgroundColor.isEmpty())
        painter.fillRect(area, skinOpaqueColor(m_strBackgroundColor));
    // The picture goes over the colour, so the colour shows through its transparent parts.
    // Stretched, it fills the panel without keeping its proportions; otherwise the brush tiles it
    // from the top left corner.
    if (!m_pixBackground.isNull()) {
        if (m_bStretch)
            painter.drawPixmap(area, m_pixBackground.scaled(size(), Qt::IgnoreAspectRatio,
                                                             Qt::FastTransformation));
        else
            painter.fillRect(area, QBrush(m_pixBackground));
    }
}
