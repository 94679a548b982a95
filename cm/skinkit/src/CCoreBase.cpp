/*
 * Gives skinned widgets what they share: finding their own node in the description tree by ID,
 * applying its common attributes and refreshing texts. A widget class inherits both a Qt widget
 * and CCoreBase, and coreWidget() crosses from one to the other. The setters store the ID or node,
 * run loadSkin() and mirror the result for right-to-left layouts. loadSkin() ends in
 * refreshLanguage(), which is empty here and left to derived classes. The free functions at the
 * end turn skin strings into colours, pictures and wrapped text.
 */
#include "CCoreBase.h"
#include "CMirror.h"
#include "skinkitprivate.h"

#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

CMutiLanguage CCoreBase::m_mlLanguage;
// Returned by reference when a node look-up fails, so it has to stay null.
CDataValue CCoreBase::m_sNull;

CCoreBase::CCoreBase()
    : m_pdvModule(nullptr), m_pdvRoot(nullptr), m_bApplyShow(true), m_bHideInCurrentSkin(false)
{
}

CCoreBase::CCoreBase(QString strID, CDataValue *pdvModule)
    : m_strID(strID), m_pdvModule(pdvModule), m_pdvRoot(nullptr), m_bApplyShow(true),
      m_bHideInCurrentSkin(false)
{
}

CCoreBase::~CCoreBase() = default;

QWidget *CCoreBase::coreWidget() const
{
    // Casts across to the widget side of the same object. Inside the CCoreBase constructor it
    // would still yield null, so derived constructors have to call initObjectName() and loadSkin()
    // from their own bodies.
    return dynamic_cast<QWidget *>(const_cast<CCoreBase *>(this));
}

QString CCoreBase::getID() const { return m_strID; }
CDataValue *CCoreBase::getDataValue() const { return m_pdvModule; }
void CCoreBase::setRootNode(CDataValue *root) { m_pdvRoot = root; }
bool CCoreBase::isHideInCurrentSkin() const { return m_bHideInCurrentSkin; }

void CCoreBase::initObjectName()
{
    if (QWidget *w = coreWidget())
        w->setObjectName(m_strID);
}

void CCoreBase::mirrorIfRightToLeft()
{
    if (QApplication::layoutDirection() == Qt::RightToLeft)
        CMirror::mirrorControl(coreWidget());
}

void CCoreBase::setID(QString id)
{
    m_strID = id;
    initObjectName();
    loadSkin();
    mirrorIfRightToLeft();
}

void CCoreBase::setConfig(QString id, CDataValue *node)
{
    m_strID = id;
    m_pdvModule = node;
    initObjectName();
    // While this is false loadSkin() ignores Show, so a new node does not show or hide the widget
    // by that key; HideInCurrentSkin still hides it.
    m_bApplyShow = false;
    loadSkin();
    m_bApplyShow = true;
    mirrorIfRightToLeft();
}

void CCoreBase::setDataValue(CDataValue *node)
{
    m_pdvModule = node;
    m_bApplyShow = false;
    loadSkin();
    m_bApplyShow = true;
    mirrorIfRightToLeft();
}

namespace {

// Depth-first in key order; only const look-ups, so the search never changes the tree.
const CDataValue *findOwn(const CDataValue &map, const QByteArray &id)
{
    // The ID is tried at this level before any descent, so with duplicates an entry here wins over
    // one nested deeper.
    const CDataValue &entry = map.mapGet(id);
    if (!entry.isNull())
        return &entry;
    const QVector<QByteArray> keys = map.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &children = map.mapGet(key).mapGet("Childlist");
        if (children.isNull())
            continue;
        if (const CDataValue *found = findOwn(children, id))
            return found;
    }
    return nullptr;
}

} // namespace

CDataValue &CCoreBase::fineOwnNode(CDataValue *map)
{
    if (!map)
        return m_sNull;
    const CDataValue *found = findOwn(*map, m_strID.toUtf8());
    // The node lives in the caller's non-const tree, so handing it out writable is sound.
    return found ? const_cast<CDataValue &>(*found) : m_sNull;
}

const CDataValue &CCoreBase::ownNode()
{
    if (!m_pdvModule)
        return m_sNull;
    // The module node is searched first and the root only as a fallback; m_pdvRoot is null until
    // setRootNode() is called, and fineOwnNode() then gives m_sNull.
    const CDataValue &own = fineOwnNode(m_pdvModule);
    if (!own.isNull())
        return own;
    return fineOwnNode(m_pdvRoot);
}

CDataValue CCoreBase::findNodeData(CDataValue *node)
{
    if (!node)
        return CDataValue();
    const CDataValue &own = fineOwnNode(node);
    if (!own.isNull())
        return own;
    return fineOwnNode(m_pdvRoot);
}

const CDataValue &CCoreBase::ownAttributes()
{
    return ownNode().mapGet("Attribute");
}

