// Paints the default skin's style pictures (strips of four frames: normal, hover, pressed,
// disabled; check and radio strips: checked, unchecked, checked disabled, unchecked disabled).
// Usage: skinwidgets_stylegen <output folder>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <functional>

namespace {

// Fill colours of the four frames of the normal strips. White text reads clearly (at least 4.5:1)
// on the normal, hover and pressed frames; dark text on the disabled one.
const QColor kFrames[4] = {QColor(0x30, 0x69, 0xab), QColor(0x3a, 0x75, 0xb9), QColor(0x20, 0x4a, 0x7e),
                           QColor(0xb4, 0xb9, 0xbe)};
// Edge of panels and enabled indicators, and the fill of the header separators.
const QColor kEdge(0x1e, 0x3c, 0x64);
// White arrows stay visible on the blue frames.
const QColor kMark(0xff, 0xff, 0xff);

using FramePainter = std::function<void(QPainter &, const QRect &, int frame)>;

// Calls paint once per frame with that frame's rectangle in the strip, so painters must work from
// the rectangle and not from the origin. A 24 x 24 frame gives a 96 x 24 image, and frame 2 starts
// at x = 48.
QImage strip(QSize frame, const FramePainter &paint)
{
    QImage image(frame.width() * 4, frame.height(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared first; whatever a painter leaves out
    // stays transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i)
        paint(painter, QRect(QPoint(i * frame.width(), 0), frame), i);
    return image;
}

// The counterpart of strip() for pictures with a single frame.
QImage picture(QSize size, const std::function<void(QPainter &, const QRect &)> &paint)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, image.rect());
    return image;
}

void flatFrame(QPainter &p, const QRect &r, int frame)
{
    p.fillRect(r, kFrames[frame]);
}

// A panel: flat fill, a one-pixel edge, so the middle of each frame is the flat colour.
void panelFrame(QPainter &p, const QRect &r, int frame)
{
    p.fillRect(r, kEdge);
    // Painted over the edge colour, leaving one pixel of it on each side.
    p.fillRect(r.adjusted(1, 1, -1, -1), kFrames[frame]);
}

// A push button: the panel, but disabled it is light grey with a grey edge, so that it reads as
// out of use beside the blue ones and its dark grey text still reads (about 5:1).
void buttonFrame(QPainter &p, const QRect &r, int frame)
{
    // Frames 0 to 2 are the enabled ones and use the shared panel.
    if (frame < 3) {
        panelFrame(p, r, frame);
        return;
    }
    p.fillRect(r, QColor(0xa0, 0xaa, 0xb4));
    p.fillRect(r.adjusted(1, 1, -1, -1), QColor(0xe4, 0xe8, 0xec));
}

// Draws a filled triangle centred in r, twice as wide across its base as it is long. Any type
// other than up, down or left gives a right arrow.
void arrow(QPainter &p, const QRect &r, Qt::ArrowType type, const QColor &colour)
{
    const QPointF c = QRectF(r).center();
    // The shorter side sets the size, so the arrow fits a flat frame too. In a 16 x 10 frame s is
    // 2.5, and the up arrow spans x 5.5 to 10.5 and y 3.75 to 6.25.
    const qreal s = qMin(r.width(), r.height()) / 4.0;
    QPolygonF shape;
    switch (type) {
    case Qt::UpArrow: shape << QPointF(c.x() - s, c.y() + s / 2) << QPointF(c.x() + s, c.y() + s / 2)
                            << QPointF(c.x(), c.y() - s / 2); break;
    case Qt::DownArrow: shape << QPointF(c.x() - s, c.y() - s / 2) << QPointF(c.x() + s, c.y() - s / 2)
                              << QPointF(c.x(), c.y() + s / 2); break;
    case Qt::LeftArrow: shape << QPointF(c.x() + s / 2, c.y() - s) << QPointF(c.x() + s / 2, c.y() + s)
                              << QPointF(c.x() - s / 2, c.y()); break;
    default: shape << QPointF(c.x() - s / 2, c.y() - s) << QPointF(c.x() - s / 2, c.y() + s)
                   << QPointF(c.x() + s / 2, c.y()); break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(shape);
}

FramePainter arrowFrames(Qt::ArrowType type)
{
    // The type is captured by value because the returned painter runs after this function has
    // ended.
    return [type](QPainter &p, const QRect &r, int frame) {
        panelFrame(p, r, frame);
        arrow(p, r, type, kMark);
    };
}

// Indicators: 0 checked, 1 unchecked, 2 checked disabled, 3 unchecked disabled.
FramePainter indicatorFrames(bool round)
{
    return [round](QPainter &p, const QRect &r, int frame) {
        // The frame number holds two answers: 2 and 3 are disabled, 0 and 2 are checked. Frame 2
        // is therefore checked and disabled.
        const bool disabled = frame >= 2;
        const bool checked = frame % 2 == 0;
        // A one-pixel pen is centred on its path, so the half-pixel inset puts the outline on
        // whole pixels inside the frame. Without it half the line would fall into the neighbouring
        // frame.
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(disabled ? kFrames[3] : kEdge, 1));
        p.setBrush(Qt::white);
        if (round)
            p.drawEllipse(box);
        else
            p.drawRect(box);
        if (!checked)
            return;
        const QColor mark = disabled ? kFrames[3] : kFrames[0];
        if (round) {
            p.setPen(Qt::NoPen);
            p.setBrush(mark);
            // Leaves a dot 5 pixels across in a 13-pixel frame.
            p.drawEllipse(QRectF(r).adjusted(4, 4, -4, -4));
        } else {
            QPainterPath tick;
            // In frame 0 of a 13 x 13 strip the tick runs from (3, 6) down to (5.46, 9) and up to
            // (10, 3). The other checked frame is the same, shifted by its left edge.
            tick.moveTo(r.left() + 3, r.center().y());
            tick.lineTo(r.left() + r.width() * 0.42, r.bottom() - 3);
            tick.lineTo(r.right() - 2, r.top() + 3);
            p.setPen(QPen(mark, 2));
            // Clears the white brush set for the box, which would otherwise fill the open path.
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
    };
}

} // namespace

// Returns 2 for wrong usage, 1 when the folder or a picture cannot be written and 0 on success.
int main(int argc, char **argv)
{
    // Comes before the argument check because it removes Qt's own options, such as -platform
    // offscreen, from argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: skinwidgets_stylegen <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders as well. A path that names an existing file fails here.
    if (!out.exists() && !QDir().mkpath(out.path()))
        return 1;

    // The names match the picture keys in StyleParamReader.cpp. Keys read there as strips or parts
    // need strip(), and those read as single images need picture(); a mismatch would cut a picture
    // into quarters or show four frames as one.
    const QList<QPair<QString, QImage>> images = {
        {"Button", strip(QSize(24, 24), buttonFrame)},
        {"HeadHoriSection", strip(QSize(16, 24), flatFrame)},
        {"HeadVertSection", strip(QSize(24, 16), flatFrame)},
        {"HeadHoriSeparator", picture(QSize(2, 16), [](QPainter &p, const QRect &r) { p.fillRect(r, kEdge); })},
        {"HeadVertSeparator", picture(QSize(16, 2), [](QPainter &p, const QRect &r) { p.fillRect(r, kEdge); })},
        {"HeadSortArrowUp", picture(QSize(9, 9), [](QPainter &p, const QRect &r) { arrow(p, r, Qt::UpArrow, kMark); })},
        {"HeadSortArrowDown",
         picture(QSize(9, 9), [](QPainter &p, const QRect &r) { arrow(p, r, Qt::DownArrow, kMark); })},
        {"Check", strip(QSize(13, 13), indicatorFrames(false))},
        {"Radio", strip(QSize(13, 13), indicatorFrames(true))},
        {"RadioSunken", picture(QSize(13, 13), [](QPainter &p, const QRect &r) {
             // Uses the same half-pixel inset as the round indicator, so the two outlines
             // coincide, with the hover blue as its fill.
             p.setPen(QPen(kEdge, 1));
             p.setBrush(kFrames[1]);
             p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
         })},
        {"SpinUp", strip(QSize(16, 10), arrowFrames(Qt::UpArrow))},
        {"SpinDown", strip(QSize(16, 10), arrowFrames(Qt::DownArrow))},
        {"ComboArrow", strip(QSize(18, 20), arrowFrames(Qt::DownArrow))},
        {"SliderHoriGroove", picture(QSize(40, 4), [](QPainter &p, const QRect &r) { p.fillRect(r, kFrames[2]); })},
        {"SliderHoriHandle", picture(QSize(12, 18), [](QPainter &p, const QRect &r) { panelFrame(p, r, 0); })},
        {"SliderVertGroove", picture(QSize(4, 40), [](QPainter &p, const QRect &r) { p.fillRect(r, kFrames[2]); })},
        {"SliderVertHandle", picture(QSize(18, 12), [](QPainter &p, const QRect &r) { panelFrame(p, r, 0); })},
        {"ScrollUpArrow", strip(QSize(16, 16), arrowFrames(Qt::UpArrow))},
        {"ScrollDownArrow", strip(QSize(16, 16), arrowFrames(Qt::DownArrow))},
        {"ScrollLeftArrow", strip(QSize(16, 16), arrowFrames(Qt::LeftArrow))},
        {"ScrollRightArrow", strip(QSize(16, 16), arrowFrames(Qt::RightArrow))},
        {"ScrollHoriHandle", strip(QSize(16, 16), panelFrame)},
        {"ScrollVertHandle", strip(QSize(16, 16), panelFrame)},
        {"ScrollHoriChannel", picture(QSize(16, 16), [](QPainter &p, const QRect &r) {
             p.fillRect(r, QColor(0xe6, 0xeb, 0xf0));
         })},
        {"ScrollVertChannel", picture(QSize(16, 16), [](QPainter &p, const QRect &r) {
             p.fillRect(r, QColor(0xe6, 0xeb, 0xf0));
         })},
        {"ProcessBar", picture(QSize(12, 14), [](QPainter &p, const QRect &r) {
             p.fillRect(r, kFrames[0]);
             // Covers the left half of the 12-pixel picture in the lighter hover blue, which gives
             // two bands of 6 pixels.
             p.fillRect(QRect(r.left(), r.top(), 6, r.height()), kFrames[1]);
         })},
    };
    for (const auto &image : images) {
        // The .png suffix selects the file format. The first failure ends the run, and pictures
        // written before it stay in the folder.
        if (!image.second.save(out.filePath(image.first + QStringLiteral(".png")))) {
            QTextStream(stderr) << "cannot write " << image.first << "\n";
            return 1;
        }
    }
    return 0;
}
