/*
 * Combines Qt's date and time editor with the CCoreBase skin interface in one object, which is
 * both the widget and the holder of its skin settings.
 */
#ifndef CDATETIMEEDIT_H
#define CDATETIMEEDIT_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QDateTimeEdit>

// Skinned date and time edit: only the common keys.
class SKINKIT_EXPORT CDateTimeEdit : public QDateTimeEdit, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CDateTimeEdit(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    // Unlike the invokable constructor, this one has no default parent, so callers must pass one,
    // even if null.
    CDateTimeEdit(QString strID, CDataValue *pdvModule, const QDate &date, QWidget *parent);
    CDateTimeEdit(QString strID, CDataValue *pdvModule, const QDateTime &datetime, QWidget *parent);
    CDateTimeEdit(QString strID, CDataValue *pdvModule, const QTime &time, QWidget *parent);
    ~CDateTimeEdit() override;

    bool loadSkin() override;
};

#endif // CDATETIMEEDIT_H
