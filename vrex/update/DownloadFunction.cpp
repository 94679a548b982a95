#include "DownloadFunction.h"

#include "DiagClient.h"
#include "DloadClient.h"
#include "EfsTransfer.h"
#include "HdlcLink.h"
#include "Sleeper.h"
#include "StreamingClient.h"
#include "configcompare.h"
#include "configxmlmodel.h"
#include "packagereader.h"
#include "stringtable.h"

#include <QMutexLocker>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

enum Message {
    MsgGettingStatus = 19, MsgRemoveAndRetry = 20, MsgReadVersion = 21, MsgReadFlashType = 22,
    MsgFlashMismatch = 23, MsgSpc = 24, MsgReadingConfig = 25, MsgReadConfig = 26, MsgComparing = 27,
    MsgWritingNv = 29, MsgNvError = 30, MsgHelmdeck = 31, MsgHelmdeckError = 32, MsgConfigWrite = 36,
    MsgConfigWriteError = 37, MsgOpenPort = 38, MsgPrg = 39, MsgImages = 40, MsgRedownload = 41,
    MsgClosePort = 42, MsgPrgError = 43, MsgImagesError = 44, MsgParseConfig = 45, MsgOk = 51, MsgPackageMismatch = 57,
    MsgDownloadMode = 58, MsgRestart = 60, MsgFailed = 61, MsgUnsupported = 64, MsgCompId = 65, MsgSwConfig = 66,
    MsgBandConfig = 67,
};

enum Image {
    ImgProgrammer = 0, ImgPartition = 1, ImgQcsblhdCfgdata = 2, ImgQcsbl = 3, ImgOemsblhd = 4,
    ImgOemsbl = 5, ImgAmsshd = 6, ImgAmss = 7, ImgCd = 8, ImgConfig = 11, ImgDbl = 12, ImgFsbl = 13,
    ImgOsbl = 14, ImgDsp1 = 15, ImgDsp2 = 16,
};

constexpr int FirstExtra = 17;
// The package's device-file names are checked against the limit the client sends by.
static_assert(MaxDevicePathLength == DiagClient::MaxPathLength);
constexpr uint32_t CdStreamBit = 0x400000;
constexpr uint32_t StreamedImageBits = 0x40 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000;
const char kBuildInTree[] = "kvnres/profile/build_in";
const char kDeviceConfig[] = "kvncfg/config.xml";
// The package's config.xml while the run that writes it is not finished.
const char kPendingConfig[] = "kvncfg/config.xml.new";
const char *const kConfigItems[8] = {
    "Voice_call_enable", "SN_IMEI_access", "Special_AT_Support", "Disk_attribute",
    "Device_setup_mopde", "LED_test_mode", "EFS_directory_accessible", "Diag_port_enable",
};

ImageData entry(const QVector<ImageTableEntry> &table, int index)
{
    if (index < 0 || index >= table.size() || !table[index].data)
        return {};
    return {table[index].size, table[index].data};
}

// The settings the band configuration is read from, in the order of BandConfig's fields, with the
// element of Band_conf each comes from (Band_conf's "Band" is recorded as "Band_conf").
const struct {
    const char *setting;
    const char *element;
} kBandSettings[4] = {{"Band_conf", "Band"}, {"Mode", "Mode"}, {"Order", "Order"}, {"Domain", "Domain"}};

// NV 4526, the configuration items' NV items and files of kinds 2 to 4, and the flash type a
// device reports each hold one byte; a kind-1 device's configuration item is a file of one digit.
constexpr int MaxByte = 255;
constexpr int MaxDigit = 9;

// How a setting's text reads as a decimal number, as QString::toInt reads it (blanks around it
// allowed, an optional sign, ASCII digits only), with a numeral too long for an int told apart.
struct DecimalText {
    enum Kind { Absent, NotANumber, TooLong, Number } kind = Absent;
    int value = 0;
};

DecimalText readDecimal(const ConfigXmlModel &model, const QString &name)
{
    DecimalText d;
    const auto it = std::find_if(model.NameValueList.cbegin(), model.NameValueList.cend(),
                                 [&](const QPair<QString, QString> &pair) { return pair.first == name; });
    if (it == model.NameValueList.cend())
        return d;
    const QString text = it->second.trimmed();
    int digits = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            d.kind = DecimalText::NotANumber;
            return d;
        }
        ++digits;
    }
    if (digits == 0) {
        d.kind = DecimalText::NotANumber;
        return d;
    }
    bool ok = false;
    d.value = text.toInt(&ok);
    d.kind = ok ? DecimalText::Number : DecimalText::TooLong;
    return d;
}

