// Generates the sample package's picture, window icon and help document at build time,
// so that no binary file is kept in the sources.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>

// Every measure is a fraction of size, so one drawing serves both the 120 pixel picture and the 32
// pixel icon. At 120 the disc's box starts at 24 and is 72 wide.
static QImage logo(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(0x1b, 0x4f, 0x8a));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xf2, 0xa9, 0x00));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6));
    return image;
}

static bool save(const QImage &image, const QString &path, const char *format)
{
    QImageWriter writer(path, format);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrexpack_assets OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    // The picture is converted to RGB888 first, which drops the alpha channel from the BMP; the
    // icon keeps its ARGB32 pixels. The chain stops at the first file that fails, after save has
    // printed the reason.
    if (!save(logo(120).convertToFormat(QImage::Format_RGB888), out.filePath(QStringLiteral("logo.bmp")), "bmp")
        || !save(logo(32), out.filePath(QStringLiteral("logo.ico")), "ico"))
        return 1;

    QPdfWriter pdf(out.filePath(QStringLiteral("help.pdf")));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setCreator(QStringLiteral("vrexpack"));
    QPainter painter(&pdf);
    // Coordinates are device units of the PDF writer, not points or millimetres, so changing its
    // resolution would move and resize both shapes.
    painter.fillRect(QRect(400, 400, 3000, 600), QColor(0x1b, 0x4f, 0x8a));
    painter.drawImage(QRect(400, 1200, 1200, 1200), logo(120));
    // Ending the painter completes the PDF, so its result decides the exit code.
    return painter.end() ? 0 : 1;
}
