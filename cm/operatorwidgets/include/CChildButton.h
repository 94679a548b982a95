#ifndef CCHILDBUTTON_H
#define CCHILDBUTTON_H

#include "operatorwidgets_global.h"

#include <CButton.h>

// A page button inside a group item; its text grows by one pixel while it is checked.
class OPERATORWIDGETS_EXPORT CChildButton : public CButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CChildButton(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CChildButton(QString strID, CDataValue *pdvModule);
    ~CChildButton() override;

    static void setIconPath(QString path);

    static QString m_strIconFile;

public slots:
    void onChangeFoneSize(bool bToggle);
};

#endif // CCHILDBUTTON_H
