#include <CDataValue.h>

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <functional>

// Pictures and text alignments of the shipped skin, checked as its user sees them.
class TestSkinPictures : public QObject
{
    Q_OBJECT

private slots:
    void signKeptInEveryState_data();
    void signKeptInEveryState();
    void iconLabelsShowASign_data();
    void iconLabelsShowASign();
    void alignmentsPlaceTextOneWay_data();
    void alignmentsPlaceTextOneWay();
    void groupArrowsPointAsTheGroupIs_data();
    void groupArrowsPointAsTheGroupIs();
};

namespace {

const char *const kStates[] = {"Normal", "Hover", "Press", "Disable"};

int colourCount(const QString &path)
{
    const QImage image(path);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 2; ++y)
        for (int x = 0; x < image.width() && colours.size() < 2; ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

QString sourcePath(const QString &skinPath)
{
    // "Skin/default/Main/x.png" names a file of this folder's "default/Main/x.png".
    QString relative = skinPath;
    if (relative.startsWith(QLatin1String("Skin/")))
        relative = relative.mid(5);
    return QDir(QStringLiteral(SKIN_SOURCE_DIR)).filePath(relative);
}

using MapVisitor = std::function<void(const CDataValue &map, const QString &where)>;

// Calls visit on every map of the tree, with the keys and indexes that lead to it.
void forEachMap(const CDataValue &node, const QString &where, const MapVisitor &visit)
{
    if (node.isObject()) {
        visit(node, where);
        for (const QByteArray &key : node.mapGetKeys())
            forEachMap(node.mapGet(key), where + QLatin1Char('/') + QString::fromLatin1(key), visit);
    } else if (node.isArray()) {
        for (unsigned int i = 0; i < node.arrayCount(); ++i)
            forEachMap(node.arrayGet(i), where + QLatin1Char('/') + QString::number(i), visit);
    }
}

// Every map of every GUI description of the default skin.
void forEachSkinMap(const MapVisitor &visit)
{
    const QDir skin(QStringLiteral(SKIN_SOURCE_DIR "/default"));
    const QStringList files = skin.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QString &file : files) {
        CDataValue tree;
        QVERIFY2(tree.readFile(skin.filePath(file)), qPrintable(file));
        forEachMap(tree, file, visit);
    }
}

// A picture that shows a sign: it is there and not one plain colour.
void verifySign(const QString &picture)
{
    const QString path = sourcePath(picture);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QVERIFY2(colourCount(path) >= 2, qPrintable(picture + QLatin1String(" is one plain colour: the sign is gone")));
}

}  // namespace

// A control without a text or an icon shows what it does by its picture alone, in whichever
// state the mouse puts it: "<prefix>Normal" with a sign means a sign in "<prefix>Hover" and the rest.
void TestSkinPictures::signKeptInEveryState_data()
{
    QTest::addColumn<QString>("picture");
    forEachSkinMap([](const CDataValue &node, const QString &where) {
        if (node.mapContains("TextID") || node.mapContains("Icon"))
            return;
        for (const QByteArray &key : node.mapGetKeys()) {
            const QString name = QString::fromLatin1(key);
            if (!name.endsWith(QLatin1String("Normal")) || !node.mapGet(key).isString()
                || colourCount(sourcePath(node.mapGet(key).asQString())) < 2)
                continue;
            const QString prefix = name.left(name.size() - 6);
            for (const char *state : kStates) {
                const QByteArray other = (prefix + QLatin1String(state)).toLatin1();
                if (other != key && node.mapContains(other) && node.mapGet(other).isString())
                    QTest::addRow("%s/%s", qPrintable(where), other.constData()) << node.mapGet(other).asQString();
            }
        }
    });
}

void TestSkinPictures::signKeptInEveryState()
{
    QFETCH(QString, picture);
    verifySign(picture);
}

