/*
 * Skins a text label, plays its movie and reports mouse presses and double clicks as signals.
 * loadSkin walks the attributes once: alignment and movie take effect at once, while colour and
 * image are collected for one style sheet. Text and tooltip IDs are stored, and refreshLanguage
 * turns them into translated text.
 */
#include "CLabel.h"
#include "skinkitprivate.h"

#include <QtGui/QMovie>

CLabel::CLabel(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QLabel(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    setWordWrap(true);
    // Virtual calls in a constructor do not reach a subclass, so a subclass with its own loadSkin
    // has to call it from its own constructor.
    CLabel::loadSkin();
}

CLabel::CLabel(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent,
               Qt::WindowFlags f)
    : QLabel(text, parent, f), CCoreBase(strID, pdvModule)
{
    initObjectName();
    setWordWrap(true);
    CLabel::loadSkin();
}

CLabel::~CLabel()
{
    // QLabel does not take ownership of its movie, so the one made by setOwnMovie has to be
    // deleted here.
    delete m_ownMovie.data();
}

void CLabel::setOwnMovie(const QString &path)
{
    QMovie *fresh = new QMovie(path);
    fresh->setCacheMode(QMovie::CacheAll);
    // The new movie is installed before the old one is deleted, so the label never refers to a
    // deleted movie. A movie set from outside is only stopped, because it is not the label's to
    // delete.
    QMovie *old = movie();
    setMovie(fresh);
    if (old) {
        old->stop();
        if (old == m_ownMovie)
            delete old;
    }
    m_ownMovie = fresh;
    fresh->start();
}

bool CLabel::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    QString image;
    QString colour;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "TextID") {
            m_strTextID = skinText(value);
        } else if (key == "ToolTipID") {
            m_strToolTipID = skinText(value);
        } else if (key == "Image") {
            image = value.asQString();
        } else if (key == "Color") {
            colour = value.asQString();
        } else if (key == "Align") {
            bool ok = false;
            // Reads the value as hexadecimal Qt alignment flags: "84" gives 0x84, which is
            // AlignHCenter (0x04) plus AlignVCenter (0x80). Text that is not hexadecimal leaves
            // the alignment as it was.
            const int align = value.asQString().toInt(&ok, 16);
            if (ok)
                setAlignment(Qt::Alignment(align));
        } else if (key == "Movie") {
            setOwnMovie(value.asQString());
        }
    }
    QString sheet;
    if (!colour.isEmpty())
        sheet += QStringLiteral("QLabel{background-color:#%1;}").arg(colour);
    if (!image.isEmpty())
        sheet += QStringLiteral("QLabel{border-image:url(%1);}").arg(image);
    // With neither colour nor image the sheet is empty, which clears the one an earlier skin set.
    setStyleSheet(sheet);
    return CCoreBase::loadSkin();
}

void CLabel::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    if (!m_strToolTipID.isNull())
        setToolTip(skinToolTip(m_strToolTipID));
}

void CLabel::setTextID(QString id)
{
    m_strTextID = id;
    refreshLanguage();
}

QString CLabel::textID() const { return m_strTextID; }

void CLabel::mousePressEvent(QMouseEvent *event)
{
    emit click(this);
    QLabel::mousePressEvent(event);
}

void CLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleclick(this);
    // QWidget's default treats the double click as one more press, which emits click again.
    QWidget::mouseDoubleClickEvent(event);
}
