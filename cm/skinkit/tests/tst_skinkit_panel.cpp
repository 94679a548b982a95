/*
 * Renders a skinned widget off screen and compares single pixels with expected colours, then
 * checks the signals and success flags of its page operations. Two tiny pictures are written to a
 * temporary directory first, and the data rows refer to them by path. Each painting row loads one
 * skin, may load a second over it, may call one setter, and then lists the pixels to sample.
 * Together the rows fix which background settings survive a second load and which setter clears
 * what.
 */
#include "SkinTestTree.h"

#include <CWidget.h>
#include <QtTest/QtTest>

// Pixel checks on the skinned panel's own painting, through grab().
class TestPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void painting_data();
    void painting();
    void operationsAndFlags();

private:
    QTemporaryDir m_dir;
    QString m_quad;  // 2 x 2: red, green / blue, yellow
    QString m_half;  // 2 x 1: transparent, white
};

void TestPanel::initTestCase()
{
    // PNG is lossless, so the colours come back exactly and can be compared without tolerance.
    QImage quad(2, 2, QImage::Format_ARGB32);
    quad.setPixel(0, 0, qRgb(255, 0, 0));
    quad.setPixel(1, 0, qRgb(0, 255, 0));
    quad.setPixel(0, 1, qRgb(0, 0, 255));
    quad.setPixel(1, 1, qRgb(255, 255, 0));
    m_quad = m_dir.filePath("quad.png");
    QVERIFY(quad.save(m_quad));
    // The alpha channel is needed for the transparent left pixel, through which the layer
    // underneath must show.
    QImage half(2, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(0, 0, 0, 0));
    half.setPixel(1, 0, qRgb(255, 255, 255));
    m_half = m_dir.filePath("half.png");
    QVERIFY(half.save(m_half));
}

void TestPanel::painting_data()
{
    QTest::addColumn<CDataValue>("first");
    QTest::addColumn<CDataValue>("second");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("checks");  // "x,y=RRGGBB ..." on a 40 x 40 panel; 808080 is the palette

    const CDataValue none;
    const CDataValue quad = makeMap({{"BackgroundImage", m_quad}});
    const CDataValue red = makeMap({{"BackgroundColor", "FF0000"}});
    QTest::newRow("colour") << red << none << "" << "5,5=FF0000 39,39=FF0000";
    // The last two digits do not make the colour translucent: the pixel is plain 00FF00 with
    // nothing of the grey mixed in.
    QTest::newRow("eight digits, opaque") << makeMap({{"BackgroundColor", "00FF0010"}}) << none << ""
                                          << "5,5=00FF00";
    // Stretched to 40 x 40, each source pixel covers a 20 x 20 block, so 1,0 is still red. Tiled,
    // 1,0 is already green; this pixel tells the two modes apart.
    QTest::newRow("stretched picture") << quad << none << ""
                                       << "5,5=FF0000 1,0=FF0000 35,5=00FF00 5,35=0000FF 35,35=FFFF00";
    // Tiling repeats every two pixels: at 30,3 the column is even and the row odd, which is the
    // blue source pixel.
    QTest::newRow("tiled picture") << makeMap({{"BackgroundImage", m_quad}, {"Stretch", false}}) << none << ""
                                   << "0,0=FF0000 1,0=00FF00 30,3=0000FF 39,39=FFFF00";
    QTest::newRow("colour under picture") << makeMap({{"BackgroundImage", m_half}, {"BackgroundColor", "0000FF"}})
                                          << none << "" << "5,5=0000FF 35,5=FFFFFF";
    // The second skin has no background key at all. The colour falls back to none, while in the
    // next row the picture is kept and covers the new colour.
    QTest::newRow("second load drops the colour") << red << makeMap({{"X", 0}}) << "" << "5,5=808080";
    QTest::newRow("second load keeps the picture") << quad << makeMap({{"BackgroundColor", "0000FF"}}) << ""
                                                   << "5,5=FF0000 35,35=FFFF00";
    // A skin without "Stretch" returns to stretching, although the picture itself is carried over
    // from the first load.
    QTest::newRow("second load stretches again")
        << makeMap({{"BackgroundImage", m_quad}, {"Stretch", false}}) << makeMap({{"X", 0}}) << ""
        << "1,0=FF0000 30,3=00FF00";
    QTest::newRow("picture that does not load draws nothing")
        << quad << makeMap({{"BackgroundImage", m_dir.filePath("missing.png")}}) << "" << "5,5=808080";
    QTest::newRow("colour setter clears the picture") << quad << none << "colour 00FF00" << "5,5=00FF00 35,35=00FF00";
    QTest::newRow("picture setter clears the colour") << red << none << "image half" << "5,5=808080 35,5=FFFFFF";
    QTest::newRow("tiling setter") << quad << none << "tile" << "1,0=00FF00";
    QTest::newRow("style sheet background") << makeMap({{"X", 0}}) << none << "stylesheet" << "5,5=00FF00";
}