// Labels whose ID ends in "ICONLABEL" say what they stand for by their picture alone: the two
// speeds in the status bar are told apart only by their arrows.
void TestSkinPictures::iconLabelsShowASign_data()
{
    QTest::addColumn<QString>("picture");
    forEachSkinMap([](const CDataValue &node, const QString &where) {
        for (const QByteArray &key : node.mapGetKeys()) {
            if (!key.endsWith("ICONLABEL"))
                continue;
            const CDataValue &image = node.mapGet(key).mapGet("Attribute").mapGet("Image");
            QTest::addRow("%s/%s", qPrintable(where), key.constData()) << (image.isString() ? image.asQString() : QString());
        }
    });
}

void TestSkinPictures::iconLabelsShowASign()
{
    QFETCH(QString, picture);
    QVERIFY2(!picture.isEmpty(), "the icon label has no picture");
    verifySign(picture);
}

// "Align" is a Qt alignment in hexadecimal: decimal-looking values such as 132 (0x132) set
// several flags of one direction, and the text lands where no one meant it.
void TestSkinPictures::alignmentsPlaceTextOneWay_data()
{
    QTest::addColumn<QString>("align");
    forEachSkinMap([](const CDataValue &node, const QString &where) {
        if (node.mapContains("Align") && node.mapGet("Align").isString())
            QTest::addRow("%s", qPrintable(where)) << node.mapGet("Align").asQString();
    });
}

void TestSkinPictures::alignmentsPlaceTextOneWay()
{
    QFETCH(QString, align);
    bool ok = false;
    const int value = align.toInt(&ok, 16);
    QVERIFY2(ok, qPrintable(align));
    const int horizontal = value & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    const int vertical = value & (Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter | Qt::AlignBaseline);
    // One flag each way (or none), and nothing else.
    QVERIFY2((horizontal & (horizontal - 1)) == 0 && (vertical & (vertical - 1)) == 0
                 && (value & ~(horizontal | vertical)) == 0,
             qPrintable(QStringLiteral("0x%1").arg(value, 0, 16)));
}

// The navigator's group arrow: "ExpandIcon" is shown while the group is folded and points right,
// at the entries it holds; "CollapseIcon" while it is open and points down, over them.
void TestSkinPictures::groupArrowsPointAsTheGroupIs_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("points");
    CDataValue config;
    QVERIFY(config.readFile(QStringLiteral(SKIN_SOURCE_DIR "/default/ExternConfig.xml")));
    const CDataValue &group = config.mapGet("PageGroupParam");
    QTest::newRow("folded") << group.mapGet("ExpandIcon").asQString() << "right";
    QTest::newRow("open") << group.mapGet("CollapseIcon").asQString() << "down";
}

void TestSkinPictures::groupArrowsPointAsTheGroupIs()
{
    QFETCH(QString, picture);
    QFETCH(QString, points);
    verifySign(picture);
    const QImage image = QImage(sourcePath(picture)).convertToFormat(QImage::Format_ARGB32);
    // A triangle is widest at its base and narrows to its tip: the inked pixels of its first and
    // last rows and columns tell which way it points.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                ink |= QRect(x, y, 1, 1);
    QVERIFY(!ink.isEmpty());
    auto count = [&](bool column, int at) {
        int n = 0;
        for (int i = 0; i < (column ? image.height() : image.width()); ++i)
            n += qAlpha(column ? image.pixel(at, i) : image.pixel(i, at)) > 128;
        return n;
    };
    const int left = count(true, ink.left()), right = count(true, ink.right());
    const int top = count(false, ink.top()), bottom = count(false, ink.bottom());
    const QString seen = left > right && left > top ? QStringLiteral("right")
                       : top > bottom && top > left ? QStringLiteral("down")
                       : QStringLiteral("elsewhere");
    QVERIFY2(seen == points, qPrintable(QStringLiteral("%1 points %2 (columns %3..%4, rows %5..%6)")
                                            .arg(picture, seen).arg(left).arg(right).arg(top).arg(bottom)));
}

QTEST_GUILESS_MAIN(TestSkinPictures)
#include "tst_skin_pictures.moc"
