#include <CDataValue.h>

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtTest/QtTest>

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

// A control without a text or an icon shows what it does by its picture alone, in whichever
// state the mouse puts it: "<prefix>Normal" with a sign means a sign in "<prefix>Hover" and the rest.
void collect(const CDataValue &node, const QString &where)
{
    if (node.isObject()) {
        const QVector<QByteArray> keys = node.mapGetKeys();
        const bool labelled = node.mapContains("TextID") || node.mapContains("Icon");
        for (const QByteArray &key : keys) {
            const QString name = QString::fromLatin1(key);
            if (!labelled && name.endsWith(QLatin1String("Normal")) && node.mapGet(key).isString()) {
                const QString prefix = name.left(name.size() - 6);
                const QString normal = node.mapGet(key).asQString();
                if (colourCount(sourcePath(normal)) < 2)
                    continue;
                for (const char *state : kStates) {
                    const QByteArray other = (prefix + QLatin1String(state)).toLatin1();
                    if (other == key || !node.mapContains(other) || !node.mapGet(other).isString())
                        continue;
                    QTest::addRow("%s/%s", qPrintable(where), other.constData())
                        << node.mapGet(other).asQString();
                }
            }
            collect(node.mapGet(key), where + QLatin1Char('/') + name);
        }
    } else if (node.isArray()) {
        for (unsigned int i = 0; i < node.arrayCount(); ++i)
            collect(node.arrayGet(i), where + QLatin1Char('/') + QString::number(i));
    }
}

// Labels whose ID ends in "ICONLABEL" say what they stand for by their picture
// alone: the two speeds in the status bar are told apart only by their arrows.
void collectIconLabels(const CDataValue &node, const QString &where)
{
    if (!node.isObject())
        return;
    for (const QByteArray &key : node.mapGetKeys()) {
        const QString name = QString::fromLatin1(key);
        if (name.endsWith(QLatin1String("ICONLABEL"))) {
            const CDataValue &image = node.mapGet(key).mapGet("Attribute").mapGet("Image");
            QTest::addRow("%s/%s", qPrintable(where), key.constData())
                << (image.isString() ? image.asQString() : QString());
        }
        collectIconLabels(node.mapGet(key), where);
    }
}

// "Align" is a Qt alignment in hexadecimal: decimal-looking values such as 132 (0x132) set
// several flags of one direction, and the text lands where no one meant it.
void collectAlignments(const CDataValue &node, const QString &where)
{
    if (!node.isObject())
        return;
    for (const QByteArray &key : node.mapGetKeys()) {
        const QString name = QString::fromLatin1(key);
        if (key == "Align" && node.mapGet(key).isString())
            QTest::addRow("%s", qPrintable(where)) << node.mapGet(key).asQString();
        collectAlignments(node.mapGet(key), where + QLatin1Char('/') + name);
    }
}

}  // namespace

void TestSkinPictures::signKeptInEveryState_data()
{
    QTest::addColumn<QString>("picture");
    const QDir skin(QStringLiteral(SKIN_SOURCE_DIR "/default"));
    const QStringList files = skin.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QString &file : files) {
        CDataValue tree;
        QVERIFY2(tree.readFile(skin.filePath(file)), qPrintable(file));
        collect(tree, file);
    }
}

void TestSkinPictures::signKeptInEveryState()
{
    QFETCH(QString, picture);
    const QString path = sourcePath(picture);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QVERIFY2(colourCount(path) >= 2, qPrintable(picture + QLatin1String(" is one plain colour: the sign is gone")));
}

void TestSkinPictures::iconLabelsShowASign_data()
{
    QTest::addColumn<QString>("picture");
    const QDir skin(QStringLiteral(SKIN_SOURCE_DIR "/default"));
    for (const QString &file : skin.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        CDataValue tree;
        QVERIFY2(tree.readFile(skin.filePath(file)), qPrintable(file));
        collectIconLabels(tree, file);
    }
}

void TestSkinPictures::iconLabelsShowASign()
{
    QFETCH(QString, picture);
    QVERIFY2(!picture.isEmpty(), "the icon label has no picture");
    const QString path = sourcePath(picture);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QVERIFY2(colourCount(path) >= 2, qPrintable(picture + QLatin1String(" is one plain colour")));
}

void TestSkinPictures::alignmentsPlaceTextOneWay_data()
{
    QTest::addColumn<QString>("align");
    const QDir skin(QStringLiteral(SKIN_SOURCE_DIR "/default"));
    for (const QString &file : skin.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        CDataValue tree;
        QVERIFY2(tree.readFile(skin.filePath(file)), qPrintable(file));
        collectAlignments(tree, file);
    }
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

QTEST_GUILESS_MAIN(TestSkinPictures)
#include "tst_skin_pictures.moc"