bool CCoreBase::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    QWidget *w = coreWidget();
    if (!w)
        return false;

    // Starting from the current geometry keeps every value the skin omits. Moving keeps the size
    // and sizing keeps the corner, so key order does not matter: 0,0 100x30 with X 20 and Width 80
    // becomes 20,0 80x30.
    QRect rect = w->geometry();
    bool haveShow = false;
    bool show = false;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "X")
            rect.moveLeft(value.asInt());
        else if (key == "Y")
            rect.moveTop(value.asInt());
        else if (key == "Width")
            rect.setWidth(value.asInt());
        else if (key == "Height")
            rect.setHeight(value.asInt());
        else if (key == "MinHeight")
            w->setMinimumHeight(value.asInt());
        else if (key == "MaxHeight")
            w->setMaximumHeight(value.asInt());
        else if (key == "MinWidth")
            w->setMinimumWidth(value.asInt());
        else if (key == "MaxWidth")
            w->setMaximumWidth(value.asInt());
        else if (key == "Show") {
            haveShow = true;
            show = value.asBool();
        } else if (key == "HideInCurrentSkin") {
            m_bHideInCurrentSkin = value.asBool();
            if (m_bHideInCurrentSkin)
                w->setVisible(false);
        }
    }
    // Decided after the loop so that HideInCurrentSkin wins over Show whichever key comes first.
    if (m_bApplyShow && haveShow && !m_bHideInCurrentSkin)
        w->setVisible(show);
    w->setGeometry(rect);
    refreshLanguage();
    return true;
}

void CCoreBase::init() {}
void CCoreBase::refreshLanguage() {}
void CCoreBase::reset() {}
void CCoreBase::deviceReset() { reset(); }
void CCoreBase::closeApp() {}

void CCoreBase::refreshChildLanguage()
{
    if (QWidget *w = coreWidget()) {
        // Children may react by creating or deleting widgets: walk a snapshot.
        const QObjectList children = w->children();
        for (QObject *child : children) {
            if (CCoreBase *core = dynamic_cast<CCoreBase *>(child))
                core->refreshChildLanguage();
        }
    }
    refreshLanguage();
}

// ---- free functions used for skin values ----

namespace {

// Reads two hex digits; a missing or non-hex digit makes the whole pair 0. "1F" gives 1 * 16 + 15
// = 31, "1G" gives 0.
int hexPair(const QString &text, int at)
{
    int value = 0;
    for (int i = at; i < at + 2; ++i) {
        if (i >= text.size())
            return 0;
        const QChar c = text.at(i);
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

QColor getColor(QString text)
{
    // Six digits are red, green and blue, eight add alpha at the end. Any other length, such as
    // seven with a leading #, yields an invalid colour.
    if (text.size() != 6 && text.size() != 8)
        return QColor();
    const int alpha = text.size() == 8 ? hexPair(text, 6) : 255;
    return QColor(hexPair(text, 0), hexPair(text, 2), hexPair(text, 4), alpha);
}

// Colour of a panel background: the first six digits only, always opaque.
QColor skinOpaqueColor(const QString &text)
{
    return QColor(hexPair(text, 0), hexPair(text, 2), hexPair(text, 4));
}

QPixmap divide(const QString &path, int index)
{
    QPixmap picture(path);
    if (picture.isNull())
        return QPixmap();
    // The picture holds four equal parts side by side, index 0 to 3. A width of 103 gives quarters
    // of 25, so index 2 starts at 50 and the last 3 columns are left out.
    const int quarter = picture.width() / 4;
    return picture.copy(quarter * index, 0, quarter, picture.height());
}

QPixmap cache(const QString &path)
{
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    pixmap = QPixmap::fromImage(QImage(path), Qt::OrderedDither | Qt::OrderedAlphaDither);
    // A failed load is not cached, so the next call tries the file again.
    if (pixmap.isNull())
        return QPixmap();
    QPixmapCache::insert(path, pixmap);
    return pixmap;
}

QString autoChangeLine(QString text, int width, QFont font)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() < 2)
        return text;
    const QFontMetrics metrics(font);
    QString result;
    QString line;
    QString previous;
    int words = 0;
    int i = 0;
    const int last = parts.size() - 1;
    for (;;) {
        previous = line;
        line += parts.at(i);
        ++words;
        const int w = metrics.horizontalAdvance(line);
        // The two-word condition lets a single word wider than the limit stand alone, which
        // guarantees progress. If "aa bb" fits but "aa bb cc" does not, previous holds "aa bb "
        // with its trailing blank, and cc, whose index i has not advanced, opens the next line.
        if (w < width || words < 2) {
            if (i != last) {
                line += QLatin1Char(' ');
                ++i;
                continue;
            }
            result = result.isEmpty() ? line : result + QLatin1Char('\n') + line;
            break;
        }
        // Overflow with at least two words: the line ends before this word, which starts the next.
        result = result.isEmpty() ? previous : result + QLatin1Char('\n') + previous;
        line.clear();
        words = 0;
    }
    return result;
}
