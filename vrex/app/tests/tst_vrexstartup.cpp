// A package that cannot be read completely still opens the windows, which then show what the
// reading reported before they existed.
#include "AppFixture.h"
#include "UpdateDlg.h"
#include "WizardDlg.h"
#include "stringtable.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {
WinMsgProApp *app = nullptr;
}

// No private folder can be made: the picture cannot be written (status 68).
class tst_vrexstartup_status : public QObject
{
    Q_OBJECT

private slots:
    void statusReportsReachTheWizard()
    {
        QVERIFY(app->hostFolder().isEmpty());
        WizardDlg wizard(app);
        QCOMPARE(wizard.statusLine()->text(), messageText(68));
    }
};

// The dynamic NV list has the wrong version (box 63).
class tst_vrexstartup_box : public QObject
{
    Q_OBJECT

private slots:
    void boxReportsReachTheUpdateWindow()
    {
        QVERIFY(!app->packageValid());
        UpdateDlg dlg(app, QRect(0, 0, 500, 375));
        const QList<QMessageBox *> boxes = dlg.findChildren<QMessageBox *>(QStringLiteral("errorBox"));
        QStringList texts;
        for (QMessageBox *box : boxes)
            texts << box->text();
        // In the order the reader raised them: the NV list's version, then the package as a whole.
        QCOMPARE(texts, (QStringList{messageText(63), messageText(45)}));
        // Shown once, by the first update window.
        UpdateDlg second(app, QRect(0, 0, 500, 375));
        QVERIFY(second.findChildren<QMessageBox *>(QStringLiteral("errorBox")).isEmpty());
        // The windows work without a device: Start stays disabled.
        QCOMPARE(dlg.portField()->text(), messageText(15));
        QVERIFY(!dlg.startButton()->isEnabled());
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        AppFixture f;
        f.sysfs.removeCdRom();
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(f.dir.filePath(QStringLiteral("missing"))));
        app = new WinMsgProApp(argc, argv, f.executable(), f.services);
        qputenv("TMPDIR", tmp);
        tst_vrexstartup_status test;
        result |= QTest::qExec(&test, argc, argv);
        delete app;
    }
    {
        AppFixture f(false);
        f.sysfs.removeCdRom();
        app = new WinMsgProApp(argc, argv, f.executable(), f.services);
        tst_vrexstartup_box test;
        result |= QTest::qExec(&test, argc, argv);
        delete app;
    }
    return result;
}

#include "tst_vrexstartup.moc"
