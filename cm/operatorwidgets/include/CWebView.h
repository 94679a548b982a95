#ifndef CWEBVIEW_H
#define CWEBVIEW_H

#include "operatorwidgets_global.h"

#include <CCoreBase.h>
#include <QtWebKitWidgets/QWebView>

// A web view that a GUI description can create, placed by the common skin keys.
class OPERATORWIDGETS_EXPORT CWebView : public QWebView, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CWebView(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CWebView() override;

    virtual bool loadSkin() override;
};

#endif // CWEBVIEW_H
