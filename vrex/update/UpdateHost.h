#ifndef VREX_UPDATEHOST_H
#define VREX_UPDATEHOST_H

#include "packagerecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

class Sleeper;

// What one run works on, copied under the device mutex when the run starts, so that device
// events during the run cannot change the port or the package the run uses.
struct UpdateSnapshot
{
    QString portPath;
    int platformKind = 1;
    QVector<ImageTableEntry> imageTable; // data points into package bytes the host keeps alive
    QList<QByteArray> directoryNames;    // every name of the package's directory, in its order
    QByteArray filteredNvBlock;
    QByteArray configXml;
    QByteArray spcCode;
    int timingDivisor = 1;
    bool packageValid = true;
    QString packageDamage; // why the package cannot be used, in the program's own words
};

// The application side of an update run. Report functions are called on the worker thread and
// must only hand the report on (the application emits queued signals).
class UpdateHost
{
public:
    virtual ~UpdateHost() = default;

    virtual UpdateSnapshot takeRunSnapshot() = 0;

    virtual void SlotUpdateStatus(QString str) = 0;
    virtual void SlotUpdateProgress(int i) = 0;
    virtual void SlotSetColor(bool bRed) = 0;
    virtual void SlotSetExitBtn() = 0;
    // The run did its part and did not fail: text is the step the user takes to finish the update.
    virtual void SlotSetNextStep(QString text) = 0;

    virtual void setStartRequest(bool request) = 0;
    virtual void clearModeSwitchEnable() = 0;
    // The run restarted the device: its port goes away for a while and comes back.
    virtual void deviceRestarting() = 0;
    virtual void restartDeviceListener() = 0;
    virtual Sleeper *sleeper() = 0;
};

#endif
