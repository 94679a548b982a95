/*
 * Combines QTextBrowser with the CCoreBase skin interface, with a single constructor that serves
 * both C++ callers and the object factory.
 */
#ifndef CTEXTBROWSER_H
#define CTEXTBROWSER_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTextBrowser>

// Skinned text browser: only the common keys.
class SKINKIT_EXPORT CTextBrowser : public QTextBrowser, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTextBrowser(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    ~CTextBrowser() override;

    bool loadSkin() override;
};

#endif // CTEXTBROWSER_H
