#ifndef VREX_VREXWINDOW_H
#define VREX_VREXWINDOW_H

#include <QMainWindow>
#include <QMap>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class WinMsgProApp;

// What the status line says while the package cannot be used; the whole reason stands in the
// window's body.
QString unusablePackageStatusText();

// What both windows share: the Help menu with About, Help and the language submenu, the picture,
// the window's look, and the language switch.
class VrexWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int LanguageSlots = 20;

    explicit VrexWindow(WinMsgProApp *app);

    QMenu *languageMenu() const { return m_languageMenu; }
    QAction *languageAction(int slot) const { return slot >= 0 && slot < LanguageSlots ? m_languageActions[slot] : nullptr; }

public slots:
    void OnMenuAbout();
    void OnMenuHelp();
    void OnSelectLanguage();

protected:
    void setUpWindow();
    QLabel *makePicture();
    virtual void retranslate() = 0;
    void retranslateMenus();
    // The text the status line shows for a report: the package's damage, too long for one line,
    // is named there in a sentence that fits.
    QString statusFor(const QString &report) const;

    WinMsgProApp *m_app;
    QMenu *m_helpMenu = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_helpAction = nullptr;
    QAction *m_languageActions[LanguageSlots] = {};
    QString m_languageCodes[LanguageSlots];
    QMenu *m_languageMenu = nullptr;
    QMap<int, QString> m_codeMap;
    QMap<int, QString> m_nameMap;
};

#endif
