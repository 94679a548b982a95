/*
 * Joins a Qt date edit with the shared skin base; the Q_INVOKABLE constructor can be called
 * through the meta-object, the one taking a date cannot.
 */
#ifndef CDATEEDIT_H
#define CDATEEDIT_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QDateEdit>

// Skinned date edit: only the common keys.
class SKINKIT_EXPORT CDateEdit : public QDateEdit, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CDateEdit(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CDateEdit(QString strID, CDataValue *pdvModule, const QDate &date, QWidget *parent);
    ~CDateEdit() override;

    bool loadSkin() override;
};

#endif // CDATEEDIT_H