void TestPanel::painting()
{
    QFETCH(CDataValue, first);
    QFETCH(CDataValue, second);
    QFETCH(QString, action);
    QFETCH(QString, checks);

    CDataValue module = makeMap({{"PANEL", control("CWidget", first)}});
    CWidget panel("PANEL", &module);
    // Filling with a known grey first means that any pixel the skin leaves alone reads 808080
    // instead of depending on the platform's palette.
    panel.setAutoFillBackground(true);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    panel.setPalette(palette);
    panel.setGeometry(0, 0, 40, 40);
    if (!second.isNull()) {
        CDataValue other = makeMap({{"PANEL", control("CWidget", second)}});
        panel.setDataValue(&other);
        module = other;
        // The tree in this block dies at its end, so the same skin is handed over again from a
        // tree that is declared before the panel and outlives it.
        panel.setDataValue(&module);
    }
    // The colour starts after the seven characters of "colour ", so "colour 00FF00" passes on
    // "00FF00".
    if (action.startsWith("colour"))
        panel.setBackgroundColor(action.mid(7));
    else if (action == "image half")
        panel.setBackgroundImage(m_half);
    else if (action == "tile")
        panel.setBackgroundImageStretch(false);
    else if (action == "stylesheet")
        panel.setStyleSheet("CWidget { background: #00FF00; }");

    const QImage image = panel.grab().toImage();
    // Pixel coordinates in the rows hold only for an image of exactly this size; a skin load that
    // resized the panel would be caught here.
    QCOMPARE(image.size(), QSize(40, 40));
    for (const QString &check : checks.split(' ')) {
        // "5,5=FF0000" splits into "5", "5" and "FF0000". The comparison includes alpha, so the
        // pixel must also be opaque.
        const QStringList parts = check.split(QRegularExpression("[,=]"));
        const QColor actual = image.pixelColor(parts[0].toInt(), parts[1].toInt());
        QCOMPARE(actual.name(QColor::HexArgb).toUpper(), ("#FF" + parts[2]).toUpper());
    }
}

void TestPanel::operationsAndFlags()
{
    CDataValue module = makeMap({{"PAGE", control("CWidget", makeMap({}))}});
    CWidget page("PAGE", &module);
    QCOMPARE(page.objectName(), QString("PAGE"));
    QVERIFY(page.isOKSuccess() && page.isCancelSuccess() && page.isShowSuccess() && page.isHideSuccess());

    QSignalSpy ok(&page, &CWidget::onOK), cancel(&page, &CWidget::onCancel), shown(&page, &CWidget::onShow),
        hidden(&page, &CWidget::onHide), closed(&page, &CWidget::onClose);
    page.okOperation();
    page.cancelOperation();
    page.showOperation();
    page.closeOperation();
    page.hideOperation();
    // Each operation must emit its own signal once and no other; a close that also hid the page
    // would raise the hidden count to 2.
    QCOMPARE(QList<int>({ok.count(), cancel.count(), shown.count(), hidden.count(), closed.count()}),
             QList<int>({1, 1, 1, 1, 1}));
    QVERIFY(page.isHideSuccess());

    // A page that refuses to be left answers inside hideOperation(); the flag stays until reset.
    bool refuse = true;
    // The direct connection runs the answer before hideOperation() returns, so the caller can read
    // the flag right after the call.
    connect(&page, &CWidget::onHide, &page, [&] { if (refuse) page.setHideSuccess(false); }, Qt::DirectConnection);
    page.hideOperation();
    QVERIFY(!page.isHideSuccess());
    refuse = false;
    page.hideOperation();
    QVERIFY(!page.isHideSuccess());
    page.setHideSuccess(true);
    page.hideOperation();
    QVERIFY(page.isHideSuccess());

    page.setOKSuccess(false);
    page.setCancelSuccess(false);
    page.setShowSuccess(false);
    QVERIFY(!page.isOKSuccess() && !page.isCancelSuccess() && !page.isShowSuccess());
}

QTEST_MAIN(TestPanel)
#include "tst_skinkit_panel.moc"
