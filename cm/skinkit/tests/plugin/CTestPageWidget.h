#ifndef CTESTPAGEWIDGET_H
#define CTESTPAGEWIDGET_H

#include <CWidget.h>

// The page class the test plug-in registers on its own.
class CTestPageWidget : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CTestPageWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr)
        : CWidget(strID, pdvModule, parent)
    {
    }
};

#endif // CTESTPAGEWIDGET_H
