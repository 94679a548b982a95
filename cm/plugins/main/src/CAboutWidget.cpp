/*
 * Fills one label with the translated version text: init() finds the label in the global control
 * list, and refreshLanguage() writes the text at once and again on each later refresh.
 */
#include "CAboutWidget.h"

#include <CCreateObject.h>
#include <CLabel.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CZULHelpButton.h>

CAboutWidget::CAboutWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setFunctionTitleID(QStringLiteral("IDS_SETTINGS_GENERAL_STATIC_ABOUT_TITLE"));
}

CAboutWidget::~CAboutWidget() = default;

void CAboutWidget::init()
{
    if (helpButton())
        helpButton()->hide();
    // A missing label, or a control of another class, gives null, and refreshLanguage() then stops
    // after the base class's part.
    m_pVersion = qobject_cast<CLabel *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_ABOUTPAGE_SWVERSION")));
    refreshLanguage();
}

void CAboutWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
    if (!m_pVersion)
        return;
    // The translation is data: filled safely, never used as a printf format.
    m_pVersion->setText(CTextFormat::fill(localizedString(QStringLiteral("IDS_HELP_GENERAL_STATIC_SWVERSION")),
                                          {CMainAppGlobal::getSoftwareVersion()}));
}
