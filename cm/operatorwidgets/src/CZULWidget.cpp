/*
 * A page widget with a header of title, help button and function text, which it places itself
 * instead of using a layout. The title is joined from up to three text ids, and the same ids form
 * the key that finds the page's entry in the HelpLinks configuration. A click on help writes a
 * copy of the help index with the matching layers opened, loads it into the overview page's web
 * view and then sends the message that selects that page. Changing a title id therefore changes
 * the help target too.
 */
#include "CZULWidget.h"

#include "CWebView.h"
#include "CZULFunctionLabel.h"
#include "CZULHelpButton.h"
#include "CZULTitleLabel.h"

#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CPersoManager.h>
#include <MessageCenter.h>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>

namespace {
// Keys come from the localized text, not from the id, so they differ between languages: a text
// "Door Access" gives "dooraccess".
QString normalised(const QString &id)
{
    return localizedString(id).toLower().remove(QLatin1Char(' '));
}

// Opens every layer whose id is a prefix of the path; all others keep their state.
QString openLayers(QString text, const QString &layerPath)
{
    // For the path "132" this opens layers 1, 13 and 132, so a nested layer is not left inside a
    // closed one. The tags are matched letter for letter: a changed space or attribute in the help
    // index leaves its layer closed.
    for (int n = 1; n <= layerPath.size(); ++n) {
        const QString p = layerPath.left(n);
        text.replace(QStringLiteral("<span id=\"spLayer%1\">+</span>").arg(p),
                     QStringLiteral("<span id=\"spLayer%1\">-</span>").arg(p));
        text.replace(QStringLiteral("<div id=\"Layer%1\" style=\"display:none;\">").arg(p),
                     QStringLiteral("<div id=\"Layer%1\" style=\"display:;\">").arg(p));
    }
    return text;
}

// Written whole or not at all, into a folder only the user can read.
bool writeHelpCopy(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    QDir folder = info.dir();
    if (!folder.exists()) {
        if (!QDir().mkpath(folder.absolutePath()))
            return false;
        QFile::setPermissions(folder.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false and leaves the old file in place.
    file.write(bytes);
    return file.commit();
}
}

CZULWidget::CZULWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
{
    build();
}

CZULWidget::CZULWidget(QString strID, CDataValue *pdvModule)
    : CWidget(strID, pdvModule, nullptr)
{
    build();
}

CZULWidget::~CZULWidget() = default;

void CZULWidget::build()
{
    m_pTitle = new CZULTitleLabel(QString(), nullptr, this);
    m_pHelp = new CZULHelpButton(QString(), nullptr, this);
    m_pFunction = new CZULFunctionLabel(QString(), nullptr, this);
    m_pTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pFunction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Needs all three children, so it comes after their creation.
    placeHeader();
    m_pTitle->setVisible(true);
    m_pHelp->setVisible(true);
    m_pFunction->setVisible(true);
    connect(m_pHelp, &QPushButton::clicked, this, &CZULWidget::onbtnCliclHelp);
}

// The skin sizes a page after it is built, and panels differ in width: the help button keeps to the
// right edge with the title's margin, and the title takes the width up to it.
void CZULWidget::placeHeader()
{
    const int margin = 20;
    const int help = 18;
    // At a width of 400 the button sits at 400 - 20 - 18 = 362 and the title gets 362 - 10 - 20 =
    // 332. Below a width of 58 the button stays at 20 and the title's width is held at 0.
    const int helpX = qMax(margin, width() - margin - help);
    m_pHelp->setGeometry(helpX, 11, help, help);
    m_pTitle->setGeometry(margin, 20, qMax(0, helpX - 10 - margin), 25);
    m_pFunction->setGeometry(margin, 51, 350, 30);
}

void CZULWidget::resizeEvent(QResizeEvent *event)
{
    CWidget::resizeEvent(event);
    placeHeader();
}

CZULTitleLabel *CZULWidget::titleLabel() const { return m_pTitle; }
CZULFunctionLabel *CZULWidget::functionLabel() const { return m_pFunction; }
CZULHelpButton *CZULWidget::helpButton() const { return m_pHelp; }

void CZULWidget::setGeneralTitleID(QString id0, QString id1, QString id2)
{
    m_strTitleID[0] = id0;
    m_strTitleID[1] = id1;
    // The third id is taken only while none is set, so one given earlier stays;
    // setSpecifiedTitleID replaces or clears it.
    if (m_strTitleID[2].isEmpty() && !id2.isEmpty())
        m_strTitleID[2] = id2;
    refreshLanguage();
}

void CZULWidget::setSpecifiedTitleID(int index, QString id)
{
    // Any index other than 1 or 2 sets the first id, whereas titleID answers an index out of range
    // with an empty string.
    m_strTitleID[(index == 1 || index == 2) ? index : 0] = id;
    refreshLanguage();
}

void CZULWidget::setFunctionTitleID(QString id)
{
    m_pFunction->setTextID(id);
}

QString CZULWidget::titleID(int index) const
{
    return index >= 0 && index < 3 ? m_strTitleID[index] : QString();
}

void CZULWidget::refreshLanguage()
{
    QString title = localizedString(m_strTitleID[0]) + QStringLiteral(" | ")
        + localizedString(m_strTitleID[1]);
    // The first two parts are joined even when empty; only the third brings its separator along
    // when it is set.
    if (!m_strTitleID[2].isEmpty())
        title += QStringLiteral(" | ") + localizedString(m_strTitleID[2]);
    m_pTitle->setText(title);
}

void CZULWidget::onbtnCliclHelp()
{
    // The help text is loaded before the page is brought up. The message goes out even if no help
    // entry was found, so the click still opens the overview page.
    handleHelpChanged();
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("Index", CDataValue(4));
    data.mapSet("ButtonName", CDataValue("PLUGINMAIN_OVERVIEWBUTTON"));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(
        "MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &data);
}

void CZULWidget::handleHelpChanged()
{
    CPersoManager *config = CPersoManager::instance(QStringLiteral("SYSTEM MODULE"));
    if (!config)
        return;
    const CDataValue links = config->getConfigData(QStringLiteral("HelpLinks"));

    // Parts that normalise to "access", "door" and "list" give the key "access.door.list" and the
    // anchor "accessdoorlist".
    QString key;
    if (!m_strTitleID[0].isEmpty())
        key += normalised(m_strTitleID[0]);
    if (!m_strTitleID[1].isEmpty())
        key += QLatin1Char('.') + normalised(m_strTitleID[1]);
    if (!m_strTitleID[2].isEmpty())
        key += QLatin1Char('.') + normalised(m_strTitleID[2]);
    QString anchor = QString(key).remove(QLatin1Char('.'));
    CDataValue layers = links.isObject() ? links.mapGet(key) : CDataValue();
    // Without an entry for the full key, the first title alone serves as both key and anchor.
    if (layers.isNull()) {
        anchor = normalised(m_strTitleID[0]);
        layers = links.isObject() ? links.mapGet(anchor) : CDataValue();
    }
    if (layers.isNull()) {
        // Each return after the null check on the manager calls destroy first; a new early return
        // has to do the same.
        CPersoManager::destroy();
        return;
    }

    const QString index = CMainAppGlobal::getDataPath() + QStringLiteral("/Help/index.html");
    if (!QFile::exists(index)) {
        CPersoManager::destroy();
        return;
    }
    QByteArray bytes;
    QFile source(index);
    if (source.open(QIODevice::ReadOnly))
        bytes = source.readAll();
    // Only the text before the first zero byte is used.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = openLayers(QString::fromUtf8(bytes), layers.asQString());

    // The copy goes to the user's own folder: the shared data folder is not the user's to write.
    const QString copy = CMainAppGlobal::getUserDataPath() + QStringLiteral("/Help/tmp.html");
    writeHelpCopy(copy, text.toUtf8());

    QWidget *control = globalControlList()->value(QStringLiteral("PLUGINMAIN_OVERVIEWPAGE_WEBVIEW"),
                                                   nullptr);
    // The cast also gives null when no such control is registered, and then nothing is loaded.
    if (CWebView *view = qobject_cast<CWebView *>(control)) {
        QUrl url = QUrl::fromLocalFile(copy);
        url.setFragment(anchor);
        // The copy keeps the same path each time, so a new anchor alone could count as a jump
        // within the page already shown, with its old layers. Clearing the address first makes the
        // view read the file again.
        view->setUrl(QUrl());
        view->load(url);
    }
    CPersoManager::destroy();
}
