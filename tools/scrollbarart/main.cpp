// Paints the scroll-bar pictures of the default skin into a folder:
//   scrollbarart <folder>
// Every picture is drawn here from a few flat colours, so the skin carries nothing from elsewhere.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

namespace {
// Draws a fixed set of small PNG pictures with QPainter and writes them to the folder named on the
// command line. main walks tables of colours and directions, builds each file name from a prefix
// and a look name, and hands the image made by arrow, flat or sliderEnd to save. A failed write
// only raises a shared counter, so the remaining pictures are still attempted and the exit code
// tells of the failure at the end.
enum Direction { Left, Right, Up, Down };

// The name becomes part of the file name, so changing it renames the pictures. The face fills the
// button and the mark fills the triangle on it.
struct Look {
    const char *name;
    QColor face;
    QColor mark;
};

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; without this fill the corners outside the rounded
    // shapes would hold garbage instead of being transparent.
    image.fill(Qt::transparent);
    return image;
}

// A flat rounded button with a triangle pointing along the bar.
QImage arrow(int w, int h, Direction direction, const QColor &face, const QColor &mark)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0, 0, w, h), 2, 2);
    const QPointF c(w / 2.0, h / 2.0);
    // Scaling by the shorter side keeps the triangle inside the button. At 16 by 11, s is 11 *
    // 0.28 = 3.08, so a Right triangle has its tip at x 11.08 and its base at x 4.92.
    const qreal s = qMin(w, h) * 0.28;
    QPolygonF triangle;
    // In each case the first point is the tip on the centre line and the other two form the base,
    // 2 * s wide.
    switch (direction) {
    case Left:
        triangle << QPointF(c.x() - s, c.y()) << QPointF(c.x() + s, c.y() - s) << QPointF(c.x() + s, c.y() + s);
        break;
    case Right:
        triangle << QPointF(c.x() + s, c.y()) << QPointF(c.x() - s, c.y() - s) << QPointF(c.x() - s, c.y() + s);
        break;
    case Up:
        triangle << QPointF(c.x(), c.y() - s) << QPointF(c.x() - s, c.y() + s) << QPointF(c.x() + s, c.y() + s);
        break;
    case Down:
        triangle << QPointF(c.x(), c.y() + s) << QPointF(c.x() - s, c.y() - s) << QPointF(c.x() + s, c.y() - s);
        break;
    }
    p.setBrush(mark);
    p.drawPolygon(triangle);
    return image;
}

QImage flat(int w, int h, const QColor &colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// One end of a slider: rounded on the outer side, square where the middle part joins it.
QImage sliderEnd(int w, int h, bool horizontal, bool first, const QColor &colour)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const qreal r = horizontal ? w : h;
    // The rectangle is twice as long as the picture, so only one rounded end falls inside it. With
    // w 5, h 18 and first false it spans x -5 to 5: the left curve lies outside, the right one
    // ends at x 5, and at x 0 the shape has its full height to meet the middle part.
    QRectF round = horizontal ? QRectF(first ? 0 : -r, 0, 2 * r, h) : QRectF(0, first ? 0 : -r, w, 2 * r);
    p.setClipRect(QRectF(0, 0, w, h));
    p.drawRoundedRect(round, r, r);
    return image;
}

int failures = 0;

