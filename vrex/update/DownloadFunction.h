#ifndef VREX_DOWNLOADFUNCTION_H
#define VREX_DOWNLOADFUNCTION_H

#include "ImageDataTable.h"
#include "ProgressReporter.h"
#include "UpdateHost.h"

#include <QMutex>

#include <cstdint>

class HdlcLink;

// The package pieces the sequence writes as files and NV items.
struct ConfigDataTable
{
    ImageData cdImage;       // b.vhd
    ImageData nv;            // the filtered static NV block
    ImageData perso;         // never filled
    ImageData configuration; // config.xml
};

// Sizes that the image total is built from.
struct ProgressSizeTable
{
    uint32_t qcsblhdCfgdata = 0;
    uint32_t qcsbl = 0;
    uint32_t oemsbl = 0;
    uint32_t amss = 0;
    uint32_t cdImage = 0;
};

// The images a platform kind streams and the device models it accepts.
struct ImageMask
{
    static uint32_t forPlatformKind(int kind);
    static bool acceptsModel(uint32_t mask, uint32_t model);
};

// Steps still to do in one run.
enum StepMask : uint32_t {
    StepProgrammer = 0x02,
    StepImages = 0x04,
    StepCd = 0x08,
    StepPersoFile = 0x10,
    StepNv = 0x40,
    StepExtras = 0x80,
    StepWebuiFiles = 0x100,
    StepMaskStart = 0x1FE,
};

// What a device whose own config.xml does not read is told, with what the user can do.
QString deviceConfigUnreadableText();
// What a device whose own config.xml is longer than the tool can read back is told.
QString deviceConfigTooLargeText(quint32 size);

// What a run whose device stopped answering tells the user to do, after the failed step's own
// text where there is one.
QString deviceStoppedAnsweringText(const QString &stepText = QString());

// The steps of a run that the message table has no text for, and what their failure tells the
// user: the step before them would otherwise stand as the cause.
enum class UntoldStep { DeviceFile, VendorText, WebuiFlag, WebuiConfirm };
QString untoldStepFailedText(UntoldStep step, const QByteArray &deviceFile = QByteArray());

// How a run ended: failed, the device updated, or its part done with a step left to the user.
enum class RunOutcome { Failed, Done, ReplugToFinish };

// What a run in download mode that wrote the programmer and every image asks the user to do (the
// message table's advice, then why), and its final status.
QString replugToFinishText();
QString replugStatusText();

// One whole update against the device's diagnostic port, run on the worker thread.
class DownloadFunction
{
public:
    explicit DownloadFunction(UpdateHost *host);
    virtual ~DownloadFunction();

    virtual void run();

    static ConfigDataTable makeConfigDataTable(const UpdateSnapshot &snapshot);
    static ImageDataTable makeImageDataTable(const UpdateSnapshot &snapshot);
    static ProgressSizeTable makeProgressSizeTable(const UpdateSnapshot &snapshot);

private:
    RunOutcome runUpdateSequence(HdlcLink &link, const ConfigDataTable &config, ImageDataTable &images,
                           const ProgressSizeTable &sizes, const UpdateSnapshot &snapshot, bool *cdFlag);

    QMutex m_mutex;
    UpdateHost *m_host;
    ProgressReporter m_fileProgress;
    ProgressReporter m_imageProgress;
};

#endif
