#ifndef CLABEL_H
#define CLABEL_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

class QMovie;

// Skinned label: translated text and tool tip, background colour, picture, animation and
// alignment from the skin; reports presses and double clicks with itself as argument.
class SKINKIT_EXPORT CLabel : public QLabel, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CLabel(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CLabel(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent,
           Qt::WindowFlags f = Qt::WindowFlags());
    ~CLabel() override;

    bool loadSkin() override;
    void refreshLanguage() override;

    void setTextID(QString id);
    QString textID() const;

signals:
    void click(QWidget *pWidget = nullptr);
    void doubleclick(QWidget *pWidget = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    QString m_strTextID;
    QString m_strToolTipID;

private:
    void setOwnMovie(const QString &path);

    // Only a movie the label made itself is freed by it; a page's own movie stays the page's.
    QPointer<QMovie> m_ownMovie;
};

#endif // CLABEL_H
