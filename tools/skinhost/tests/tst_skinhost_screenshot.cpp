#include <QtGui/QImage>
#include <QtTest/QtTest>

// Screenshots of a real X server's root window, taken by skinhost: the page left-to-right and
// mirrored. The page is 300 wide; its red panel is at x 10, 50 wide, on a blue page.
class TestSkinHostScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void mirroredPanel_data();
    void mirroredPanel();

private:
    QTemporaryDir m_dir;
};

void TestSkinHostScreenshot::mirroredPanel_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<int>("redFrom");
    QTest::addColumn<int>("blueAt");
    QTest::newRow("left to right") << false << 10 << 250;
    QTest::newRow("mirrored") << true << 240 << 35;
}

void TestSkinHostScreenshot::mirroredPanel()
{
    QFETCH(bool, mirror);
    QFETCH(int, redFrom);
    QFETCH(int, blueAt);
    const QString shot = m_dir.filePath(mirror ? "mirrored.png" : "ltr.png");
    QStringList args{"--resources", SKINKIT_FIXTURES, "--plugins", SKINKIT_TEST_PLUGIN_DIR,
                     "--screenshot", shot, "--quit-after", "1000"};
    if (mirror)
        args << "--mirror";
    QProcess host;
    host.start(QStringLiteral(SKINHOST_PATH), args);
    QVERIFY(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    QVERIFY2(host.exitCode() == 0, qPrintable(QString::fromUtf8(host.readAllStandardError())));

    // The last geometry the host printed for the page, in screen coordinates.
    const QRegularExpression windowLine("skinhost: window TESTPAGE_MAIN (\\d+) (\\d+) (\\d+) (\\d+)");
    QRegularExpressionMatch match;
    for (auto it = windowLine.globalMatch(out); it.hasNext();)
        match = it.next();
    QVERIFY2(match.hasMatch(), qPrintable(out));
    const QRect page(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                     match.captured(4).toInt());
    QCOMPARE(page.size(), QSize(300, 200));

    QImage image(shot);
    QVERIFY(!image.isNull());
    const int y = page.y() + 40;  // inside the panel (y 20 to 60)
    auto colourAt = [&](int x) { return image.pixelColor(page.x() + x, y).rgb() & 0xFFFFFF; };
    QCOMPARE(colourAt(redFrom - 1), 0x0000FFu);
    QCOMPARE(colourAt(redFrom), 0xFF0000u);
    QCOMPARE(colourAt(redFrom + 49), 0xFF0000u);
    QCOMPARE(colourAt(redFrom + 50), 0x0000FFu);
    QCOMPARE(colourAt(blueAt), 0x0000FFu);
    // Outside the page the root window is black.
    QCOMPARE(image.pixelColor(page.right() + 5, y).rgb() & 0xFFFFFF, 0u);
}

QTEST_GUILESS_MAIN(TestSkinHostScreenshot)
#include "tst_skinhost_screenshot.moc"