// The package's settings as the run writes and compares them.
struct PackageSettings {
    BandConfig band;
    int compositionId = -1; // not written when -1
    uint8_t items[8] = {}; // the configuration items' bytes, as each device model takes them
    int flashType = 0;
};

// Why the package's band configuration, composition id, configuration items or flash type cannot
// be used as they stand (empty when they can), with the values each takes. All but the flash type
// are written late in a run: refused here, before the device hears a frame, they leave nothing
// half written and are never written as a number the package does not state; a flash type no
// device reports would be blamed on the device.
QString unusableSettings(const ConfigXmlModel &package, int platformKind, PackageSettings *settings)
{
    // device: what the sentence ends with, the values it takes in place of %1.
    const auto refusal = [&](const QString &what, const QString &name, const DecimalText &d, const QString &takes,
                             const QString &device = QStringLiteral("a device takes only %1 there")) {
        if (d.kind == DecimalText::Absent)
            return QStringLiteral("its config.xml gives %1 no value, and %2").arg(what, device.arg(takes));
        return QStringLiteral("its config.xml sets %1 to \"%2\"%3, and %4")
            .arg(what, lookupSetting(package, name),
                 d.kind == DecimalText::NotANumber ? QStringLiteral(", which is not a number") : QString(),
                 device.arg(takes));
    };
    // A number of 0 to max, or nothing (an empty text) where empty is allowed.
    const auto inRange = [&](const QString &name, int max, bool emptyAllowed, int *value,
                             const QString &device = QStringLiteral("a device takes only %1 there")) {
        if (emptyAllowed && lookupSetting(package, name).isEmpty())
            return QString();
        const DecimalText d = readDecimal(package, name);
        if (d.kind == DecimalText::Number && d.value >= 0 && d.value <= max) {
            *value = d.value;
            return QString();
        }
        return refusal(QStringLiteral("\"%1\"").arg(name), name, d, QStringLiteral("0 to %1").arg(max), device);
    };
    *settings = PackageSettings();
    // A setting given twice would be written as the first and compared as the first, while the
    // package may mean the other: neither is taken.
    QVector<QPair<QString, QString>> written; // the name as recorded, and as the sentence says it
    for (const auto &b : kBandSettings)
        written.append({QLatin1String(b.setting),
                        QStringLiteral("the band configuration's \"%1\"").arg(QLatin1String(b.element))});
    for (const QString &name : QStringList{QStringLiteral("HSU_Comp_id"), QStringLiteral("Flash")})
        written.append({name, QStringLiteral("\"%1\"").arg(name)});
    for (const char *item : kConfigItems)
        written.append({QLatin1String(item), QStringLiteral("\"%1\"").arg(QLatin1String(item))});
    for (const auto &[name, what] : qAsConst(written)) {
        QStringList values;
        for (const auto &pair : package.NameValueList)
            if (pair.first == name)
                values << QLatin1Char('"') + pair.second + QLatin1Char('"');
        if (values.size() > 1)
            return QStringLiteral("its config.xml gives %1 %2 times (%3), and which one a device is to be given "
                                  "cannot be told").arg(what).arg(values.size()).arg(values.join(QStringLiteral(", ")));
    }
    BandConfig *band = &settings->band;
    int32_t *fields[4] = {&band->band, &band->mode, &band->order, &band->domain};
    for (int i = BandConfig::Band; i <= BandConfig::Domain; ++i) {
        const auto field = BandConfig::Field(i);
        const QString name = QLatin1String(kBandSettings[i].setting);
        const DecimalText d = readDecimal(package, name);
        if (d.kind == DecimalText::Number)
            *fields[i] = d.value;
        // The fields after this one are still 0, which every table takes.
        if (d.kind != DecimalText::Number || band->unwritableField() == field)
            return refusal(QStringLiteral("the band configuration's \"%1\"").arg(QLatin1String(kBandSettings[i].element)),
                           name, d, BandConfig::acceptedValues(field));
    }

    // An empty composition id is not written at all.
    if (QString why = inRange(QStringLiteral("HSU_Comp_id"), MaxByte, true, &settings->compositionId); !why.isEmpty())
        return why;

    // An empty item is written as 0 (a zero byte in a kind-1 file).
    for (int n = 0; n < 8; ++n) {
        int value = 0;
        if (QString why = inRange(QLatin1String(kConfigItems[n]), platformKind == 1 ? MaxDigit : MaxByte, true, &value);
            !why.isEmpty())
            return why;
        const bool written = !lookupSetting(package, QLatin1String(kConfigItems[n])).isEmpty();
        settings->items[n] = uint8_t(platformKind == 1 && written ? '0' + value : value);
    }

    return inRange(QStringLiteral("Flash"), MaxByte, false, &settings->flashType,
                   QStringLiteral("a device reports a flash type of %1 only"));
}

