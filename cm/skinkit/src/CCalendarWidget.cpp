/*
 * Builds a calendar whose grid, first day and day-name header come from its skin attributes;
 * loadSkin() sets these and then leaves geometry, size limits and visibility to CCoreBase.
 */
#include "CCalendarWidget.h"

CCalendarWidget::CCalendarWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QCalendarWidget(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CCalendarWidget::loadSkin();
}

CCalendarWidget::~CCalendarWidget() = default;

bool CCalendarWidget::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // Starting from the calendar's current settings keeps whatever the attributes do not mention;
    // FirstDay 7, for example, becomes Qt::Sunday while the grid stays as it was.
    bool grid = isGridVisible();
    int firstDay = firstDayOfWeek();
    int dayNames = horizontalHeaderFormat();
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "ShowGrid")
            grid = value.asBool();
        else if (key == "FirstDay")
            firstDay = value.asInt();
        else if (key == "DayNames")
            dayNames = value.asInt();
    }
    // Handed to Qt as the skin gives them, without a range test.
    setFirstDayOfWeek(Qt::DayOfWeek(firstDay));
    setGridVisible(grid);
    setHorizontalHeaderFormat(HorizontalHeaderFormat(dayNames));
    return CCoreBase::loadSkin();
}
