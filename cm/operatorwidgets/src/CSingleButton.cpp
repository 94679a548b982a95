/*
 * A checkable page button that takes its icon from one path shared by the whole class and keeps a
 * pointer to its page. The path is read only during construction, so setIconPath has to run before
 * the buttons it should affect are created.
 */
#include "CSingleButton.h"

#include <QtGui/QPixmap>

QString CSingleButton::m_strIconFile;

namespace {
void setupPageButton(CButton *button, const QString &iconFile)
{
    button->setCheckable(true);
    button->setChecked(false);
    button->setAutoExclusive(true);
    if (!iconFile.isEmpty()) {
        const QPixmap icon(iconFile);
        button->setIconSize(icon.size());
        button->setIcon(QIcon(iconFile));
    }
}
}

CSingleButton::CSingleButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CButton(strID, pdvModule, parent), m_pPage(nullptr)
{
    setupPageButton(this, m_strIconFile);
}

CSingleButton::CSingleButton(QString strID, CDataValue *pdvModule)
    : CSingleButton(strID, pdvModule, nullptr)
{
}

CSingleButton::~CSingleButton() = default;

void CSingleButton::setWidget(QWidget *page) { m_pPage = page; }
QWidget *CSingleButton::getWidget() const { return m_pPage; }
void CSingleButton::setIconPath(QString path) { m_strIconFile = path; }