// A device file that holds whole 1024-byte blocks of this package's config.xml and nothing else is
// what a write of it cut short leaves behind; it must reach past the customer, so that the device
// is known to be this customer's.
bool isCutCopy(const QByteArray &deviceText, const QByteArray &packageConfig)
{
    constexpr int Block = 1024;
    return !deviceText.isEmpty() && deviceText.size() % Block == 0 && deviceText.size() < packageConfig.size()
        && packageConfig.startsWith(deviceText) && deviceText.contains("</CustomerID>");
}

// Everything one sequence needs besides the tables; the endings live here.
class Sequence
{
public:
    Sequence(UpdateHost *host, HdlcLink &link) : m_host(host), m_link(link), m_sleeper(host->sleeper()) {}

    void status(int message) { m_host->SlotUpdateStatus(messageText(message)); }
    // A base of 0 after the bar has moved would reset it in the middle of a run.
    void progress(int percent)
    {
        if (percent == 0 && m_shown > 0)
            return;
        m_shown = qMax(m_shown, percent);
        m_host->SlotUpdateProgress(percent);
    }
    void sleep(int ms) { m_sleeper->sleep(ms); }

    // Sends the end mark where asked, drops the file transfer, closes the port, shows the text and
    // waits; the run has failed. Where the device gave no answer to the last request (it stopped
    // answering, or the port is gone), the text goes on to say so and what to do; without a text
    // of its own (no step was announced) the run says only that.
    RunOutcome fail(const QString &text, int sleepMs, bool markEnd, DiagClient &diag)
    {
        const bool told = m_link.deviceAnswered() && !text.isEmpty();
        return end(told ? text : deviceStoppedAnsweringText(text), sleepMs, markEnd, diag);
    }
    RunOutcome fail(int message, int sleepMs, bool markEnd, DiagClient &diag)
    {
        return fail(messageText(message), sleepMs, markEnd, diag);
    }
    // A failure the device's own answer told, shown as it stands even where a later request of
    // the step went unanswered.
    RunOutcome failAsTold(int message, int sleepMs, bool markEnd, DiagClient &diag)
    {
        return end(messageText(message), sleepMs, markEnd, diag);
    }

    // The device has been restarted: no more mode switches, and the listener comes back.
    void deviceRestarted()
    {
        m_host->clearModeSwitchEnable();
        m_host->deviceRestarting();
        m_host->restartDeviceListener();
        status(MsgRestart);
        sleep(6000);
    }

    std::unique_ptr<EfsTransfer> efs;

private:
    RunOutcome end(const QString &text, int sleepMs, bool markEnd, DiagClient &diag)
    {
        if (markEnd)
            diag.markUpdateEnd();
        efs.reset();
        m_link.close();
        if (!text.isEmpty())
            m_host->SlotUpdateStatus(text);
        if (sleepMs > 0)
            sleep(sleepMs);
        return RunOutcome::Failed;
    }

    UpdateHost *m_host;
    HdlcLink &m_link;
    Sleeper *m_sleeper;
    int m_shown = 0;
};

// An NV item counts as written only when the device answers status 0, that is when it stored the
// item; otherwise the write is tried once more after a second. The last status the device answered
// is kept (left as it was when no attempt was answered).
bool writeNvTwice(DiagClient &diag, Sleeper *sleeper, int item, const uint8_t block[128], int *lastStatus = nullptr)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            sleeper->sleep(1000);
        int status = -1;
        const bool answered = diag.writeNvItem(item, block, 128, &status);
        // A lost answer leaves what the device said before standing.
        if (answered && lastStatus)
            *lastStatus = status;
        if (answered && status == 0)
            return true;
    }
    return false;
}

} // namespace

uint32_t ImageMask::forPlatformKind(int kind)
{
    switch (kind) {
    case 1:
        return 0xFD;
    case 2:
        return 0xE0040;
    case 3:
    case 4:
        return 0x3E0040;
    default:
        return 0;
    }
}

bool ImageMask::acceptsModel(uint32_t mask, uint32_t model)
{
    switch (mask) {
    case 0xFD:
        return model == 33 || model == 29;
    case 0xE0040:
        return model == 4043 || model == 19;
    case 0x3E0040:
        return model == 8 || model == 4051;
    default:
        return false;
    }
}

QString deviceConfigUnreadableText()
{
    return QStringLiteral("ERROR:The device's own config.xml cannot be read; the firmware package is not at fault. "
                          "Nothing was written. If an update of this device was cut short, run that update again "
                          "with the same package; otherwise have the device serviced.");
}

QString deviceStoppedAnsweringText(const QString &stepText)
{
    const QString advice = QStringLiteral("The device stopped answering. Remove the device, insert it again and "
                                          "press Start once more.");
    return stepText.isEmpty() ? QStringLiteral("ERROR:") + advice : stepText + QLatin1Char(' ') + advice;
}

