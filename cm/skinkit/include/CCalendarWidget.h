#ifndef CCALENDARWIDGET_H
#define CCALENDARWIDGET_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QCalendarWidget>

// Skinned calendar: grid, first day of the week and the form of the day names from the skin.
class SKINKIT_EXPORT CCalendarWidget : public QCalendarWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CCalendarWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CCalendarWidget() override;

    bool loadSkin() override;
};

#endif // CCALENDARWIDGET_H
