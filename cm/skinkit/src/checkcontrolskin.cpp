/*
 * Turns a check control's attributes into a style sheet for its indicator: one pass over the keys
 * collects the values, then the text is built. Pictures and size are independent, and either part
 * is left out when the skin gives none of its keys, so the result may be empty. The text IDs go
 * straight to the caller's strings, which stay as they were when the key is absent.
 */
#include "checkcontrolskin.h"
#include "skinkitprivate.h"

#include <CDataValue.h>

QString checkControlSheet(const QString &selector, const CDataValue &attributes, QString *textID,
                          QString *toolTipID)
{
    // The order matches the rules below: the picture at index 0 fills %1, the one at index 7 fills
    // %8.
    static const char *const imageKeys[8] = {"Unchecked", "UncheckedHover", "UncheckedPress",
                                             "UncheckedDisable", "Checked", "CheckedHover",
                                             "CheckedPress", "CheckedDisable"};
    QString images[8];
    int width = 13;
    int height = 13;
    bool haveImages = false;
    bool haveSize = false;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "TextID") {
            *textID = skinText(value);
        } else if (key == "ToolTipID") {
            *toolTipID = skinText(value);
        } else if (key == "IndicatorWidth") {
            // Either size key is enough to write the size rule; the other side then stays at 13. A
            // skin with only IndicatorWidth 20 gives width: 20px;height: 13px.
            width = value.asInt();
            haveSize = true;
        } else if (key == "IndicatorHeight") {
            height = value.asInt();
            haveSize = true;
        } else {
            for (int i = 0; i < 8; ++i) {
                if (key == imageKeys[i]) {
                    images[i] = value.asQString();
                    haveImages = true;
                }
            }
        }
    }
    QString sheet;
    // One picture brings in all eight rules; a state without one gets an empty url().
    if (haveImages) {
        QStringList rules{QStringLiteral("%9::indicator:unchecked:enabled{image:url(%1);}"),
                          QStringLiteral("%9::indicator:unchecked:hover:enabled{image:url(%2);}"),
                          QStringLiteral("%9::indicator:unchecked:pressed:enabled{image:url(%3);}"),
                          QStringLiteral("%9::indicator:unchecked:!enabled{image:url(%4);}"),
                          QStringLiteral("%9::indicator:checked:enabled{image:url(%5);}"),
                          QStringLiteral("%9::indicator:checked:hover:enabled{image:url(%6);}"),
                          QStringLiteral("%9::indicator:checked:pressed:enabled{image:url(%7);}"),
                          QStringLiteral("%9::indicator:checked:!enabled{image:url(%8);}")};
        QString block = blankJoined(24, 25, rules);
        if (selector == QLatin1String("QGroupBox"))
            block += QString(25, QLatin1Char(' '))
                   + QStringLiteral("QGroupBox::indicator {width: 16px;height: 16px;}")
                   + QString(25, QLatin1Char(' '));
        // All nine texts go in at once, so a path holding "%2" is not substituted again.
        sheet += block.arg(images[0], images[1], images[2], images[3], images[4], images[5],
                           images[6], images[7], selector);
    }
    // Comes last, so that it wins over the group box's 16px rule, which has the same selector.
    if (haveSize)
        sheet += QString(26, QLatin1Char(' '))
               + QStringLiteral("%1::indicator {width: %2px;height: %3px;}")
                     .arg(selector, QString::number(width), QString::number(height))
               + QString(27, QLatin1Char(' '));
    return sheet;
}
