// A package that cannot be read completely still opens the windows, which then show what the
// reading reported before they existed.
#include "AppFixture.h"
#include "UpdateDlg.h"
#include "WizardDlg.h"
#include "stringtable.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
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

// A package that cannot be used: cut short, with an image whose size points past the end of the
// file, or without the images an update writes. The modem is present, so only the package keeps Start from being offered.
AppFixture *fixture = nullptr;

class tst_vrexstartup_damaged : public QObject
{
    Q_OBJECT

public:
    explicit tst_vrexstartup_damaged(const QString &named) : m_named(named) {}

private slots:
    void damageIsNamedAndStartIsNotOffered()
    {
        QVERIFY(!app->packageValid());
        const QString damage = app->packageDamage();
        QVERIFY2(damage.startsWith(QLatin1String("ERROR:")) && damage.contains(m_named), qPrintable(damage));

        WizardDlg wizard(app);
        QCOMPARE(wizard.textBox()->toPlainText(), damage);
        // The whole reason is in the body; the status line names it in a sentence that fits.
        QCOMPARE(wizard.statusLine()->status(), unusablePackageStatusText());

        UpdateDlg dlg(app, QRect(0, 0, 500, 375));
        QCOMPARE(dlg.portField()->text(), fixture->port());
        QVERIFY(!dlg.startButton()->isEnabled());
        QCOMPARE(dlg.noticeBox()->toPlainText(), damage);
        QCOMPARE(dlg.statusLine()->status(), unusablePackageStatusText());
        // Not blamed on config.xml: no error box names it.
        for (QMessageBox *box : dlg.findChildren<QMessageBox *>(QStringLiteral("errorBox")))
            QVERIFY2(box->text() != messageText(45), qPrintable(box->text()));
        // A language change keeps the reason in view.
        dlg.languageAction(8)->trigger();
        QCOMPARE(dlg.noticeBox()->toPlainText(), damage);
        dlg.StartSerchThread();
        QVERIFY(!dlg.startButton()->isEnabled());

        // Even a start asked for some other way keeps the port shut.
        QSignalSpy ended(app, &WinMsgProApp::SignalSetExitBtn);
        app->setStartRequest(true);
        QVERIFY(ended.count() > 0 || ended.wait(30000));
        QVERIFY(app->waitForWorker(10000));
        // The spy hears the worker's end at once; its status report is queued for this thread.
        QTRY_COMPARE(dlg.statusLine()->status(), unusablePackageStatusText());
        QCOMPARE(dlg.noticeBox()->toPlainText(), damage);
        QVERIFY(fixture->sim.requests().isEmpty());
    }

private:
    QString m_named;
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
    const struct {
        PackageRecipe::Damage damage;
        const char *named;
    } damaged[] = {
        {PackageRecipe::Damage::CutShort, "the package trailer does not match the length of the package"},
        {PackageRecipe::Damage::EntryPastEnd, "the image \"nandprgcombined.mbn\" reaches past the end of the file"},
        // A whole package whose directory no longer names every image the update writes.
        {PackageRecipe::Damage::FirstNameBitFlipped,
         "its directory's entry \"oandprgcombined.mbn\" names no image of the package, and no entry after it is read: "
         "the images \"nandprgcombined.mbn\", "},
    };
    for (const auto &d : damaged) {
        AppFixture f(d.damage);
        fixture = &f;
        app = new WinMsgProApp(argc, argv, f.executable(), f.services);
        tst_vrexstartup_damaged test(QLatin1String(d.named));
        result |= QTest::qExec(&test, argc, argv);
        delete app;
        fixture = nullptr;
    }
    return result;
}

#include "tst_vrexstartup.moc"
