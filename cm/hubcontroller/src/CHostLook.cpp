/*
 * Applies skin, font and language to the running application. A skin file becomes one tree that
 * goes to the plug-ins, the dialogs' title buttons and the application style, while its style
 * sheet is stored so that a later font change can build on it. A language change walks the
 * existing widgets and then the plug-ins. Steps that need the plug-in set or the main dialog are
 * left out while these are null.
 */
#include "CHostLook.h"

#include "CPluginSet.h"

#include <CCoreBase.h>
#include <CCustomStyle.h>
#include <CDataValue.h>
#include <CDialog.h>
#include <CMainAppGlobal.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

CHostLook::CHostLook(CPluginSet *plugins) : m_plugins(plugins)
{
}

void CHostLook::loadSkin(const QString &filePath)
{
    // Picture paths in skins are relative to the resource folder.
    QDir::setCurrent(CMainAppGlobal::getResourcePath());
    CDataValue skin;
    if (!skin.readFile(filePath))
        skin = CDataValue();
    if (m_plugins)
        m_plugins->loadSkinAll(&skin);
    CDialog::setTitleButtonImage(skin);
    // The application takes ownership of the new style and deletes the one it replaces.
    QApplication::setStyle(new CCustomStyle(skin));

    const CDataValue &qss = skin.mapGet("QssFile");
    // A skin that names no sheet leaves the current one in force; one whose file cannot be opened
    // clears it.
    if (!qss.isNull()) {
        QString path = qss.asQString();
        if (QDir::isRelativePath(path))
            path = QDir(CMainAppGlobal::getResourcePath()).filePath(path);
        QFile file(path);
        m_styleSheet.clear();
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            // The sheet ends at the first zero byte; the rest of the file is dropped.
            const int nul = bytes.indexOf('\0');
            if (nul >= 0)
                bytes.truncate(nul);
            m_styleSheet = QString::fromUtf8(bytes);
            m_styleSheet.replace(QLatin1String("Myriad Pro Semi bold"), QLatin1String("Myriad Pro Semibold"));
        }
        qApp->setStyleSheet(m_styleSheet);
    }

    // Hidden while the pages rebuild from their descriptions, then shown again. During start-up no
    // dialog is set yet, so nothing appears here.
    if (m_mainDialog)
        m_mainDialog->setVisible(false);
    if (m_plugins)
        m_plugins->refreshGUIConfigAll(CMainAppGlobal::getSkinPath());
    if (m_mainDialog)
        m_mainDialog->setVisible(true);
}

// A weight of 50 gives normal and 51 gives bold; every style other than StyleNormal, oblique
// included, is written as italic.
QString CHostLook::fontRule(const QFont &font)
{
    return QStringLiteral("QWidget{font-family: \"%1\"; font-size: %2px; font-style: %3; font-weight: %4;}\n")
        .arg(font.family())
        .arg(font.pointSize())
        .arg(font.style() != QFont::StyleNormal ? QStringLiteral("italic") : QStringLiteral("normal"))
        .arg(font.weight() < 51 ? QStringLiteral("normal") : QStringLiteral("bold"));
}

void CHostLook::changeFont(const QFont *font)
{
    if (!font || !m_mainDialog)
        return;
    // Built from the stored sheet, not the one in force, so a second font replaces the first
    // instead of piling up rules. Loading a skin with a sheet drops the font rule again.
    qApp->setStyleSheet(m_styleSheet + fontRule(*font));
}

void CHostLook::refreshLanguage()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        // Plain Qt widgets have no CCoreBase part; the cast gives null and they are passed over.
        if (CCoreBase *core = dynamic_cast<CCoreBase *>(widget))
            core->refreshLanguage();
    }
    if (m_plugins)
        m_plugins->loadLanguageAll();
}

void CHostLook::refreshChildLanguage(QObject *object)
{
    if (!object)
        return;
    const QObjectList children = object->children();
    for (QObject *child : children)
        refreshChildLanguage(child);
    if (CCoreBase *core = dynamic_cast<CCoreBase *>(object))
        core->refreshLanguage();
}

void CHostLook::loadStartLanguage()
{
    CCoreBase::loadLanguageFile(CMainAppGlobal::getDataPath() + QStringLiteral("/Language.xml"), false);
    const CDataValue &language = CMainAppGlobal::systemMapGet(QStringLiteral("General"),
                                                              QStringLiteral("CurrentLanguage"));
    if (language.isString())
        CCoreBase::selectLanguage(language.asQString());
}
