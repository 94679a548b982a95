#ifndef STYLEFIXTURES_H
#define STYLEFIXTURES_H

#include <CDataValue.h>

#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <initializer_list>
#include <utility>

// Writes a strip of four frames, frame i filled with colours[i], and returns its path.
inline QString writeStrip(const QDir &dir, const QString &name, QSize frame, const QList<QColor> &colours)
{
    QImage image(frame.width() * colours.size(), frame.height(), QImage::Format_ARGB32);
    QPainter painter(&image);
    for (int i = 0; i < colours.size(); ++i)
        painter.fillRect(QRect(i * frame.width(), 0, frame.width(), frame.height()), colours.at(i));
    painter.end();
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

// One picture of one colour.
inline QString writePicture(const QDir &dir, const QString &name, QSize size, const QColor &colour)
{
    return writeStrip(dir, name, size, {colour});
}

// Four well-apart colours for the four frames of a strip.
inline QList<QColor> frameColours()
{
    return {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};
}

using StyleEntries = std::initializer_list<std::pair<const char *, QString>>;

// A skin tree with the given "StyleParam" texts; "UseStyleParam" only when use is not null.
inline CDataValue styleSkin(StyleEntries entries, const CDataValue &use = CDataValue())
{
    CDataValue params(VALUE_TYPE_MAP);
    for (const auto &entry : entries)
        params.mapSet(entry.first, CDataValue(entry.second));
    CDataValue skin(VALUE_TYPE_MAP);
    if (!use.isNull())
        skin.mapSet("UseStyleParam", use);
    skin.mapSet("StyleParam", params);
    return skin;
}

// A GUI description node holding one control id with the given attributes.
inline CDataValue controlNode(const char *id, std::initializer_list<std::pair<const char *, CDataValue>> attributes)
{
    CDataValue attributeMap(VALUE_TYPE_MAP);
    for (const auto &entry : attributes)
        attributeMap.mapSet(entry.first, entry.second);
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("Attribute", attributeMap);
    CDataValue node(VALUE_TYPE_MAP);
    node.mapSet(id, entry);
    return node;
}

// Collects every message Qt or the code under test prints while it lives; the style code logs nothing.
class MessageTrap
{
public:
    MessageTrap() { s_messages.clear(); m_previous = qInstallMessageHandler(&MessageTrap::handler); }
    ~MessageTrap() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages; }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text) { s_messages.append(text); }
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

#endif // STYLEFIXTURES_H
