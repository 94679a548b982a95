/*
 * Wraps text greedily at blanks and enlarges the widget to hold it. A first pass widens the widget
 * for long words, a second builds the lines, and the height is adjusted last from the line count.
 */
#include "TextWrap.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QWidget>

QString wrapTextToWidget(QWidget *widget, const QString &text, const std::function<int()> &areaWidth,
                         bool measureOnce)
{
    // Applies the style's font now, so that the measurements match what is drawn.
    widget->ensurePolished();
    // Keeping empty parts preserves runs of blanks, since each one is added back between words.
    const QStringList words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (words.size() < 2)
        return text;

    const QFontMetrics metrics(widget->font());
    const int fixedArea = measureOnce ? areaWidth() : 0;
    const auto area = [&]() { return measureOnce ? fixedArea : areaWidth(); };

    for (const QString &word : words) {
        const int wordWidth = metrics.horizontalAdvance(word);
        const int available = area();
        if (wordWidth >= available)
            widget->resize(widget->width() + wordWidth - available, widget->height());
    }

    QString result;
    QString line;
    QString previous;
    int lineCount = 0;
    int wordsOnLine = 0;
    int index = 0;
    const auto appendLine = [&](const QString &finished) {
        if (!result.isEmpty())
            result += QLatin1Char('\n');
        result += finished;
        ++lineCount;
    };
    while (index < words.size()) {
        previous = line;
        line += words.at(index);
        ++wordsOnLine;
        // With 20-pixel words, 5-pixel blanks and an area of 50, two words take 45 and stay, while
        // a third makes 70 and starts a new line. A lone word is accepted at any width, otherwise
        // its retry would never end.
        if (metrics.horizontalAdvance(line) < area() || wordsOnLine < 2) {
            if (index == words.size() - 1) {
                appendLine(line);
                break;
            }
            line += QLatin1Char(' ');
            ++index;
        } else {
            // Too wide with two or more words: close the line before this word and retry it.
            appendLine(previous);
            line.clear();
            wordsOnLine = 0;
        }
    }

    const int needed = lineCount * metrics.height();
    if (needed > widget->height())
        widget->resize(widget->width(), needed);
    return result;
}