void save(const QDir &folder, const QString &name, const QImage &image)
{
    if (!image.save(folder.filePath(name), "PNG")) {
        QTextStream(stderr) << "cannot write " << folder.filePath(name) << '\n';
        ++failures;
    }
}
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Checked after the application object is built, because Qt removes the options it knows, such
    // as -platform, from argc and argv.
    if (argc != 2) {
        QTextStream(stderr) << "usage: scrollbarart <folder>\n";
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // The path "." stands for the folder itself; mkpath also creates missing parents and succeeds
    // if the folder already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << argv[1] << '\n';
        return 1;
    }

    const QColor track(0xe6, 0xea, 0xf0);
    const QColor white(0xff, 0xff, 0xff);
    const struct {
        const char *name;
        Direction h;
        Direction v;
    } ends[] = {{"add", Right, Down}, {"sub", Left, Up}};

    // Small style: 11 pixels across, 16 along the bar, four looks.
    const Look small[] = {{"smallnormal", QColor(0x3c, 0x78, 0xc8), white},
                          {"smallhover", QColor(0x5a, 0x96, 0xe6), white},
                          {"smallpress", QColor(0x28, 0x5a, 0xa0), white},
                          {"smalldisable", QColor(0xb4, 0xb4, 0xb4), QColor(0xe0, 0xe0, 0xe0)}};
    // Large style: 18 pixels across, two looks.
    const Look large[] = {{"normal", QColor(0x46, 0x82, 0xb4), white},
                          {"hover", QColor(0x64, 0xa0, 0xd2), white}};
    for (const auto &end : ends) {
        // Wrapped in a QByteArray because == on two char pointers would compare addresses, not
        // text.
        const bool add = QByteArray(end.name) == "add";
        const QString hName = add ? QStringLiteral("scrollbarright") : QStringLiteral("scrollbarleft");
        const QString vName = add ? QStringLiteral("scrollbarbottom") : QStringLiteral("scrollbarup");
        for (const Look &look : small) {
            // The first pass writes scrollbarrightsmallnormal.png, 16 wide and 11 high, and then
            // scrollbarbottomsmallnormal.png with the two sizes swapped.
            save(folder, hName + look.name + ".png", arrow(16, 11, end.h, look.face, look.mark));
            save(folder, vName + look.name + ".png", arrow(11, 16, end.v, look.face, look.mark));
        }
        // The prefixes are the same as for the small style, so only the look name keeps the files
        // apart: scrollbarrightnormal.png beside scrollbarrightsmallnormal.png.
        for (const Look &look : large) {
            save(folder, hName + look.name + ".png", arrow(16, 18, end.h, look.face, look.mark));
            save(folder, vName + look.name + ".png", arrow(18, 16, end.v, look.face, look.mark));
        }
    }

    save(folder, QStringLiteral("scrollbarHlargebk.png"), flat(18, 18, track));
    save(folder, QStringLiteral("scrollbarVlargebk.png"), flat(18, 18, track));

    const struct {
        const char *look;
        QColor colour;
    } largeSliders[] = {{"normal", QColor(0x8c, 0xa5, 0xc8)}, {"select", QColor(0x6e, 0x8c, 0xbe)}};
    for (const auto &s : largeSliders) {
        const QString h = QStringLiteral("scrollbarHlarge") + s.look;
        const QString v = QStringLiteral("scrollbarVlarge") + s.look;
        save(folder, h + "LeftPart.png", sliderEnd(5, 18, true, true, s.colour));
        // One pixel along the bar is enough, as a uniform colour looks the same however far it is
        // stretched or repeated.
        save(folder, h + "MiddlePart.png", flat(1, 18, s.colour));
        save(folder, h + "RightPart.png", sliderEnd(5, 18, true, false, s.colour));
        save(folder, v + "TopPart.png", sliderEnd(18, 5, false, true, s.colour));
        save(folder, v + "MiddlePart.png", flat(18, 1, s.colour));
        save(folder, v + "BottomPart.png", sliderEnd(18, 5, false, false, s.colour));
    }

    const QColor smallSlider(0x78, 0x96, 0xbe);
    save(folder, QStringLiteral("scrollbarHsmallLeftPart.png"), sliderEnd(4, 11, true, true, smallSlider));
    save(folder, QStringLiteral("scrollbarHsmallMiddlePart.png"), flat(1, 11, smallSlider));
    save(folder, QStringLiteral("scrollbarHsmallRightPart.png"), sliderEnd(4, 11, true, false, smallSlider));
    // A plain block without rounded ends, written in addition to the three parts.
    save(folder, QStringLiteral("scrollbarHsmall.png"), flat(8, 11, smallSlider));
    save(folder, QStringLiteral("scrollbarVsmallTopPart.png"), sliderEnd(11, 4, false, true, smallSlider));
    save(folder, QStringLiteral("scrollbarVsmallMiddlePart.png"), flat(11, 1, smallSlider));
    save(folder, QStringLiteral("scrollbarVsmallBottomPart.png"), sliderEnd(11, 4, false, false, smallSlider));
    save(folder, QStringLiteral("scrollbarVsmall.png"), flat(11, 8, smallSlider));

    // Code 1 covers a folder that cannot be created as well as a failed write; 2 is kept for wrong
    // usage.
    return failures ? 1 : 0;
}
