#ifndef CSINGLEBUTTON_H
#define CSINGLEBUTTON_H

#include "operatorwidgets_global.h"

#include <CButton.h>
#include <QtCore/QPointer>

// A navigator entry that stands for one page: checkable and auto-exclusive.
class OPERATORWIDGETS_EXPORT CSingleButton : public CButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CSingleButton(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CSingleButton(QString strID, CDataValue *pdvModule);
    ~CSingleButton() override;

    void setWidget(QWidget *page);
    QWidget *getWidget() const;
    // Icon of every single button created afterwards; empty for none.
    static void setIconPath(QString path);

    static QString m_strIconFile;

private:
    QWidget *m_pPage;
};

#endif // CSINGLEBUTTON_H
