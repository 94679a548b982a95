#ifndef CLIMITLENTEXTEDIT_H
#define CLIMITLENTEXTEDIT_H

#include "operatorwidgets_global.h"

#include <CTextEdit.h>
#include <QtCore/QPointer>

// A text edit that keeps its plain text at or below a number of UTF-16 code units, hands the
// focus to a chosen widget on Tab and reports every mouse press.
class OPERATORWIDGETS_EXPORT CLimitLenTextEdit : public CTextEdit
{
    Q_OBJECT
public:
    Q_INVOKABLE CLimitLenTextEdit(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CLimitLenTextEdit() override;

    // Takes effect at the next change of the text.
    void setMaxLength(int length);
    int getMaxLength() const;
    void setNextWidget(QWidget *widget);

signals:
    void msg_clicked(int &globalY, int &defaultTextType);

public slots:
    void textChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The next widget may go away while set; Tab then behaves as with none.
    QPointer<QWidget> m_pNextWidget;
    int m_nMaxLength;
};

#endif // CLIMITLENTEXTEDIT_H
