#ifndef CSTATISTICPERIODUSAGE_H
#define CSTATISTICPERIODUSAGE_H

#include "cstatisticusagebase.h"

// The current week, Sunday to today, one entry per day.
class CStatisticDailyUsage : public CStatisticUsageBase
{
    Q_OBJECT
public:
    explicit CStatisticDailyUsage(CStatisticsUsageWidget *page);
    void init() override;
    void loadData() override;
    void addNewRecord() override;

protected:
    void loadDataHelper(bool withoutLastRecord) override;
};

// The current bill year, one entry per bill month up to the current one.
class CStatisticMonthlyUsage : public CStatisticUsageBase
{
    Q_OBJECT
public:
    explicit CStatisticMonthlyUsage(CStatisticsUsageWidget *page);
    void init() override;
    void loadData() override;
    void addNewRecord() override;
    void saveBillDate(int day) override;

protected:
    void loadDataHelper(bool withoutLastRecord) override;
};

// Every bill year from the first one of the usage file to the current one.
class CStatisticYearlyUsage : public CStatisticUsageBase
{
    Q_OBJECT
public:
    explicit CStatisticYearlyUsage(CStatisticsUsageWidget *page);
    void init() override;
    void loadData() override;
    void addNewRecord() override;
    void saveBillDate(int day) override;

protected:
    void loadDataHelper(bool withoutLastRecord) override;
};

#endif // CSTATISTICPERIODUSAGE_H
