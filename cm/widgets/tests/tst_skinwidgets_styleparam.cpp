// Reading the style's pictures, colours and sizes from a skin tree, and cutting strips into pieces.
#include "StyleFixtures.h"

#include <CCustomStyle.h>
#include <ImageParts.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// A strip whose column x has red x and whose row y has green y: every pixel says where it came from.
QString writeCoordinateStrip(const QDir &dir, const QString &name, int width, int height)
{
    // A colour channel holds 0 to 255, so width and height must not exceed 256. The largest strips
    // used here are 98 wide and 31 high.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, y, 0));
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    // PNG keeps the pixels exactly, which the comparisons of single colour values need.
    image.save(path);
    return path;
}

// The inverse of writeCoordinateStrip: turns a pixel of a cut piece back into the column and row
// it had in the strip. The answer means something only for pieces of such a strip.
QPoint origin(const QPixmap &pixmap, int x, int y)
{
    const QRgb pixel = pixmap.toImage().pixel(x, y);
    return QPoint(qRed(pixel), qGreen(pixel));
}

} // namespace

// Most tests write pictures into the temporary folder, name them in a skin tree and build a
// CCustomStyle from it, whose constructor fills the StyleParam that is then checked. The cutting
// functions are also called directly, where the exact source of each pixel matters.
class TestStyleParam : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // init and cleanup run around every data row, so each row has its own trap and a message
        // is charged to the row that caused it.
        m_trap.reset(new MessageTrap);
    }

    void cleanup()
    {
        // Bad input is answered by results, never by messages.
        QCOMPARE(m_trap->messages(), QStringList());
        m_trap.reset();
    }

    void horizontalParts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("secondWidth");
        // Four frames of 24 columns, each cut into a cap of 10, a middle of 4 and a cap of 10, so
        // the middles take 4 x 4 = 16. At 98 a frame is still 24 wide, and the middles' picture
        // gets what the caps leave: 98 - 80 = 18.
        QTest::newRow("96 wide") << 96 << 16;
        // Two spare columns stay transparent at the right end of the middles.
        QTest::newRow("98 wide") << 98 << 18;
    }

    void horizontalParts()
    {
        QFETCH(int, width);
        QFETCH(int, secondWidth);
        const QString path = writeCoordinateStrip(QDir(m_dir.path()), QStringLiteral("button"), width, 24);
        QPixmap first, second, third;
        // Orientation 0 cuts each frame from left to right. The three results are strips again,
        // with the four frames' pieces packed side by side.
        QVERIFY(createPartsImage(path, first, second, third, 0));
        QCOMPARE(first.size(), QSize(40, 24));
        QCOMPARE(second.size(), QSize(secondWidth, 24));
        QCOMPARE(third.size(), QSize(40, 24));
        for (int frame = 0; frame < 4; ++frame) {
            // The left cap of frame 2 starts at column 20 of its strip and came from column 48 of
            // the source. First and last columns are both checked, so a cut that is off by one
            // shows.
            QCOMPARE(origin(first, frame * 10, 5), QPoint(24 * frame, 5));
            QCOMPARE(origin(first, frame * 10 + 9, 5), QPoint(24 * frame + 9, 5));
            // Middles are packed every 4 columns: frame 2 starts at 8 and came from 48 + 10 = 58.
            QCOMPARE(origin(second, frame * 4, 5), QPoint(24 * frame + 10, 5));
            QCOMPARE(origin(second, frame * 4 + 3, 5), QPoint(24 * frame + 13, 5));
            // The right cap begins after 10 + 4 columns of its frame, so that of frame 3 starts at
            // 72 + 14 = 86 and ends at 95.
            QCOMPARE(origin(third, frame * 10, 5), QPoint(24 * frame + 14, 5));
            QCOMPARE(origin(third, frame * 10 + 9, 5), QPoint(24 * frame + 23, 5));
        }
        // Column 16 exists only in the 98 wide case, where it is the first one past the four
        // middles.
        if (secondWidth > 16)
            QCOMPARE(qAlpha(second.toImage().pixel(16, 0)), 0);

        // Through the skin: each frame of the three button pieces is one cap or middle.
        CDataValue skin = styleSkin({{"Button", path}});
        CCustomStyle style(skin);
        // A reference into the style, usable only as long as the style exists.
        const StyleParam &sp = style.styleParam();
        for (int frame = 0; frame < 4; ++frame) {
            QCOMPARE(sp.pixButtonLeft[frame].size(), QSize(10, 24));
            QCOMPARE(sp.pixButtonMiddle[frame].size(), QSize(4, 24));
            QCOMPARE(sp.pixButtonRight[frame].size(), QSize(10, 24));
            QCOMPARE(origin(sp.pixButtonMiddle[frame], 0, 0), QPoint(24 * frame + 10, 0));
            QCOMPARE(origin(sp.pixButtonRight[frame], 9, 0), QPoint(24 * frame + 23, 0));
        }
    }

    void verticalParts()
    {
        const QString path = writeCoordinateStrip(QDir(m_dir.path()), QStringLiteral("handle"), 64, 31);
        QPixmap first, second, third;
        // Orientation 1 cuts from top to bottom: 14 rows, the 3 that remain of 31, then 14. The
        // four frames stay side by side, so each result keeps the full width of 64.
        QVERIFY(createPartsImage(path, first, second, third, 1));
        QCOMPARE(first.size(), QSize(64, 14));
        QCOMPARE(second.size(), QSize(64, 3));
        QCOMPARE(third.size(), QSize(64, 14));
        QCOMPARE(origin(second, 0, 0), QPoint(0, 14));
        // The bottom cap starts at row 14 + 3 = 17, so its row 13 is row 30, the last of the
        // strip.
        QCOMPARE(origin(third, 63, 13), QPoint(63, 30));

        CDataValue skin = styleSkin({{"ScrollVertHandle", path}});
        CCustomStyle style(skin);
        const StyleParam &sp = style.styleParam();
        QCOMPARE(sp.pixScrollVertHandleTop[3].size(), QSize(16, 14));
        QCOMPARE(sp.pixScrollVertHandleMiddle[3].size(), QSize(16, 3));
        QCOMPARE(sp.pixScrollVertHandleBottom[3].size(), QSize(16, 14));
        // Frame 3 of 16 columns starts at 48, and the middle starts below the top cap at row 14.
        QCOMPARE(origin(sp.pixScrollVertHandleMiddle[3], 0, 0), QPoint(48, 14));
    }

    void refusedParts_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("orientation 2") << 2 << true;
        QTest::newRow("orientation -1") << -1 << true;
        QTest::newRow("missing file") << 0 << false;
    }

    void refusedParts()
    {
        QFETCH(int, orientation);
        QFETCH(bool, fileExists);
        const QString path = fileExists
                                 ? writeCoordinateStrip(QDir(m_dir.path()), QStringLiteral("strip"), 96, 24)
                                 : m_dir.filePath(QStringLiteral("none.png"));
        // Three different sizes show that a refused call leaves all of its outputs as they were,
        // neither cleared nor exchanged.
        QPixmap first(1, 1), second(2, 2), third(3, 3);
        QVERIFY(!createPartsImage(path, first, second, third, orientation));
        QCOMPARE(first.size(), QSize(1, 1));
        QCOMPARE(second.size(), QSize(2, 2));
        QCOMPARE(third.size(), QSize(3, 3));
    }

    void narrowFramesGiveEmptyCaps()
    {
        // A frame is only 4 columns wide, too narrow for two caps of 10. The call still succeeds,
        // but the whole strip goes to the middle and the caps are null.
        const QString path = writeCoordinateStrip(QDir(m_dir.path()), QStringLiteral("narrow"), 16, 8);
        QPixmap first, second, third;
        QVERIFY(createPartsImage(path, first, second, third, 0));
        QVERIFY(first.isNull());
        QVERIFY(third.isNull());
        QCOMPARE(second.size(), QSize(16, 8));
    }

    void dividePixmapFrames()
    {
        QVERIFY(dividePixmap(QPixmap(), 0, 0, 4).isNull());
        const QPixmap strip(writeCoordinateStrip(QDir(m_dir.path()), QStringLiteral("frames"), 40, 5));
        // A strip of 40 has four frames of 10, so the last one starts at column 30.
        const QPixmap last = dividePixmap(strip, 3, 0, strip.width() / 4);
        QCOMPARE(last.size(), QSize(10, 5));
        QCOMPARE(origin(last, 0, 0), QPoint(30, 0));
        // The second number shifts the cut within the frame and the third is its width: frame 1
        // starts at 10, the cut at 12, and column 2 of the result is column 14.
        QCOMPARE(origin(dividePixmap(strip, 1, 2, 5), 2, 4), QPoint(14, 4));
    }

    void colourTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("six digits") << QStringLiteral("FF0000") << QColor(255, 0, 0, 255);
        // The opacity is the last pair of digits, 80 hexadecimal being 128. QColor's own eight
        // digit form has it first, so the text can't be handed to QColor unchanged.
        QTest::newRow("eight digits") << QStringLiteral("FF000080") << QColor(255, 0, 0, 128);
        QTest::newRow("with prefix") << QStringLiteral("#FF0000") << QColor();
        // Digits that are not hexadecimal do not make the colour invalid: GG counts as 0 and the
        // other two pairs are kept. A leading # does make it invalid.
        QTest::newRow("not hexadecimal") << QStringLiteral("GG00FF") << QColor(0, 0, 255, 255);
    }

    void colourTexts()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        // The same text under two keys, so that a button and a table colour are shown to be read
        // alike.
        CDataValue skin = styleSkin({{"ButtonColor", text}, {"TableGridLineColor", text}});
        CCustomStyle style(skin);
        // Given whatever the colour came out as.
        QCOMPARE(style.styleParam().strButtonColor, text);
        QCOMPARE(style.styleParam().colorButton.isValid(), colour.isValid());
        if (colour.isValid()) {
            QCOMPARE(style.styleParam().colorButton.rgba(), colour.rgba());
            QCOMPARE(style.styleParam().colorTableGridLine.rgba(), colour.rgba());
        }
    }

    void useSwitch_data()
    {
        QTest::addColumn<CDataValue>("skin");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("buttonColor");
        // Without the switch, a map that is present turns the style on.
        QTest::newRow("map without switch") << styleSkin({{"ButtonColor", QStringLiteral("112233")}}) << true
                                            << true << QStringLiteral("112233");
        // The switch changes only what useStyleParam answers. The map is still read and initParam
        // still succeeds.
        QTest::newRow("switched off, map still read")
            << styleSkin({{"ButtonColor", QStringLiteral("112233")}}, CDataValue(false)) << true << false
            << QStringLiteral("112233");
        QTest::newRow("null tree") << CDataValue() << false << false << QString();
        // The switch is taken over even when there is no map to read, although initParam then
        // reports failure.
        CDataValue noMap(VALUE_TYPE_MAP);
        noMap.mapSet("UseStyleParam", CDataValue(true));
        QTest::newRow("no map") << noMap << false << true << QString();
        // Keys are compared with their case, so this one is ignored without an error and the text
        // stays empty.
        QTest::newRow("key in other case") << styleSkin({{"buttoncolor", QStringLiteral("112233")}}) << true
                                           << true << QString();
    }

    void useSwitch()
    {
        QFETCH(CDataValue, skin);
        QFETCH(bool, result);
        QFETCH(bool, use);
        QFETCH(QString, buttonColor);
        CCustomStyle style(skin);
        QCOMPARE(style.useStyleParam(), use);
        QCOMPARE(style.styleParam().strButtonColor, buttonColor);
        // The constructor has no return value, so a second style is given the same tree through
        // initParam to see the result.
        CCustomStyle again(skin);
        QCOMPARE(again.initParam(skin), result);
    }

    void measuredSizes()
    {
        const QDir dir(m_dir.path());
        const QString radio52 = writeStrip(dir, QStringLiteral("radio52"), QSize(13, 13), frameColours());
        const QString check50 = writeStrip(dir, QStringLiteral("check50"), QSize(12, 9), frameColours());
        // Replaces the picture just written under the same path. 50 columns do not divide by four:
        // a frame becomes 12 wide, as checked below, and two columns are left over.
        QImage odd(50, 9, QImage::Format_ARGB32);
        odd.fill(Qt::red);
        odd.save(check50);
        CDataValue skin = styleSkin({
            {"Radio", radio52},
            {"Check", check50},
            {"SliderHoriHandle", writePicture(dir, QStringLiteral("handle"), QSize(20, 16), Qt::red)},
            {"SliderHoriGroove", writePicture(dir, QStringLiteral("groove"), QSize(30, 4), Qt::red)},
            {"HeadSortArrowUp", writePicture(dir, QStringLiteral("arrow"), QSize(7, 5), Qt::red)},
        });
        CCustomStyle style(skin);
        const StyleParam &sp = style.styleParam();
        QCOMPARE(sp.nRadioWidth, 13);
        QCOMPARE(sp.nRadioHeight, 13);
        QCOMPARE(sp.nCheckWidth, 12);
        QCOMPARE(sp.nCheckHeight, 9);
        // The handle is measured as one picture, 20 wide as it stands, while the widths of radio
        // and check are those of one frame out of four.
        QCOMPARE(sp.nSliderHoriHandleWidth, 20);
        QCOMPARE(sp.nSliderHoriHandleHeight, 16);
        QCOMPARE(sp.nSliderHoriGrooveHeight, 4);
        QCOMPARE(sp.nSortArrowWidth, 7);
        QCOMPARE(sp.pixRadio[1].toImage().pixelColor(0, 0), QColor(0, 255, 0));
    }

    void unloadableImageStillGiven()
    {
        const QString missing = m_dir.filePath(QStringLiteral("missing.png"));
        CDataValue skin = styleSkin({{"Check", missing}, {"Button", missing}, {"ProcessBar", missing}});
        CCustomStyle style(skin);
        const StyleParam &sp = style.styleParam();
        // The path is kept although nothing could be loaded from it; sizes stay 0 and pixmaps
        // null. A given path therefore doesn't prove that there is a picture.
        QCOMPARE(sp.strCheck, missing);
        QCOMPARE(sp.nCheckWidth, 0);
        QVERIFY(sp.pixCheck[0].isNull());
        QVERIFY(sp.pixButtonLeft[0].isNull());
        QVERIFY(sp.pixProcessBar.isNull());
    }

private:
    // Holds a trap only between init and cleanup.
    QScopedPointer<MessageTrap> m_trap;
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestStyleParam)
#include "tst_skinwidgets_styleparam.moc"
