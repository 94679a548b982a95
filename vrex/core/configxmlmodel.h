/*
 * Declares the model that setContent or setContentFromFile fills and that callers then read
 * through its public fields. A field whose element or attribute was absent stays empty, which
 * looks the same as one present but empty. The two static tables tie document names to fields
 * through member pointers, so the parser and the package reader can walk bands and NV lists in
 * loops.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A forward declaration is enough for the private readers and spares users of this header the XML
// headers.
class QDomElement;

// What the tool takes from one configuration document ("CONTENT"), band NV list ("Band")
// or property list ("plist"). Fields hold texts exactly as the document has them.
// The SIM-lock codes and actions are secrets: they are stored only, never printed.
class ConfigXmlModel
{
public:
    ConfigXmlModel() = default;

    bool setContent(const QByteArray &bytes);
    bool setContentFromFile(const QString &path);

    QString Package;
    QString PCB;
    QString FlashVendor;
    QString FlashNand;
    QString FlashSdram;
    QString Flash;
    QString RFSwitcher;
    // The fields ending in Mandatory hold the attribute's raw text; only the exact text "yes" has
    // an effect on MandatoryList.
    QString PartitionMandatory;
    QString Partition;
    QString FirmwareInternalVer;
    QString FirmwareInternalVerMandatory;
    QString FirmwareExternalVer;
    QString FirmwareExternalVerMandatory;
    QString QCNMandatory;
    QString QCN;
    QString LTEBANDCFGMandatory;
    QString LTEBANDCFG;
    // "no" or "No" makes the package reader take the NvIdsDiversity entries out of its skip list;
    // any other text leaves them in.
    QString DivCalibration;
    QString HelmdeckMandatory;
    QString HelmdeckWindows;
    QString HelmdeckMac;
    QString HelmdeckLinux;
    QString HelmdeckWebui;
    QString UsbDriverMandatory;
    QString UsbDriverWindows;
    QString UsbDriverMac;
    QString UsbDriverLinux;
    QString SimlockCodePU;
    QString SimlockCodePP;
    QString SimlockCodePF;
    QString SimlockCodePC;
    QString SimlockCodePN;
    QString SimlockActionPU;
    QString SimlockActionPP;
    QString SimlockActionPF;
    QString SimlockActionPC;
    QString SimlockActionPN;
    QString HSUCompId;
    QString VoiceCallEnable;
    QString SNIMEIAccess;
    QString SpecialATSupport;
    QString DiskAttribute;
    QString DeviceSetupMode;
    QString LEDTestMode;
    QString EFSDirectoryAccessible;
    QString DiagPortEnable;
    QString BandConfBand;
    QString BandConfMode;
    QString BandConfOrder;
    QString BandConfDomain;
    QString CustomerIDMandatory;
    QString CustomerID;
    // Each band field holds the attribute's text, and only "yes" selects the band.
    QString BandUMTS2100;
    QString BandUMTS1700;
    QString BandUMTS1900;
    QString BandUMTS900;
    QString BandUMTS850;
    QString BandUMTS800;
    QString BandUMTS1800;
    QString BandEGSM900;
    QString BandDCS1800;
    QString BandGSM850;
    QString BandPCS1900;
    QString BandLTE2100;
    QString BandLTE1800;
    QString BandLTE2600;
    QString BandLTE900;
    QString BandLTE800;
    // Tag names whose governing flag is "yes", in document order; a repeated element appears
    // again.
    QStringList MandatoryList;
    QString HardwareMandatory;
    // Recorded settings in document order, duplicates included. A list rather than a map, since
    // the first entry of a name is the one looked up.
    QList<QPair<QString, QString>> NameValueList;
    QString ContentVersion;
    // The package reader accepts an NV list only with a version it knows, so an absent one, read
    // as empty, is refused.
    QString BandListVersion;
    // Ids stay as texts here; the package reader turns them into numbers.
    QStringList NvIdsUMTS2100;
    QStringList NvIdsUMTS1700;
    QStringList NvIdsUMTS1900;
    QStringList NvIdsUMTS900;
    QStringList NvIdsUMTS850;
    QStringList NvIdsUMTS1800;
    QStringList NvIdsEGSM900;
    QStringList NvIdsDCS1800;
    QStringList NvIdsGSM850;
    QStringList NvIdsPCS1900;
    QStringList NvIdsDefault;
    QStringList NvIdsLTE2100;
    QStringList NvIdsLTE1800;
    QStringList NvIdsLTE2600;
    QStringList NvIdsLTE900;
    QStringList NvIdsLTE800;
    QStringList NvIdsDiversity;
    QString BundleVersion;
    QString InstallationPath;

    // The sixteen band flag fields in band order, with the attribute each one reads.
    struct BandFlag {
        const char *attribute;
        // Applied to a model as model.*flag.field, so one table serves every instance.
        QString ConfigXmlModel::*field;
    };
    static const BandFlag bandFlags[16];

    // The seventeen NV-id lists in list order, with the element each one reads.
    struct NvList {
        const char *element;
        QStringList ConfigXmlModel::*list;
    };
    static const NvList nvLists[17];

private:
    void readContent(const QDomElement &root);
    void readHardware(const QDomElement &hardware);
    void readBandFlags(const QDomElement &band);
    void readSoftware(const QDomElement &software);
    void readSimlock(const QDomElement &simlock);
    void readSwConfig(const QDomElement &swConfig);
    void readBandConf(const QDomElement &bandConf);
    void readBandList(const QDomElement &root);
    void readPlist(const QDomElement &root);
    void readOwnFlag(const QDomElement &e, QString *flag, QString *value);
    void record(const QString &name, const QString &value);
};
