#ifndef CLINEEDIT_H
#define CLINEEDIT_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QLineEdit>

// Skinned line edit: frame and corner radius from the skin.
class SKINKIT_EXPORT CLineEdit : public QLineEdit, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CLineEdit(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CLineEdit(QString strID, CDataValue *pdvModule, const QString &contents, QWidget *parent);
    ~CLineEdit() override;

    bool loadSkin() override;
};

#endif // CLINEEDIT_H
