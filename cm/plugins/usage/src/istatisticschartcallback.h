#ifndef ISTATISTICSCHARTCALLBACK_H
#define ISTATISTICSCHARTCALLBACK_H

// One chart sample, speeds in bits per second.
struct BLFLOWINFO
{
    long long nDownloadSpeed = 0;
    long long nUploadSpeed = 0;
};

// What the sampler feeds the live speed chart with: one sample and a redraw per connected tick,
// a clear when the connection ends or the device goes away.
class IStatisticsChartCallback
{
public:
    virtual ~IStatisticsChartCallback() = default;
    virtual void onNewDataAvailable(long long download, long long upload) = 0;
    virtual void onRefresh() = 0;
    virtual void onClear() = 0;
};

#endif // ISTATISTICSCHARTCALLBACK_H
