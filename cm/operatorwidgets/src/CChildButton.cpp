/*
 * A checkable, auto-exclusive button that changes its font size with its checked state and takes
 * its icon from a path shared by the class.
 */
#include "CChildButton.h"

#include <QtGui/QPixmap>

QString CChildButton::m_strIconFile;

CChildButton::CChildButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CButton(strID, pdvModule, parent)
{
    setCheckable(true);
    setChecked(false);
    setAutoExclusive(true);
    if (!m_strIconFile.isEmpty()) {
        setIconSize(QPixmap(m_strIconFile).size());
        setIcon(QIcon(m_strIconFile));
    }
    // The size changes only on a toggle, so a new button keeps its given font until first checked.
    connect(this, &QAbstractButton::toggled, this, &CChildButton::onChangeFoneSize);
}

CChildButton::CChildButton(QString strID, CDataValue *pdvModule)
    : CChildButton(strID, pdvModule, nullptr)
{
}

CChildButton::~CChildButton() = default;

void CChildButton::setIconPath(QString path) { m_strIconFile = path; }

void CChildButton::onChangeFoneSize(bool bToggle)
{
    QFont f = font();
    f.setPixelSize(bToggle ? 12 : 11);
    setFont(f);
}
