/*
 * Cuts skin pictures that hold four frames side by side. dividePixmap() takes a column range out
 * of one frame, and createPartsImage() uses it to regroup all four frames into cap and middle
 * strips.
 */
#include "ImageParts.h"

#include <QtGui/QPainter>

QPixmap dividePixmap(const QPixmap &strip, int index, int from, int to)
{
    if (strip.isNull())
        return QPixmap();
    const int q = strip.width() / 4;
    return strip.copy(q * index + from, 0, to - from, strip.height());
}

bool createPartsImage(QString file, QPixmap &first, QPixmap &second, QPixmap &third, int orientation)
{
    // The cast turns a negative value into a huge one, so a single comparison rejects both -1 and
    // 2.
    if (static_cast<unsigned>(orientation) > 1u)
        return false;
    const QPixmap strip(file);
    if (strip.isNull())
        return false;
    const int W = strip.width();
    const int H = strip.height();

    if (orientation == 1) {
        // A height of 16 gives caps of 6 and a middle of 4. The full width is kept, so each piece
        // still holds four frames.
        const int c = (H - 3) / 2;
        first = strip.copy(0, 0, W, c);
        second = strip.copy(0, c, W, H - 2 * c);
        third = strip.copy(0, H - c, W, c);
        return true;
    }

    // For a 96-pixel strip q = 24, c = 10 and m = 4, so the caps are 40 wide and the middle 16,
    // four frames each.
    const int q = W / 4;
    const int c = (q - 3) / 2;
    const int m = (W - 8 * c) / 4;
    QPixmap left(4 * c, H), middle(W - 8 * c, H), right(4 * c, H);
    left.fill(Qt::transparent);
    middle.fill(Qt::transparent);
    right.fill(Qt::transparent);
    // Frames narrower than five pixels leave empty caps; nothing is painted into a null pixmap.
    const auto paintInto = [](QPixmap &target, const QRect &rect, const QPixmap &piece) {
        if (target.isNull() || piece.isNull())
            return;
        QPainter painter(&target);
        painter.drawPixmap(rect, piece);
    };
    for (int i = 0; i < 4; ++i) {
        paintInto(left, QRect(c * i, 0, c, H), dividePixmap(strip, i, 0, c));
        paintInto(middle, QRect(m * i, 0, m, H), dividePixmap(strip, i, c, q - c));
        paintInto(right, QRect(c * i, 0, c, H), dividePixmap(strip, i, q - c, q));
    }
    first = left;
    second = middle;
    third = right;
    return true;
}