QString untoldStepFailedText(UntoldStep step, const QByteArray &deviceFile)
{
    switch (step) {
    case UntoldStep::DeviceFile:
        return QStringLiteral("ERROR:The package's device file \"%1\" could not be written.")
            .arg(QString::fromUtf8(deviceFile));
    case UntoldStep::VendorText:
        return QStringLiteral("ERROR:The device's vendor text could not be updated.");
    case UntoldStep::WebuiFlag:
        return QStringLiteral("ERROR:The device's WEBUI NV flag could not be read.");
    case UntoldStep::WebuiConfirm:
        return QStringLiteral("ERROR:The device did not confirm the WEBUI update.");
    }
    return QString();
}

QString replugToFinishText()
{
    return messageText(MsgRedownload) + QLatin1Char('\n')
        + QStringLiteral("The firmware is written. Plug the device in again and press Start once more to finish "
                         "the update.");
}

QString replugStatusText()
{
    return QStringLiteral("Firmware written; replug to finish.");
}

QString deviceConfigTooLargeText(quint32 size)
{
    return QStringLiteral("ERROR:The device's own config.xml holds %1 bytes, more than the %2 this tool can read back; "
                          "the firmware package is not at fault, and nothing was written. Have the device serviced.")
        .arg(size)
        .arg(MaxDeviceConfigSize);
}

DownloadFunction::DownloadFunction(UpdateHost *host) : m_host(host) {}

DownloadFunction::~DownloadFunction() = default;

ConfigDataTable DownloadFunction::makeConfigDataTable(const UpdateSnapshot &snapshot)
{
    ConfigDataTable t;
    t.cdImage = entry(snapshot.imageTable, ImgCd);
    if (!snapshot.filteredNvBlock.isEmpty())
        t.nv = {uint32_t(snapshot.filteredNvBlock.size()),
                reinterpret_cast<const uint8_t *>(snapshot.filteredNvBlock.constData())};
    t.configuration = entry(snapshot.imageTable, ImgConfig);
    return t;
}

ImageDataTable DownloadFunction::makeImageDataTable(const UpdateSnapshot &snapshot)
{
    const auto &t = snapshot.imageTable;
    ImageDataTable images;
    images.mask = ImageMask::forPlatformKind(snapshot.platformKind);
    images.programmer = entry(t, ImgProgrammer);
    images.partitionTable = entry(t, ImgPartition);
    images.qcsbl = entry(t, ImgQcsbl);
    images.qcsblhdCfgdata = entry(t, ImgQcsblhdCfgdata);
    images.oemsbl = entry(t, ImgOemsbl);
    images.oemsblhd = entry(t, ImgOemsblhd);
    images.amss = entry(t, ImgAmss);
    images.amsshd = entry(t, ImgAmsshd);
    images.dbl = entry(t, ImgDbl);
    images.osbl = entry(t, ImgOsbl);
    images.fsbl = entry(t, ImgFsbl);
    images.dsp1 = entry(t, ImgDsp1);
    images.dsp2 = entry(t, ImgDsp2);
    return images;
}

ProgressSizeTable DownloadFunction::makeProgressSizeTable(const UpdateSnapshot &snapshot)
{
    const auto &t = snapshot.imageTable;
    ProgressSizeTable s;
    s.qcsblhdCfgdata = entry(t, ImgQcsblhdCfgdata).size;
    s.qcsbl = entry(t, ImgQcsbl).size;
    s.oemsbl = entry(t, ImgOemsbl).size;
    s.amss = entry(t, ImgAmss).size;
    s.cdImage = entry(t, ImgCd).size;
    return s;
}

