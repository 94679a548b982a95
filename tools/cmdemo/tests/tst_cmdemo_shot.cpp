// The demo's screenshots show the state the steps left, also when a step changed a window in the
// same turn of the event loop as the shot.
#include "DemoShot.h"

#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

class TestCmDemoShot : public QObject
{
    Q_OBJECT

private slots:
    void showsAChangeMadeInTheSameTurn()
    {
        QWidget window;
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(Qt::green));
        window.setGeometry(40, 40, 200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint centre = window.geometry().center();
        QTRY_COMPARE(grabShownScreen().pixelColor(centre), QColor(Qt::green));

        // Changed and shot at once, as a "select" step followed by a "shot" step.
        window.setPalette(QPalette(Qt::red));
        QCOMPARE(grabShownScreen().pixelColor(centre), QColor(Qt::red));
    }
};

QTEST_MAIN(TestCmDemoShot)
#include "tst_cmdemo_shot.moc"
