#include <QtGui/QImage>
#include <QtTest/QtTest>

// The demo's skinned dialog on a real X server with a black root window: its rounded window shape,
// its skin colour and its own title bar, read from a screenshot of the whole screen.
class TestSkinHostDemo : public QObject
{
    Q_OBJECT
private slots:
    void windowShape();

private:
    QTemporaryDir m_dir;
};

void TestSkinHostDemo::windowShape()
{
    const QString shot = m_dir.filePath("demo.png");
    QProcess host;
    host.start(QStringLiteral(SKINHOST_PATH),
               {"--resources", SKINKIT_FIXTURES "/demo", "--plugins", SKINKIT_DEMO_PLUGIN_DIR, "--screenshot", shot,
                "--quit-after", "1000"});
    QVERIFY(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    QVERIFY2(host.exitCode() == 0, qPrintable(QString::fromUtf8(host.readAllStandardError())));

    const QRegularExpression windowLine("skinhost: window DEMO_DIALOG (\\d+) (\\d+) (\\d+) (\\d+)");
    QRegularExpressionMatch match;
    for (auto it = windowLine.globalMatch(out); it.hasNext();)
        match = it.next();
    QVERIFY2(match.hasMatch(), qPrintable(out));
    const QRect dialog(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                       match.captured(4).toInt());
    QCOMPARE(dialog.size(), QSize(640, 480));

    const QImage image(shot);
    QVERIFY(!image.isNull());
    auto colourAt = [&](int x, int y) { return image.pixelColor(dialog.x() + x, dialog.y() + y).rgb() & 0xFFFFFF; };
    // Radius 16 from the skin's global look: the corners show the black root window.
    QCOMPARE(colourAt(1, 1), 0u);
    QCOMPARE(colourAt(638, 478), 0u);
    QCOMPARE(colourAt(1, 240), 0x3060A0u);  // the left edge away from the corners is the dialog
    const unsigned body = colourAt(620, 420);  // no control covers this spot
    QCOMPARE(body, 0x3060A0u);
    const unsigned title = colourAt(320, 2);
    QCOMPARE(title, 0xA04020u);
    QVERIFY(title != body);
}

QTEST_GUILESS_MAIN(TestSkinHostDemo)
#include "tst_skinhost_demo.moc"