void DownloadFunction::run()
{
    if (!m_host)
        return;
    QMutexLocker running(&m_mutex);
    const UpdateSnapshot snapshot = m_host->takeRunSnapshot();
    // The window's check of the package again, whole, for a caller that did not make it: a package
    // the update could not finish would leave the device half written.
    const QString gap = snapshot.packageValid
        ? packageContentsFault(snapshot.platformKind, snapshot.imageTable, snapshot.directoryNames,
                               snapshot.filteredNvBlock)
        : QString();
    if (!snapshot.packageValid || !gap.isEmpty()) {
        // Nothing of a package that could not be read goes to the device; the port stays shut.
        m_host->SlotUpdateStatus(gap.isEmpty() ? snapshot.packageDamage : damagedPackageText(gap));
        m_host->SlotSetExitBtn();
        m_host->SlotUpdateProgress(0);
        m_host->setStartRequest(false);
        return;
    }
    const ConfigDataTable config = makeConfigDataTable(snapshot);
    ImageDataTable images = makeImageDataTable(snapshot);
    const ProgressSizeTable sizes = makeProgressSizeTable(snapshot);

    HdlcLink link;
    link.setTimingDivisor(snapshot.timingDivisor);
    if (link.openDiagPort(snapshot.portPath) != 0) {
        m_host->SlotUpdateStatus(messageText(MsgOpenPort));
        m_host->SlotSetExitBtn();
    } else {
        bool cdFlag = false;
        const RunOutcome outcome = runUpdateSequence(link, config, images, sizes, snapshot, &cdFlag);
        link.close();
        if (outcome == RunOutcome::Done) {
            m_host->SlotUpdateProgress(100);
            m_host->SlotUpdateStatus(messageText(MsgOk));
            m_host->SlotSetColor(false);
            m_host->SlotSetExitBtn();
        } else if (outcome == RunOutcome::ReplugToFinish) {
            // Nothing failed: the advice becomes the step the user takes to finish the update.
            m_host->SlotUpdateStatus(replugStatusText());
            m_host->SlotSetNextStep(replugToFinishText());
            m_host->SlotSetExitBtn();
        } else {
            m_host->SlotUpdateStatus(messageText(MsgFailed));
            m_host->SlotSetExitBtn();
            m_host->SlotUpdateProgress(0);
        }
    }
    m_host->setStartRequest(false);
    link.close();
}

