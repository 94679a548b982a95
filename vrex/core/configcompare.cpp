#include "configcompare.h"

#include "configxmlmodel.h"
#include "stringtable.h"

#include <QXmlStreamReader>

QString lookupSetting(const ConfigXmlModel &model, const QString &name)
{
    for (const auto &pair : model.NameValueList) {
        if (pair.first == name)
            return pair.second;
    }
    return QString();
}

namespace {

enum Message { ParseError = 45, CompareError = 46, CustomerMismatch = 47 };

bool sameLower(const QString &a, const QString &b)
{
    return a.toLower() == b.toLower();
}

// The driver container records no setting of its own, so it is compared on its three versions.
bool usbDriversMatch(const ConfigXmlModel &p, const ConfigXmlModel &d)
{
    const bool equal = sameLower(p.UsbDriverWindows, d.UsbDriverWindows) && sameLower(p.UsbDriverMac, d.UsbDriverMac)
                       && sameLower(p.UsbDriverLinux, d.UsbDriverLinux);
    const auto anySet = [](const ConfigXmlModel &m) {
        return !m.UsbDriverWindows.isEmpty() || !m.UsbDriverMac.isEmpty() || !m.UsbDriverLinux.isEmpty();
    };
    return equal && anySet(p) && anySet(d);
}

// The DOM reading puts a replacement character where bytes are not of the document's encoding
// and reads on; the stream reader reports them, as the device's own reader would refuse them.
bool wellFormed(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false); // as the DOM reading: prefixes are part of the names
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

bool readPackageConfig(ConfigXmlModel *model, const QByteArray &packageConfig)
{
    *model = ConfigXmlModel();
    // The document is written to the device as it stands: it must be one the device can read.
    if (!wellFormed(packageConfig) || !model->setContent(packageConfig))
        return false;
    const ConfigXmlModel &p = *model;
    if (p.CustomerID.isEmpty() || !p.MandatoryList.contains(QLatin1String("CustomerID")))
        return false;
    // A flag of any other word would silently drop its settings from the comparison.
    for (const QString *flag : {&p.HardwareMandatory, &p.HelmdeckMandatory, &p.PartitionMandatory,
                                &p.FirmwareInternalVerMandatory, &p.FirmwareExternalVerMandatory,
                                &p.UsbDriverMandatory, &p.QCNMandatory, &p.LTEBANDCFGMandatory}) {
        if (!flag->isEmpty() && *flag != QLatin1String("yes") && *flag != QLatin1String("no"))
            return false;
    }
    for (const QString &name : p.MandatoryList) {
        if (name == QLatin1String("CustomerID"))
            continue;
        const bool has = name == QLatin1String("USB_Driver")
                             ? !(p.UsbDriverWindows.isEmpty() && p.UsbDriverMac.isEmpty() && p.UsbDriverLinux.isEmpty())
                             : !lookupSetting(p, name).isEmpty();
        if (!has)
            return false;
    }
    return !lookupSetting(p, QStringLiteral("Flash")).isEmpty();
}

int compareDeviceConfig(QString *resultText, const QByteArray &deviceText, const QByteArray &packageConfig,
                        quint32 *stepMask)
{
    *resultText = messageText(ParseError);
    // A package document that does not parse would compare as one without mandatory settings.
    ConfigXmlModel p;
    if (!p.setContent(packageConfig))
        return 1;
    ConfigXmlModel d;
    const int end = deviceText.indexOf('\0');
    if (!d.setContent(end < 0 ? deviceText : deviceText.left(end)))
        return 1;

    for (const QString &name : qAsConst(p.MandatoryList)) {
        if (name == QLatin1String("CustomerID")) {
            if (p.CustomerID.toUpper() != d.CustomerID.toUpper()) {
                *stepMask = 0;
                *resultText = messageText(CustomerMismatch);
                return 1;
            }
            *stepMask &= ~quint32(StepPerso);
            continue;
        }
        if (name == QLatin1String("Flash"))
            continue;  // checked against the device itself
        bool match;
        if (name == QLatin1String("USB_Driver")) {
            match = usbDriversMatch(p, d);
        } else {
            const QString vp = lookupSetting(p, name);
            const QString vd = lookupSetting(d, name);
            match = !vp.isEmpty() && !vd.isEmpty() && sameLower(vp, vd);
        }
        if (!match) {
            *resultText = messageText(CompareError) + name;
            return 1;
        }
    }

    const auto both = [&](const char *name, QString *vp, QString *vd) {
        *vp = lookupSetting(p, QLatin1String(name));
        *vd = lookupSetting(d, QLatin1String(name));
    };
    QString vp, vd;
    both("QCN", &vp, &vd);
    if (!vp.isEmpty() && !vd.isEmpty() && sameLower(vp, vd))
        *stepMask &= ~quint32(StepStaticNv);

    both("WINDOWS", &vp, &vd);
    if (!vp.isEmpty() && !vd.isEmpty() && sameLower(vp, vd)) {
        QString mp, md, lp, ld;
        both("MAC", &mp, &md);
        both("LINUX", &lp, &ld);
        if (sameLower(mp, md) && sameLower(lp, ld))
            *stepMask &= ~quint32(StepCdImage);
    }

    // These clear also when neither side has the setting.
    const struct {
        const char *name;
        quint32 bit;
    } optional[] = {{"LTEBANDCFG", StepFileSystemExtras}, {"WEBUI", StepWebUi}};
    for (const auto &item : optional) {
        both(item.name, &vp, &vd);
        if (vp.isEmpty() == vd.isEmpty() && sameLower(vp, vd))
            *stepMask &= ~item.bit;
    }

    resultText->clear();
    return 0;
}
