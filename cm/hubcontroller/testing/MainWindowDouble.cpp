/*
 * Builds a dialog with a page area, enters it and its speed labels under their IDs in the global
 * control list, and records the calls made to the main window's services. init() sets all this up;
 * the query methods read what the recorder holds since the last init() and give empty lists before
 * it. showPage() only borrows pages, so the destructor detaches those still alive before it
 * deletes the dialog, which owns the other widgets.
 */
#include "MainWindowDouble.h"


#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <OperatorWidgetClasses.h>

#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace {
// The width the main window's panel gives a page.
const int kPanelPageWidth = 600;
}

MainWindowDouble::MainWindowDouble()
{
    m_bMainFrame = true;
}

MainWindowDouble::~MainWindowDouble()
{
    // Pages belong to their plug-ins: hand them back before the dialog goes.
    for (const QPointer<QWidget> &page : qAsConst(m_shownPages)) {
        // A page its owner has destroyed in the meantime has turned this QPointer null and is
        // skipped.
        if (page) {
            page->hide();
            // Without a parent the page is not deleted along with the page area.
            page->setParent(nullptr);
        }
    }
    // Another dialog may have taken the entry since, so it is removed only while it still points
    // to this one.
    if (globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN")) == m_dialog)
        globalControlList()->remove(QStringLiteral("PLUGINMAIN_MAIN"));
    delete m_dialog;
}

QList<QByteArray> MainWindowDouble::serviceNames()
{
    return {"MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET",       "MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET",
            "MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET",    "MODULE_MESSAGE_MAINPLUGIN_SETSIGNAL",
            "MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP",      "MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME",
            "MODULE_PARAM_USAT_IDLE_MODE_TEXT",          "MODULE_PARAM_USAT_IDLE_REFREASH",
            "MODULE_MESSAGE_MAINPLUGIN_SETSYSSRVSTATUS", "MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON",
            "MODULE_MESSAGE_MAINPLUGIN_SETROAMSTATUS"};
}

void MainWindowDouble::registerObject()
{
    registerOperatorWidgetClasses();
}

void MainWindowDouble::init()
{
    // The widgets are made once. A second init() keeps them and the shown pages, but enters the
    // controls again and starts a new, empty recorder.
    if (!m_dialog) {
        m_dialog = new CDialog(QStringLiteral("PLUGINMAIN_MAIN"), nullptr);
        m_dialog->resize(800, 600);
        m_pageArea = new QWidget(m_dialog);
        m_pageArea->setObjectName(QStringLiteral("PLUGINMAIN_PAGEAREA"));
        // As wide as the main window's panel shows a page, so that a page is seen on the width it
        // has there.
        m_pageArea->setFixedWidth(kPanelPageWidth);
        auto *layout = new QVBoxLayout(m_dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        // The dialog opens 800 px wide and the area takes 600, so 200 px stay free on the right.
        layout->addWidget(m_pageArea, 0, Qt::AlignLeft);
        m_pages = new QStackedLayout(m_pageArea);
        m_ctrlList.insert(QStringLiteral("PLUGINMAIN_MAIN"), m_dialog);
        m_pWidget = m_dialog;
        // The main window's speed labels, which the usage page writes; hidden until traffic shows.
        for (const char *id : {"PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL", "PLUGINMAIN_MAIN_DOWNLOADICONLABEL",
                               "PLUGINMAIN_MAIN_UPLOADICONLABEL", "PLUGINMAIN_MAIN_UPLOADTEXTLABEL"}) {
            auto *label = new CLabel(QString::fromLatin1(id), nullptr, m_dialog);
            label->hide();
            m_ctrlList.insert(label->getID(), label);
        }
    }
    for (auto it = m_ctrlList.cbegin(); it != m_ctrlList.cend(); ++it)
        globalControlList()->insert(it.key(), it.value());
    // A former recorder is gone before the new one provides the same names.
    m_services.reset(new ServiceRecorder);
    for (const QByteArray &name : serviceNames())
        m_services->provide(name);
}

QList<ServiceRecorder::Call> MainWindowDouble::calls() const
{
    return m_services ? m_services->calls() : QList<ServiceRecorder::Call>();
}

QList<ServiceRecorder::Call> MainWindowDouble::callsNamed(const QByteArray &name) const
{
    return m_services ? m_services->callsNamed(name) : QList<ServiceRecorder::Call>();
}

QList<QWidget *> MainWindowDouble::addedEntries(int index) const
{
    QList<QWidget *> entries;
    for (const ServiceRecorder::Call &call : callsNamed("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET")) {
        // The panel number travels as an address-map value and is cast back before it is compared.
        if (int(call.data.addressMapGet("Index")) != index)
            continue;
        if (QWidget *button = reinterpret_cast<QWidget *>(call.data.addressMapGet("Button")))
            entries.append(button);
    }
    return entries;
}

QList<QPair<QWidget *, QWidget *>> MainWindowDouble::settingPages() const
{
    QList<QPair<QWidget *, QWidget *>> pages;
    for (const ServiceRecorder::Call &call : callsNamed("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET")) {
        // One pair for each recorded call, null pointers included.
        pages.append(qMakePair(reinterpret_cast<QWidget *>(call.data.addressMapGet("Button")),
                               reinterpret_cast<QWidget *>(call.data.addressMapGet("Page"))));
    }
    return pages;
}

void MainWindowDouble::showPage(QWidget *page)
{
    if (!m_dialog)
        init();
    // indexOf() gives -1 for a page not in the layout yet; a page shown again is only brought to
    // the front.
    if (page && m_pages->indexOf(page) < 0) {
        // addWidget() makes the page area the page's parent, hence the list from which the
        // destructor hands it back.
        m_pages->addWidget(page);
        m_shownPages.append(page);
    }
    if (page) {
        m_pages->setCurrentWidget(page);
        page->show();
    }
    m_dialog->show();
}
