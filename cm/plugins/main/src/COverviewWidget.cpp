#include "COverviewWidget.h"

#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CWebView.h>
#include <CZULHelpButton.h>

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

COverviewWidget::COverviewWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setFunctionTitleID(QStringLiteral("IDS_SETTINGS_GENERAL_STATIC_OVERVIEW_TITLE"));
}

COverviewWidget::~COverviewWidget() = default;

QString COverviewWidget::helpDocument()
{
    // The help action writes tmp.html into the user's data folder.
    const QString written = CMainAppGlobal::getUserDataPath() + QStringLiteral("/Help/tmp.html");
    if (QFileInfo(written).isFile())
        return written;
    return CMainAppGlobal::getDataPath() + QStringLiteral("/Help/index.html");
}

void COverviewWidget::init()
{
    if (helpButton())
        helpButton()->hide();
    m_pHelpView = qobject_cast<CWebView *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_OVERVIEWPAGE_WEBVIEW")));
    if (!m_pHelpView)
        return;
    // A file URL, so that "#", "?", "%" and blanks in the path stay part of the path.
    m_pHelpView->load(QUrl::fromLocalFile(helpDocument()));
    m_pHelpView->setContextMenuPolicy(Qt::NoContextMenu);
}

void COverviewWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
}
