/*
 * Combines QTimeEdit with the CCoreBase skin interface.
 */
#ifndef CTIMEEDIT_H
#define CTIMEEDIT_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTimeEdit>

// Skinned time edit: only the common keys.
class SKINKIT_EXPORT CTimeEdit : public QTimeEdit, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTimeEdit(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    // For C++ callers with a starting time; the parent has no default and must be passed, even if
    // null.
    CTimeEdit(QString strID, CDataValue *pdvModule, const QTime &time, QWidget *parent);
    ~CTimeEdit() override;

    bool loadSkin() override;
};

#endif // CTIMEEDIT_H
