/*
 * Builds the menus, icon and picture the windows have in common and switches the language. A
 * derived window calls setUpWindow from its constructor; from then on a chosen language entry
 * leads to OnSelectLanguage, which sets the current language and calls the window's own
 * retranslate. Texts come from the string table by message number, pictures from the application's
 * host folder.
 */
#include "VrexWindow.h"

#include "WinMsgProApp.h"
#include "stringtable.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>

namespace {

enum Message { MsgTitle = 8, MsgHelp = 52, MsgAbout = 53, MsgVersion = 56, MsgLanguage = 71 };

const char *const kNamedCodes[] = {"sp", "fr", "it", "du", "pg", "ge", "ru", "en", "ch", "tw", "cr", "hg"};

bool namedCode(const QString &code)
{
    for (const char *c : kNamedCodes)
        if (code == QLatin1String(c))
            return true;
    return false;
}

} // namespace

VrexWindow::VrexWindow(WinMsgProApp *app) : QMainWindow(nullptr), m_app(app)
{
    m_codeMap = languageCodes();
    m_nameMap = languageNames();
}

void VrexWindow::setUpWindow()
{
    setWindowIcon(QIcon(m_app->hostFile(QStringLiteral("logo.ico"))));
    setWindowTitle(messageText(MsgTitle));
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint);

    m_helpMenu = menuBar()->addMenu(messageText(MsgHelp));
    m_aboutAction = new QAction(messageText(MsgAbout), this);
    connect(m_aboutAction, &QAction::triggered, this, &VrexWindow::OnMenuAbout);
    m_helpAction = new QAction(messageText(MsgHelp), this);
    connect(m_helpAction, &QAction::triggered, this, &VrexWindow::OnMenuHelp);
    m_languageMenu = new QMenu(messageText(MsgLanguage), this);
    for (auto it = m_codeMap.constBegin(); it != m_codeMap.constEnd(); ++it) {
        const int slot = it.key();
        const QString &code = it.value();
        // A slot outside 0 to 19 would index past both arrays. A skipped slot keeps its null
        // action, which languageAction hands out as it is.
        if (code == QLatin1String("Unable") || slot < 0 || slot >= LanguageSlots)
            continue;
        m_languageCodes[slot] = code;
        QString text = code;
        if (namedCode(code)) {
            // The name is looked up at the first key that holds the code: with "fr" at 3 and 7,
            // both entries show the name at 3. Without a name there, the code itself is shown.
            const int position = m_codeMap.key(code, -1);
            text = m_nameMap.value(position, code);
        }
        m_languageActions[slot] = new QAction(text, this);
        m_languageMenu->addAction(m_languageActions[slot]);
        connect(m_languageActions[slot], &QAction::triggered, this, &VrexWindow::OnSelectLanguage);
    }
    m_helpMenu->addAction(m_aboutAction);
    m_helpMenu->addAction(m_helpAction);
    m_helpMenu->addMenu(m_languageMenu);
    // Without a table there is no language to choose: no empty submenu either.
    m_languageMenu->menuAction()->setVisible(!m_languageMenu->isEmpty());
}

QLabel *VrexWindow::makePicture()
{
    auto *picture = new QLabel;
    picture->setFixedSize(190, 295);
    // Without a host folder the path is empty and the pixmap null; the label then keeps its size
    // and frame with nothing in it.
    picture->setPixmap(QPixmap(m_app->hostFile(QStringLiteral("logo.bmp"))));
    picture->setFrameStyle(QFrame::Box | QFrame::Sunken);
    picture->setLineWidth(2);
    return picture;
}

void VrexWindow::OnMenuAbout()
{
    // Modal to the window, without a nested event loop: the worker's reports keep arriving.
    auto *box = new QMessageBox(QMessageBox::NoIcon, messageText(MsgTitle), messageText(MsgVersion) + QStringLiteral("QXR0041700 "),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void VrexWindow::OnMenuHelp()
{
    m_app->openHelp();
}

void VrexWindow::OnSelectLanguage()
{
    QString code;
    // The null test matters when this is called directly: sender() is then null and would match an
    // unused slot. With no match the code stays empty.
    for (int i = 0; i < LanguageSlots; ++i)
        if (m_languageActions[i] && m_languageActions[i] == sender())
            code = m_languageCodes[i];
    setCurrentLanguage(code);
    retranslate();
}

QString unusablePackageStatusText()
{
    return QStringLiteral("ERROR:The firmware package cannot be used.");
}

QString VrexWindow::statusFor(const QString &report) const
{
    // Damage is tested for being empty first, else an empty report would equal the empty damage of
    // a usable package and be shown as an error.
    const QString damage = m_app->packageDamage();
    return !damage.isEmpty() && report == damage ? unusablePackageStatusText() : report;
}

// Needs setUpWindow to have run, since the menus and actions are null until then. The language
// entries keep their text.
void VrexWindow::retranslateMenus()
{
    m_helpMenu->setTitle(messageText(MsgHelp));
    m_aboutAction->setText(messageText(MsgAbout));
    m_helpAction->setText(messageText(MsgHelp));
    m_languageMenu->setTitle(messageText(MsgLanguage));
}
