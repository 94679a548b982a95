/*
 * Writes one flat-coloured PNG for each scroll-bar picture name into a skin folder under a
 * temporary directory, then makes that directory current so that relative skin paths resolve
 * there. The colours are worked out from each name's place in the list and the picture sizes from
 * the text of the name. A test draws a scroll bar, samples a pixel and compares it with the colour
 * kept for a name. The object must outlive the widgets that load from the folder, since its end
 * restores the old directory and removes the files.
 */
#ifndef SCROLLBARPICTURES_H
#define SCROLLBARPICTURES_H

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QImage>

// A folder Skin/default/PictureResource under a temporary directory, made the current directory,
// with every scroll-bar picture in a colour of its own, so a sampled pixel names the picture.
class ScrollBarPictures
{
public:
    ScrollBarPictures()
    {
        // Taken before the switch at the end, otherwise the destructor would go back to the
        // temporary folder.
        m_previous = QDir::currentPath();
        QDir(m_root.path()).mkpath(QStringLiteral("Skin/default/PictureResource"));
        int index = 0;
        for (const QString &name : names()) {
            // Distinct, opaque, well away from each other.
            const QColor colour = QColor::fromHsv((index * 37) % 360, 200, 120 + (index % 4) * 40).toRgb();
            // The colour follows the position: index 0 gets hue 0 and value 120, index 10 gets hue
            // 370 % 360 = 10 and value 120 + 2 * 40 = 200. Inserting a name shifts the colours of
            // the names after it.
            ++index;
            m_colours.insert(name, colour);
            QImage image(sizeOf(name), QImage::Format_ARGB32);
            image.fill(colour);
            image.save(m_root.filePath(QStringLiteral("Skin/default/PictureResource/") + name));
        }
        QDir::setCurrent(m_root.path());
    }
    // Leaves the folder before m_root, destroyed after this body, removes it; some platforms
    // refuse to remove the current directory.
    ~ScrollBarPictures() { QDir::setCurrent(m_previous); }

    // A name that is not in the list gives the value of a default QColor, not an error.
    QRgb colour(const QString &name) const { return m_colours.value(name).rgba(); }
    QString path() const { return m_root.path(); }

    static QStringList names()
    {
        QStringList list;
        for (const char *dir : {"right", "bottom", "left", "up"}) {
            for (const char *look : {"normal", "hover", "smallnormal", "smallhover", "smallpress",
                                     "smalldisable"})
                list << QStringLiteral("scrollbar%1%2.png").arg(dir, look);
        }
        list << "scrollbarHlargebk.png" << "scrollbarVlargebk.png";
        for (const char *look : {"normal", "select"}) {
            for (const char *part : {"LeftPart", "MiddlePart", "RightPart"})
                list << QStringLiteral("scrollbarHlarge%1%2.png").arg(look, part);
            for (const char *part : {"TopPart", "MiddlePart", "BottomPart"})
                list << QStringLiteral("scrollbarVlarge%1%2.png").arg(look, part);
        }
        // The empty part yields the undivided picture, scrollbarHsmall.png.
        for (const char *part : {"LeftPart", "MiddlePart", "RightPart", ""})
            list << QStringLiteral("scrollbarHsmall%1.png").arg(part);
        for (const char *part : {"TopPart", "MiddlePart", "BottomPart", ""})
            list << QStringLiteral("scrollbarVsmall%1.png").arg(part);
        return list;
    }

private:
    static QSize sizeOf(const QString &name)
    {
        // The match is case-sensitive, so "right" and "left" find the arrow pictures but not
        // LeftPart or RightPart.
        const bool large = !name.contains("small");
        const int across = large ? 18 : 11;
        if (name.contains("right") || name.contains("left"))
            return QSize(16, across);
        if (name.contains("bottom") || name.contains("up"))
            return QSize(across, 16);
        if (name.contains("bk"))
            return QSize(18, 18);
        const bool horizontal = name.startsWith("scrollbarH");
        // Middle parts are one pixel long: scrollbarVlargenormalMiddlePart.png is 18 by 1, while
        // scrollbarHsmall.png is 8 by 11.
        const int along = name.contains("Middle") ? 1 : (name.endsWith("small.png") ? 8 : 4);
        return horizontal ? QSize(along, across) : QSize(across, along);
    }

    QTemporaryDir m_root;
    QString m_previous;
    QHash<QString, QColor> m_colours;
};

#endif // SCROLLBARPICTURES_H