RunOutcome DownloadFunction::runUpdateSequence(HdlcLink &link, const ConfigDataTable &config, ImageDataTable &images,
                                         const ProgressSizeTable &sizes, const UpdateSnapshot &snapshot,
                                         bool *cdFlag)
{
    Sleeper *sleeper = m_host->sleeper();
    Sequence seq(m_host, link);

    // 1. Set up.
    DiagClient diag(&link);
    diag.setSpcCode(snapshot.spcCode);
    DloadClient dload(&link, sleeper);
    UpdateHost *host = m_host;
    const auto callback = [host](int percent) { host->SlotUpdateProgress(percent); };
    m_fileProgress.setCallback(callback);
    m_imageProgress.setCallback(callback);
    *cdFlag = false;
    uint32_t stepMask = StepMaskStart;

    // 2. Package check.
    if (!config.cdImage.data || !config.configuration.data || ((stepMask & StepNv) && !config.nv.data)) {
        link.close();
        return RunOutcome::Failed;
    }
    if (!config.perso.data)
        stepMask &= ~uint32_t(StepPersoFile);

    // 3. The package's own settings.
    const QByteArray packageConfig(reinterpret_cast<const char *>(config.configuration.data),
                                   int(config.configuration.size));
    // Refused before the device hears a frame: a damaged one would compare with any device.
    ConfigXmlModel package;
    if (!readPackageConfig(&package, packageConfig))
        return seq.fail(MsgParseConfig, 6000, false, diag);
    // The band configuration is written last of the settings: one the device cannot be given would
    // leave everything before it written and every rerun stopped in the same place.
    PackageSettings settings;
    if (const QString why = unusableSettings(package, snapshot.platformKind, &settings); !why.isEmpty())
        return seq.fail(damagedPackageText(why), 6000, false, diag);

    // 4, 5. What does the device run?
    diag.markUpdateStart();
    seq.status(MsgGettingStatus);
    enum class Found { Firmware, Download } found = Found::Firmware;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (diag.efsHello(false) == 0) {
            found = Found::Firmware;
            break;
        }
        if (dload.dloadNop() == 0) {
            found = Found::Download;
            break;
        }
        const int marked = diag.markUpdateStart();
        if (attempt == 2) {
            if (marked != 0) {
                // Neither protocol answers: the device is taken to sit in streaming mode.
                StreamingClient streaming(&link, &images, &m_imageProgress, sleeper);
                streaming.streamingReset();
                seq.status(MsgRemoveAndRetry);
                seq.sleep(3000);
                diag.markUpdateEnd();
                link.close();
                return RunOutcome::Failed;
            }
            found = Found::Firmware;
        }
    }

    uint32_t model = 0;
    bool recovery = false;
    if (found == Found::Firmware) {
        // 6. Firmware path.
        uint8_t record[44] = {};
        if (diag.queryExtendedBuildId(record) != 0)
            return seq.fail(MsgReadVersion, 6000, true, diag);
        model = uint32_t(record[8]) | uint32_t(record[9]) << 8 | uint32_t(record[10]) << 16
                | uint32_t(record[11]) << 24;
        const char *text = reinterpret_cast<const char *>(record + 12);
        const QByteArray buildId(text, int(qstrnlen(text, 32)));
        if (!ImageMask::acceptsModel(images.mask, model))
            return seq.fail(MsgPackageMismatch, 6000, true, diag);
        if (images.mask == 0xFD) {
            const char c = buildId.size() > 4 ? buildId[4] : '\0';
            const int generation = (c >= '0' && c <= '9') ? c - '0' : 0;
            if (generation <= 2)
                return seq.fail(MsgUnsupported, 6000, false, diag);
        }
        if (lookupSetting(package, QStringLiteral("Firmware_Internal_Ver")) == QString::fromLatin1(buildId))
            stepMask &= ~uint32_t(StepProgrammer | StepImages);
        int flashType = 0;
        if (diag.readFlashType(&flashType) != 0)
            return seq.fail(MsgReadFlashType, 6000, true, diag);
        if (settings.flashType != flashType)
            return seq.fail(MsgFlashMismatch, 6000, true, diag);
        seq.efs.reset(new EfsTransfer(&link, &m_fileProgress, sleeper));
        diag.setOperatingMode(1);
        if (diag.sendSpc() != 0) {
            seq.status(MsgSpc);
            seq.sleep(6000);
        }
        seq.status(MsgReadingConfig);
        // One byte more than the file may hold: the text always ends in a zero byte.
        std::vector<uint8_t> deviceConfig(MaxDeviceConfigSize + 1, 0);
        uint32_t size = 0;
        const int read = seq.efs->readDeviceFile(kDeviceConfig, deviceConfig.data(), MaxDeviceConfigSize, &size);
        if (read == EfsTransfer::TooLarge)
            return seq.fail(deviceConfigTooLargeText(size), 6000, true, diag);
        if (read != 0 || size == 0)
            return seq.fail(MsgReadConfig, 6000, true, diag);
        seq.status(MsgComparing);
        QString compareText;
        const QByteArray deviceText(reinterpret_cast<const char *>(deviceConfig.data()), int(size));
        if (isCutCopy(deviceText, packageConfig)) {
            // An earlier run of this package passed the comparison and was cut while it wrote the
            // file: nothing it names is known to be on the device, so every step runs.
        } else if (!ConfigXmlModel().setContent(deviceText)) {
            return seq.fail(deviceConfigUnreadableText(), 6000, true, diag);
        } else if (compareDeviceConfig(&compareText, deviceText, packageConfig, &stepMask) != 0) {
            return seq.fail(compareText, 6000, true, diag);
        }
    } else {
        // 7. Download-mode path: only the programmer and the images.
        stepMask = StepProgrammer | StepImages;
        int flashType = 0;
        if (dload.dloadFlashType(&flashType) != 0)
            return seq.fail(MsgReadFlashType, 0, true, diag);
        if (settings.flashType != flashType)
            return seq.fail(MsgFlashMismatch, 6000, true, diag);
        int dmssModel = 0;
        if (dload.dloadModelId(&dmssModel) == 0) {
            model = uint32_t(dmssModel);
            if (!ImageMask::acceptsModel(images.mask, model))
                return seq.fail(MsgFlashMismatch, 6000, true, diag);
        }
        seq.efs.reset(new EfsTransfer(&link, &m_fileProgress, sleeper));
        seq.status(MsgDownloadMode);
        recovery = true;
    }
    EfsTransfer &efs = *seq.efs;

    // Model 4051 takes the CD image as a streamed image, which cannot be empty; refused before
    // anything is written.
    if (model == 4051 && !recovery && config.cdImage.size == 0)
        return seq.fail(damagedPackageText(QStringLiteral("the image \"b.vhd\" is empty, and a device of model 4051 "
                                                          "takes it as a streamed image")),
                        6000, true, diag);

    // 8. Image total, in 64 bits.
    uint64_t total = 0;
    if (stepMask & StepImages) {
        const struct {
            uint32_t bit;
            uint32_t size;
        } parts[] = {
            {0x08, sizes.qcsblhdCfgdata}, {0x04, sizes.qcsbl}, {0x10, sizes.oemsbl}, {0x40, sizes.amss},
            {0x20000, images.dbl.size},   {0x40000, images.osbl.size}, {0x80000, images.fsbl.size},
            {0x100000, images.dsp1.size}, {0x200000, images.dsp2.size},
        };
        for (const auto &p : parts)
            if (images.mask & p.bit)
                total += p.size;
    }
    if (stepMask & StepCd)
        total += sizes.cdImage;

    // Extra device files sit after the fixed images; one extra is enough to write them. What a
    // failure tells, empty when each was written.
    const auto writeExtras = [&]() {
        for (int i = FirstExtra; i < snapshot.imageTable.size(); ++i) {
            const ImageTableEntry &e = snapshot.imageTable[i];
            if (efs.replaceDeviceFile(false, e.name, e.data, e.size) != 0)
                return untoldStepFailedText(UntoldStep::DeviceFile, e.name);
        }
        return QString();
    };
    const bool hasExtras = snapshot.imageTable.size() > FirstExtra;

    // 9. Extras and the WEBUI marker.
    bool webuiMarker = false;
    if ((stepMask & StepExtras) && model == 4051) {
        if (!recovery && hasExtras) {
            for (int i = 0; i < 3; ++i)
                efs.deleteDeviceTree(kBuildInTree);
            if (const QString failed = writeExtras(); !failed.isEmpty())
                return seq.fail(failed, 3000, true, diag);
        }
    } else if (model == 8) {
        int marker = 0;
        // In its firmware the device answers it; silence there means the device is lost before
        // anything was written, and the steps after it would fail in turn and be blamed instead.
        // (A device in download mode does not speak DIAG.)
        if (diag.queryVersionMarker(&marker) == DiagClient::NotAnswered && !recovery)
            return seq.fail(QString(), 6000, true, diag);
        webuiMarker = marker == 2;
    }

    // 10. WEBUI files and the vendor text.
    if ((stepMask & StepWebuiFiles) && webuiMarker) {
        for (int i = 0; i < 3; ++i)
            efs.deleteDeviceTree(kBuildInTree);
        if (const QString failed = hasExtras ? writeExtras() : QString(); !failed.isEmpty())
            return seq.fail(failed, 3000, true, diag);
        const QString vendorFailed = untoldStepFailedText(UntoldStep::VendorText);
        QByteArray vendorText;
        if (diag.readVendorText(&vendorText) != 0)
            return seq.fail(vendorFailed, 3000, true, diag);
        seq.sleep(2000);
        QString vendorCode;
        if (diag.readVendorCode(&vendorCode) != 0)
            return seq.fail(vendorFailed, 3000, true, diag);
        if (!vendorText.isEmpty() && !vendorCode.isEmpty()) {
            seq.sleep(2000);
            if (diag.writeVendorText(vendorText + vendorCode.toLatin1()) != 0)
                return seq.fail(vendorFailed, 3000, true, diag);
        }
    }

    // 11. Static NV.
    int base = 0;
    if (stepMask & StepNv) {
        seq.status(MsgWritingNv);
        const int r = efs.restoreStaticNv(config.nv.data, int(config.nv.size));
        base = model == 4051 ? 2 : 0;
        if (r != 0)
            return seq.fail(MsgNvError, 6000, true, diag);
        if (webuiMarker) {
            int flag = 0;
            if (diag.readWebuiNvFlag(&flag) != 0)
                return seq.fail(untoldStepFailedText(UntoldStep::WebuiFlag), 0, true, diag);
            if (flag != 0) {
                uint8_t block[128] = {1};
                if (!writeNvTwice(diag, sleeper, 15011, block))
                    return seq.fail(MsgNvError, 6000, true, diag);
            }
        }
    }

    // 12. CD image.
    bool cdByStreaming = false;
    if (stepMask & StepCd) {
        *cdFlag = true;
        if (model != 4051) {
            seq.progress(5);
            seq.status(MsgHelmdeck);
            uint64_t share = 0;
            if (total > 0)
                share = total <= 99 ? uint64_t(config.cdImage.size) * 100 / total
                                    : uint64_t(config.cdImage.size) / (total / 100);
            // The truncated hundredth can make the CD image's share exceed the whole bar.
            share = qMin<uint64_t>(share, 100);
            efs.setProgressRange(int(share), base);
            if (efs.replaceDeviceFile(model == 8, "b.vhd", config.cdImage.data, config.cdImage.size) != 0)
                return seq.fail(MsgHelmdeckError, 6000, true, diag);
            base += int(share);
            // Later file writes report at the new base instead of restarting the CD image's range.
            efs.setProgressRange(0, base);
        } else {
            images.cdImage = config.cdImage;
            cdByStreaming = true;
        }
    }

    // 13. The device's CD-image flag.
    if (model == 4051 && !recovery) {
        const auto setFlag = [&]() {
            int value = 1, error = 0;
            if (diag.accessCdImageFlag(1, &value, &error) != 0) {
                value = 1;
                diag.accessCdImageFlag(1, &value, &error);
            }
        };
        if (cdByStreaming) {
            setFlag();
        } else {
            int value = 0, error = 0;
            if (diag.accessCdImageFlag(0, &value, &error) != 0 || value != 0) {
                images.cdImage = config.cdImage;
                cdByStreaming = true;
                setFlag();
            }
        }
    }

    // 14. Configuration.
    if (!recovery) {
        // The device's config.xml records what the device holds, and the next run's comparison skips
        // what it names: the new text waits under another name until every step it stands for is done,
        // and a cut write leaves the old file whole.
        seq.status(MsgConfigWrite);
        const int r = efs.replaceDeviceFile(false, kPendingConfig, config.configuration.data,
                                            config.configuration.size);
        seq.progress(base);
        if (r != 0)
            return seq.fail(MsgConfigWriteError, 6000, true, diag);

        if (settings.compositionId >= 0) {
            uint8_t block[128] = {static_cast<uint8_t>(settings.compositionId)};
            int status = -1;
            // Only a firmware that has no such item to write is one this package does not support.
            if (!writeNvTwice(diag, sleeper, 4526, block, &status)) {
                if (status >= 0 && nvWriteOutcome(status) == NvWriteOutcome::NotApplicable)
                    return seq.failAsTold(MsgUnsupported, 6000, true, diag);
                return seq.fail(MsgCompId, 6000, true, diag);
            }
        }

        for (int n = 1; n <= 8; ++n) {
            const uint8_t number = settings.items[n - 1];
            if (model == 4043 || model == 19) {
                const QByteArray path = QByteArray("kvncfg//cfgitem_000") + QByteArray::number(n);
                if (efs.writeDeviceFile(false, path, &number, 1, false) != 0)
                    return seq.fail(MsgSwConfig, 6000, true, diag);
            } else if (model == 33 || model == 29) {
                const QByteArray path = QByteArray("kvncfg//cfgitem_0") + QByteArray::number(n) + ".txt";
                if (efs.writeDeviceFile(false, path, &number, 1, false) != 0)
                    return seq.fail(MsgSwConfig, 6000, true, diag);
            } else if (model == 8 || model == 4051) {
                uint8_t block[128] = {number};
                if (!writeNvTwice(diag, sleeper, 15000 + n, block))
                    return seq.fail(MsgSwConfig, 6000, true, diag);
            }
            seq.progress(base);
        }

        diag.markUpdateStart();
        if (!efs.writeBandConfig(settings.band))
            return seq.fail(MsgBandConfig, 6000, true, diag);
        if ((stepMask & StepWebuiFiles) && webuiMarker && diag.confirmWebuiUpdate() != 0)
            return seq.fail(untoldStepFailedText(UntoldStep::WebuiConfirm), 6000, true, diag);
        if (efs.renameDeviceFile(false, kPendingConfig, kDeviceConfig) != 0)
            return seq.fail(MsgConfigWriteError, 6000, true, diag);
    }

    // 15. Programmer.
    if ((stepMask & StepProgrammer) || (model == 4051 && cdByStreaming)) {
        diag.markUpdateStart();
        seq.status(MsgPrg);
        const bool low = model == 8 || model == 4051;
        if (dload.uploadProgrammer(images.programmer.data, images.programmer.size, low) != 0)
            return seq.fail(MsgPrgError, 6000, true, diag);
    }

    // 16. Images.
    if (stepMask & StepImages) {
        if (model == 4051 && cdByStreaming && !recovery)
            images.mask |= CdStreamBit;
        if (!*cdFlag)
            seq.progress(5);
        seq.status(MsgImages);
        StreamingClient streaming(&link, &images, &m_imageProgress, sleeper);
        streaming.setProgressRange(100 - base, base);
        seq.sleep(500);
        if (const int r = streaming.flashImages()) {
            qWarning("The image download failed with code %d.", r);
            return seq.fail(MsgImagesError, 6000, true, diag);
        }
        streaming.streamingReset();
        seq.deviceRestarted();
        if (recovery) {
            // Every image is written, but a device found in download mode is only whole once it
            // restarted from them and a run in its firmware did the rest. (A run in download mode
            // always writes the programmer and the images.)
            seq.status(MsgRedownload);
            link.close();
            seq.efs.reset();
            seq.sleep(6000);
            return RunOutcome::ReplugToFinish;
        }
    } else if (model == 4051 && cdByStreaming) {
        images.mask = (images.mask & ~StreamedImageBits) | CdStreamBit;
        StreamingClient streaming(&link, &images, &m_imageProgress, sleeper);
        streaming.setProgressRange(100 - base, base);
        seq.status(MsgHelmdeck);
        seq.sleep(500);
        if (streaming.flashImages() != 0)
            return seq.fail(MsgHelmdeckError, 0, true, diag);
        streaming.streamingReset();
        seq.deviceRestarted();
    }

    // 17. Finish.
    seq.progress(100);
    seq.status(MsgClosePort);
    if (stepMask & StepImages) {
        seq.status(MsgRestart);
        seq.sleep(6000);
    } else if (model != 4051) {
        diag.resetDevice();
        seq.deviceRestarted();
        diag.markUpdateEnd();
    } else if (!cdByStreaming) {
        diag.resetDevice();
        seq.deviceRestarted();
    }
    link.close();
    seq.efs.reset();
    return RunOutcome::Done;
}
