/*
 * Skins a progress bar and keeps a second bar behind it as an optional background. The background
 * is a sibling set to 100 of 100, so it appears full, and it follows this bar's geometry on moves,
 * resizes and skin loads. loadSkin first collects the attributes, then settles the background's
 * visibility, and writes a style sheet only if a style attribute is present and QssBackground is
 * off.
 */
#include "CProgressBar.h"
#include "CBackgroundProgressBar.h"

CProgressBar::CProgressBar(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QProgressBar(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    // Both bars share a parent and so the same coordinates. A child of this bar would be painted
    // over it, not behind it.
    m_pBackground = new CBackgroundProgressBar(parent);
    m_pBackground->hide();
    m_pBackground->setTextVisible(false);
    m_pBackground->setRange(0, 100);
    m_pBackground->setValue(100);
    CProgressBar::loadSkin();
}

CProgressBar::~CProgressBar()
{
    // The parent may already have deleted the background; the pointer is then null and the delete
    // does nothing.
    delete m_pBackground.data();
}

CBackgroundProgressBar *CProgressBar::backgroundBar() const { return m_pBackground; }

void CProgressBar::setUseQssBackground(bool use)
{
    if (!m_pBackground)
        return;
    if (use) {
        m_pBackground->setGeometry(geometry());
        m_pBackground->show();
        // The background was created after this bar and so lies above it by default; raising this
        // bar puts it in front, and also in front of its other siblings.
        raise();
    } else {
        m_pBackground->hide();
    }
}

void CProgressBar::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_pBackground)
        m_pBackground->setGeometry(geometry());
}

void CProgressBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_pBackground)
        m_pBackground->setGeometry(geometry());
}

bool CProgressBar::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    const QRect before = geometry();
    QString background, chunk;
    int radius = 0, chunkWidth = 0, spacer = 0;
    double border = 0;
    // haveShow tells a missing Show from a false one, and style records whether any attribute for
    // the sheet was present.
    bool style = false, haveShow = false, show = false, qssBackground = false;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "Show") {
            haveShow = true;
            show = value.asBool();
        } else if (key == "BackgroundColor") {
            background = value.asQString();
            style = true;
        } else if (key == "Radius") {
            radius = value.asInt();
            style = true;
        } else if (key == "ChunkColor") {
            chunk = value.asQString();
            style = true;
        } else if (key == "RectWidth") {
            chunkWidth = value.asInt();
            style = true;
        } else if (key == "BorderWidth") {
            border = value.asDouble();
            style = true;
        } else if (key == "Spacer") {
            spacer = value.asInt();
            style = true;
        } else if (key == "QssBackground") {
            qssBackground = value.asBool();
            setUseQssBackground(qssBackground);
        }
    }
    // Runs after the loop, so a false Show hides the background even if QssBackground has just
    // shown it, whatever the order of the keys.
    if (m_bApplyShow && haveShow && !m_bHideInCurrentSkin && !show && m_pBackground)
        m_pBackground->hide();
    // With QssBackground on, or without style attributes, the sheet set earlier stays in force.
    if (style && !qssBackground) {
        // A bare "#" makes Qt refuse the whole sheet, so an unset colour leaves its declaration out.
        const QString trough = background.isEmpty()
            ? QString() : QStringLiteral("background-color: #%1; ").arg(background);
        const QString chunkColour = chunk.isEmpty()
            ? QString() : QStringLiteral("background-color: #%1; ").arg(chunk);
        // margin-right follows margin and so overrides it on that side. ChunkColor 00FF00,
        // RectWidth 8, BorderWidth 0.5 and Spacer 2 give a chunk rule of "background-color:
        // #00FF00; width: 8px; margin: 0.5px; margin-right: 2px;".
        const QString sheet = QString(26, QLatin1Char(' '))
            + QStringLiteral("QProgressBar{%1border-radius: %2px; text-align: center;}")
                  .arg(trough, QString::number(radius))
            + QString(27, QLatin1Char(' '))
            + QStringLiteral("QProgressBar::chunk{%1width: %2px; margin: %3px; margin-right: %4px;}")
                  .arg(chunkColour, QString::number(chunkWidth), QString::number(border, 'g', 6),
                       QString::number(spacer));
        setStyleSheet(sheet);
    }
    // Puts the background where this bar was on entry; if the base class call below moves the bar,
    // the move and resize handlers bring the background along.
    if (m_pBackground)
        m_pBackground->setGeometry(before);
    return CCoreBase::loadSkin();
}
