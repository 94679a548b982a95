// Hubcontroller on a real X server: the dialog main frame in the shipped skin, then in a test skin
// whose style sheet colours the dialog, with a font rule through the font service. The root window
// is read back and a few pixels checked; the two pictures are kept for people to look at.
#include "HubProcessWorld.h"
#include "PluginTestHost.h"
#include "TestLauncherServer.h"

#include <CCustomStyle.h>
#include <CDataValue.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleFactory>

namespace {

const QColor kSheetColour(0x2a, 0x6f, 0x3c);

QRect rectFrom(const QStringList &trace, const QString &prefix)
{
    for (const QString &line : trace) {
        if (line.startsWith(prefix)) {
            const QStringList n = line.mid(prefix.size()).split(' ');
            if (n.size() == 4)
                return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        }
    }
    return QRect();
}

// A pixel of the button's top edge region, above its text, as the given style paints it.
QColor buttonProbe(QStyle *style, const QSize &size)
{
    QPushButton button("Fixture");
    button.setStyle(style);
    button.resize(size);
    return button.grab().toImage().pixelColor(size.width() / 2, 3);
}

} // namespace

class TestHubScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void dialogInSkins_data();
    void dialogInSkins();
};

void TestHubScreenshot::dialogInSkins_data()
{
    QTest::addColumn<bool>("testSkin");
    QTest::newRow("hub-default-skin") << false;
    QTest::newRow("hub-test-skin") << true;
}

void TestHubScreenshot::dialogInSkins()
{
    QFETCH(bool, testSkin);
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.installShippedSkin());
    QVERIFY(world.setAllowed({"FixtureMain"}));
    QVERIFY(world.addFixture("hubfix_main"));
    const QString skinFile = world.env().resourcePath() + "/Skin/default/ExternConfig.xml";
    CDataValue skin;
    QVERIFY(skin.readFile(skinFile));
    if (testSkin) {
        QFile sheet(world.env().resourcePath() + "/Skin/default/test.qss");
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write("CDialog#FIXTURE_MAIN { background-color: #2a6f3c; }\n");
        sheet.close();
        skin.mapSet("QssFile", CDataValue("Skin/default/test.qss"));
        QVERIFY(skin.saveFileAs(skinFile));
        world.setEnv("HUB_FIXTURE_FONT", "DejaVu Sans");
    }
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());

    auto hub = world.start();
    QVERIFY(world.waitForTrace("main window shown"));
    QVERIFY(QTest::qWaitFor([&] { return !rectFrom(world.trace(), "main button at ").isNull(); }, 60000));
    const QRect window = rectFrom(world.trace(), "main window at ");
    const QRect button = rectFrom(world.trace(), "main button at ");
    QVERIFY(!window.isEmpty() && !button.isEmpty());
    if (testSkin)
        QVERIFY(world.trace().contains("main font rule applied"));

    // The skin's button look must differ from an unskinned one, or the check would prove nothing.
    // The skin's picture paths are relative to the resource folder.
    QDir::setCurrent(world.env().resourcePath());
    CCustomStyle skinStyle(skin);
    std::unique_ptr<QStyle> plain(QStyleFactory::create("Fusion"));
    const QColor skinned = buttonProbe(&skinStyle, button.size());
    QVERIFY(skinned != buttonProbe(plain.get(), button.size()));

    const QPoint buttonProbeAt(button.x() + button.width() / 2, button.y() + 3);
    const QPoint outside(qMin(window.right() + 40, 1279), qMin(window.bottom() + 40, 1023));
    const QPoint body(window.right() - 20, window.bottom() - 20);
    QVERIFY(!window.contains(outside));
    QImage screen;
    const bool painted = QTest::qWaitFor(
        [&] {
            screen = PluginTestHost::grabScreen().toImage();
            return !screen.isNull() && screen.pixelColor(buttonProbeAt) == skinned
                && screen.pixelColor(outside) == QColor(Qt::black)
                && (!testSkin || screen.pixelColor(body) == kSheetColour);
        },
        60000);
    const QString path = PluginTestHost::screenshotPath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(screen.copy(window.adjusted(-20, -20, 20, 20)).save(path, "PNG"));
    QVERIFY2(painted, qPrintable(QString("button %1 (skin %2), outside %3, body %4; see %5")
                                     .arg(screen.pixelColor(buttonProbeAt).name(), skinned.name(),
                                          screen.pixelColor(outside).name(), screen.pixelColor(body).name(), path)));

    QVERIFY(launcher.waitForClient());
    launcher.pushQuit();
    QVERIFY(hub->waitForFinished(60000));
    QCOMPARE(hub->exitCode(), 0);
}

QTEST_MAIN(TestHubScreenshot)
#include "tst_hub_screenshot.moc"
