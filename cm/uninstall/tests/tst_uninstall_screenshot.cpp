#include "UninstallTexts.h"
#include "UninstallWindow.h"

#include <QtGui/QScreen>
#include <QtTest>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <unistd.h>

namespace {

// What the X server shows in the widget's area, taken from its root window.
QImage shot(QWidget *w)
{
    const QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

bool isBlack(const QImage &image, const QPoint &p)
{
    return (image.pixel(p) & 0xFFFFFF) == 0;
}

} // namespace

// The window and the success box on a real X server whose root is black; the PNGs are kept in the
// build tree's "screenshots" folder.
class tst_uninstall_screenshot : public QObject
{
    Q_OBJECT

private slots:
    void windowAndSuccessBox()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString tool = dir.filePath("uninstall");
        QFile f(tool);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QDir().mkpath(SCREENSHOT_DIR));

        UninstallWindow window({ "/bin/sh", "-c", "exit 0" }, tool, ::geteuid(), "ZUL Zadizo");
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QImage win = shot(&window);
        QVERIFY(win.save(SCREENSHOT_DIR "/uninstall-window.png"));
        QVERIFY(!isBlack(win, QPoint(8, 8)));
        // The button's face, beside its label, and its frame, which differs from the background.
        const QRect button = window.button()->geometry();
        QVERIFY(!isBlack(win, QPoint(button.left() + 6, button.center().y())));
        bool framed = false;
        for (int x = button.left(); x < button.left() + 4; ++x)
            framed = framed || win.pixel(x, button.center().y()) != win.pixel(QPoint(8, 8));
        QVERIFY(framed);

        window.button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.messageBox(), 20000);
        QMessageBox *box = window.messageBox();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::qWait(200);
        const QImage boxShot = shot(box);
        QVERIFY(boxShot.save(SCREENSHOT_DIR "/uninstall-success.png"));
        QVERIFY(!isBlack(boxShot, QPoint(4, 4)));
        QVERIFY(!isBlack(boxShot, QPoint(boxShot.width() / 2, boxShot.height() - 4)));
        QCOMPARE(box->text(), UninstallTexts::text("IDS_UNINSTALL_SUCCUESS").arg("ZUL Zadizo"));
    }
};

QTEST_MAIN(tst_uninstall_screenshot)
#include "tst_uninstall_screenshot.moc"
