#ifndef MAINWINDOWDOUBLE_H
#define MAINWINDOWDOUBLE_H

#include <CPluginBase.h>
#include <ServiceRecorder.h>

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>

#include <memory>

class CDialog;
class QStackedLayout;

// Stands in for the main window in page tests: an in-process main-frame plug-in with an empty name
// whose widget is the dialog "PLUGINMAIN_MAIN" with a page area. Its init() provides the main
// window's module services, as the real one does before any combine(); each answers null and
// records a copy of its data.
class MainWindowDouble : public CPluginBase
{
    Q_OBJECT
public:
    MainWindowDouble();
    ~MainWindowDouble() override;

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override { return QStringLiteral("/PluginMain.xml"); }
    // The classes the real main window makes creatable for every page description.
    void registerObject() override;

    static QList<QByteArray> serviceNames();

    QList<ServiceRecorder::Call> calls() const;
    QList<ServiceRecorder::Call> callsNamed(const QByteArray &name) const;
    // The "Button" entries handed to the page hand-over service for a panel (0 usage ... 4 help).
    QList<QWidget *> addedEntries(int index) const;
    // The "Button"/"Page" pairs handed to the settings hand-over service.
    QList<QPair<QWidget *, QWidget *>> settingPages() const;

    CDialog *dialog() const { return m_dialog; }
    QWidget *pageArea() const { return m_pageArea; }
    // Puts the page into the page area, in front, and shows the dialog. The page stays its owner's.
    void showPage(QWidget *page);

private:
    std::unique_ptr<ServiceRecorder> m_services;
    CDialog *m_dialog = nullptr;
    QWidget *m_pageArea = nullptr;
    QStackedLayout *m_pages = nullptr;
    QList<QPointer<QWidget>> m_shownPages;
};

#endif // MAINWINDOWDOUBLE_H
