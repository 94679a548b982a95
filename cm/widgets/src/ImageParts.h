#ifndef IMAGEPARTS_H
#define IMAGEPARTS_H

#include <QtCore/QString>
#include <QtGui/QPixmap>

// Columns from..to-1 of frame index of a strip of four equal frames; null for a null strip.
QPixmap dividePixmap(const QPixmap &strip, int index, int from, int to);

// Splits the four-frame strip in file into strips of start caps, middles and end caps:
// orientation 0 cuts each frame left/middle/right, 1 top/middle/bottom. False, with the
// three results untouched, for any other orientation or a file that does not load.
bool createPartsImage(QString file, QPixmap &first, QPixmap &second, QPixmap &third, int orientation);

#endif // IMAGEPARTS_H
