/*
 * Parses one XML document into the fields of a ConfigXmlModel. setContent turns away documents
 * with entity declarations, builds a DOM and lets the root tag choose readContent, readBandList or
 * readPlist. The readers under readContent copy texts into fields and share two lists: record adds
 * name and value pairs to NameValueList in document order, and MandatoryList gets the tags whose
 * governing flag is "yes". Those two lists are appended to and never cleared here, so each
 * document needs a model of its own.
 */
#include "configxmlmodel.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QXmlStreamReader>

// The order counts: readBandFlags joins the names in it, so another order would change the
// recorded "Band" value for the same document.
const ConfigXmlModel::BandFlag ConfigXmlModel::bandFlags[16] = {
    {"UMTS2100", &ConfigXmlModel::BandUMTS2100}, {"UMTS1700", &ConfigXmlModel::BandUMTS1700},
    {"UMTS1900", &ConfigXmlModel::BandUMTS1900}, {"UMTS900", &ConfigXmlModel::BandUMTS900},
    {"UMTS850", &ConfigXmlModel::BandUMTS850},   {"UMTS800", &ConfigXmlModel::BandUMTS800},
    {"UMTS1800", &ConfigXmlModel::BandUMTS1800}, {"EGSM900", &ConfigXmlModel::BandEGSM900},
    {"DCS1800", &ConfigXmlModel::BandDCS1800},   {"GSM850", &ConfigXmlModel::BandGSM850},
    {"PCS1900", &ConfigXmlModel::BandPCS1900},   {"LTE2100", &ConfigXmlModel::BandLTE2100},
    {"LTE1800", &ConfigXmlModel::BandLTE1800},   {"LTE2600", &ConfigXmlModel::BandLTE2600},
    {"LTE900", &ConfigXmlModel::BandLTE900},     {"LTE800", &ConfigXmlModel::BandLTE800},
};

// Band names must match those in bandFlags to the letter, because the package reader pairs the two
// tables by string comparison. UMTS800 has no row; the package reader uses the UMTS850 list for
// it.
const ConfigXmlModel::NvList ConfigXmlModel::nvLists[17] = {
    {"UMTS2100", &ConfigXmlModel::NvIdsUMTS2100}, {"UMTS1700", &ConfigXmlModel::NvIdsUMTS1700},
    {"UMTS1900", &ConfigXmlModel::NvIdsUMTS1900}, {"UMTS900", &ConfigXmlModel::NvIdsUMTS900},
    {"UMTS850", &ConfigXmlModel::NvIdsUMTS850},   {"UMTS1800", &ConfigXmlModel::NvIdsUMTS1800},
    {"EGSM900", &ConfigXmlModel::NvIdsEGSM900},   {"DCS1800", &ConfigXmlModel::NvIdsDCS1800},
    {"GSM850", &ConfigXmlModel::NvIdsGSM850},     {"PCS1900", &ConfigXmlModel::NvIdsPCS1900},
    {"Default", &ConfigXmlModel::NvIdsDefault},   {"LTE2100", &ConfigXmlModel::NvIdsLTE2100},
    {"LTE1800", &ConfigXmlModel::NvIdsLTE1800},   {"LTE2600", &ConfigXmlModel::NvIdsLTE2600},
    {"LTE900", &ConfigXmlModel::NvIdsLTE900},     {"LTE800", &ConfigXmlModel::NvIdsLTE800},
    {"Diversity", &ConfigXmlModel::NvIdsDiversity},
};

namespace {

// Compared exactly, so "Yes" or "YES" does not make a setting mandatory or a band selected.
const QString yes = QStringLiteral("yes");

// All text and CDATA inside a node, at any depth, in document order.
QString nodeText(const QDomNode &node)
{
    if (node.isText())  // CDATA sections are text nodes too
        return node.toText().data();
    // A null node has no children and gives an empty string, which readPlist needs when nothing
    // follows a key.
    QString text;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // Comments and processing instructions add nothing: "a", a comment and "b" read as "ab".
        if (child.isText() || child.isElement())
            text += nodeText(child);
    }
    return text;
}

// Entity declarations let a few bytes expand without bound ("billion laughs"); the
// documents of the tool never declare any, so such a document is refused outright.
bool declaresEntities(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    // A document type can only stand before the root element, so the scan ends at the first start
    // tag. Malformed input ends it too and counts as free of entities; the DOM parse then refuses
    // it.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            if (!reader.entityDeclarations().isEmpty()
                || reader.text().contains(QLatin1String("<!ENTITY")))
                return true;
        } else if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid) {
            break;
        }
    }
    return false;
}

} // namespace

// False means that no field was touched: every refusal comes before the first reader runs. The
// package reader relies on this when it ignores the result and goes on with empty fields. True
// only says that the root tag is known, not that any field was filled.
bool ConfigXmlModel::setContent(const QByteArray &bytes)
{
    // Must come before the DOM parse, which is the step that would expand the entities.
    if (declaresEntities(bytes))
        return false;
    QDomDocument document;
    // With namespace processing off, tagName() gives each tag as written, prefix included.
    if (!document.setContent(bytes, false))
        return false;
    const QDomElement root = document.documentElement();
    const QString tag = root.tagName();
    if (tag == QLatin1String("CONTENT"))
        readContent(root);
    else if (tag == QLatin1String("Band"))
        readBandList(root);
    else if (tag == QLatin1String("plist"))
        readPlist(root);
    else
        return false;
    return true;
}

bool ConfigXmlModel::setContentFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return setContent(file.readAll());
}

// Duplicates are kept. lookupSetting takes the first match, so the order of the calls decides
// which value of a repeated name counts.
void ConfigXmlModel::record(const QString &name, const QString &value)
{
    NameValueList.append(qMakePair(name, value));
}

// Handles an element that carries its own flag. <QCN Mandatory="yes">a</QCN> gives flag "yes" and
// value "a", puts "QCN" in MandatoryList and the pair QCN, a in NameValueList. Without the
// attribute the flag is empty and only the pair is added.
void ConfigXmlModel::readOwnFlag(const QDomElement &e, QString *flag, QString *value)
{
    *flag = e.attribute(QStringLiteral("Mandatory"));
    *value = nodeText(e);
    if (*flag == yes)
        MandatoryList.append(e.tagName());
    record(e.tagName(), *value);
}

void ConfigXmlModel::readContent(const QDomElement &root)
{
    ContentVersion = root.attribute(QStringLiteral("version"));
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        // Package fills its field only; it is neither recorded nor ever mandatory.
        if (tag == QLatin1String("Package"))
            Package = nodeText(e);
        else if (tag == QLatin1String("CustomerID"))
            readOwnFlag(e, &CustomerIDMandatory, &CustomerID);
        else if (tag == QLatin1String("Hardware"))
            readHardware(e);
        else if (tag == QLatin1String("Software"))
            readSoftware(e);
        else if (tag == QLatin1String("SIMLOCK"))
            readSimlock(e);
        else if (tag == QLatin1String("SW_config"))
            readSwConfig(e);
    }
}

// One flag on the Hardware element governs four of its children, so a mandatory Hardware makes
// each of those present mandatory. A child that is absent is not listed.
void ConfigXmlModel::readHardware(const QDomElement &hardware)
{
    HardwareMandatory = hardware.attribute(QStringLiteral("Mandatory"));
    for (QDomElement e = hardware.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        // Div_calibration stays out of this group: it is stored for the NV rules but is neither
        // mandatory nor recorded.
        const bool grouped = tag == QLatin1String("Band") || tag == QLatin1String("PCB")
                             || tag == QLatin1String("Flash") || tag == QLatin1String("RF_switcher");
        if (grouped && HardwareMandatory == yes)
            MandatoryList.append(tag);
        if (tag == QLatin1String("Band")) {
            readBandFlags(e);
        } else if (tag == QLatin1String("PCB")) {
            PCB = nodeText(e);
            record(tag, PCB);
        } else if (tag == QLatin1String("Flash")) {
            // The three attributes go to fields only; the recorded value of "Flash" is the
            // element's text.
            FlashVendor = e.attribute(QStringLiteral("vendor"));
            FlashNand = e.attribute(QStringLiteral("nand"));
            FlashSdram = e.attribute(QStringLiteral("sdram"));
            Flash = nodeText(e);
            record(tag, Flash);
        } else if (tag == QLatin1String("RF_switcher")) {
            RFSwitcher = nodeText(e);
            record(tag, RFSwitcher);
        } else if (tag == QLatin1String("Div_calibration")) {
            DivCalibration = nodeText(e);
        }
    }
}

// Builds the value of "Band" from attributes, not text. With UMTS2100="yes", GSM850="yes" and
// UMTS900="no" it records "UMTS2100GSM850", however the document orders the attributes. With no
// band selected it records an empty value.
void ConfigXmlModel::readBandFlags(const QDomElement &band)
{
    QString value;
    for (const BandFlag &flag : bandFlags) {
        const QString name = QLatin1String(flag.attribute);
        this->*flag.field = band.attribute(name);
        if (this->*flag.field == yes)
            value += name;
    }
    record(band.tagName(), value);
}

// Flags work in three ways here: Helmdeck's flag is passed down to its children, USB_Driver's
// names only the container, and the other elements carry their own through readOwnFlag.
void ConfigXmlModel::readSoftware(const QDomElement &software)
{
    for (QDomElement e = software.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Helmdeck")) {
            HelmdeckMandatory = e.attribute(QStringLiteral("Mandatory"));
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                const QString child = c.tagName();
                QString *field = nullptr;
                if (child == QLatin1String("WINDOWS"))
                    field = &HelmdeckWindows;
                else if (child == QLatin1String("MAC"))
                    field = &HelmdeckMac;
                else if (child == QLatin1String("LINUX"))
                    field = &HelmdeckLinux;
                else if (child == QLatin1String("WEBUI"))
                    field = &HelmdeckWebui;
                // An unknown child must be skipped before the flag is looked at, or it would
                // become a mandatory setting that no field holds.
                if (!field)
                    continue;
                if (HelmdeckMandatory == yes)
                    MandatoryList.append(child);
                *field = nodeText(c);
                record(child, *field);
            }
        } else if (tag == QLatin1String("Partition")) {
            readOwnFlag(e, &PartitionMandatory, &Partition);
        } else if (tag == QLatin1String("Firmware_Internal_Ver")) {
            readOwnFlag(e, &FirmwareInternalVerMandatory, &FirmwareInternalVer);
        } else if (tag == QLatin1String("Firmware_External_Ver")) {
            readOwnFlag(e, &FirmwareExternalVerMandatory, &FirmwareExternalVer);
        } else if (tag == QLatin1String("USB_Driver")) {
            // A container: named once as mandatory, its children are never settings.
            UsbDriverMandatory = e.attribute(QStringLiteral("Mandatory"));
            // The one name in MandatoryList that gets no entry in NameValueList.
            if (UsbDriverMandatory == yes)
                MandatoryList.append(tag);
            // These tags are also used under Helmdeck. Recording them would put a second
            // "WINDOWS", "MAC" or "LINUX" in NameValueList, and the first one in the document
            // would win a lookup.
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.tagName() == QLatin1String("WINDOWS"))
                    UsbDriverWindows = nodeText(c);
                else if (c.tagName() == QLatin1String("MAC"))
                    UsbDriverMac = nodeText(c);
                else if (c.tagName() == QLatin1String("LINUX"))
                    UsbDriverLinux = nodeText(c);
            }
        } else if (tag == QLatin1String("QCN")) {
            readOwnFlag(e, &QCNMandatory, &QCN);
        } else if (tag == QLatin1String("LTEBANDCFG")) {
            readOwnFlag(e, &LTEBANDCFGMandatory, &LTEBANDCFG);
        }
    }
}

// Code and Action hold the same five tags, so the group's tag picks the target field. Nothing here
// goes through record, which keeps these secrets out of NameValueList.
void ConfigXmlModel::readSimlock(const QDomElement &simlock)
{
    for (QDomElement group = simlock.firstChildElement(); !group.isNull(); group = group.nextSiblingElement()) {
        const bool code = group.tagName() == QLatin1String("Code");
        if (!code && group.tagName() != QLatin1String("Action"))
            continue;
        for (QDomElement c = group.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            const QString tag = c.tagName();
            QString *field = nullptr;
            if (tag == QLatin1String("PN"))
                field = code ? &SimlockCodePN : &SimlockActionPN;
            else if (tag == QLatin1String("PU"))
                field = code ? &SimlockCodePU : &SimlockActionPU;
            else if (tag == QLatin1String("PP"))
                field = code ? &SimlockCodePP : &SimlockActionPP;
            else if (tag == QLatin1String("PC"))
                field = code ? &SimlockCodePC : &SimlockActionPC;
            else if (tag == QLatin1String("PF"))
                field = code ? &SimlockCodePF : &SimlockActionPF;
            if (field)
                *field = nodeText(c);
        }
    }
}

void ConfigXmlModel::readSwConfig(const QDomElement &swConfig)
{
    // Maps each tag to its field; the tag is also the recorded name. A new plain setting needs
    // only a row here and a field in the class.
    const struct {
        const char *tag;
        QString ConfigXmlModel::*field;
    } items[] = {
        {"HSU_Comp_id", &ConfigXmlModel::HSUCompId},
        {"Voice_call_enable", &ConfigXmlModel::VoiceCallEnable},
        {"SN_IMEI_access", &ConfigXmlModel::SNIMEIAccess},
        {"Special_AT_Support", &ConfigXmlModel::SpecialATSupport},
        {"Disk_attribute", &ConfigXmlModel::DiskAttribute},
        {"Device_setup_mopde", &ConfigXmlModel::DeviceSetupMode},
        {"LED_test_mode", &ConfigXmlModel::LEDTestMode},
        {"EFS_directory_accessible", &ConfigXmlModel::EFSDirectoryAccessible},
        {"Diag_port_enable", &ConfigXmlModel::DiagPortEnable},
    };
    for (QDomElement e = swConfig.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        // Band_conf has nested elements, and readBandConf records each of them, so it must not be
        // recorded here as one text.
        if (tag == QLatin1String("Band_conf")) {
            readBandConf(e);
            continue;
        }
        for (const auto &item : items) {
            if (tag == QLatin1String(item.tag)) {
                this->*item.field = nodeText(e);
                record(tag, this->*item.field);
                break;
            }
        }
    }
}

void ConfigXmlModel::readBandConf(const QDomElement &bandConf)
{
    // Every child node is recorded, including those that fill no field.
    for (QDomNode node = bandConf.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // A comment or other non-element node still takes a place in the list: Band, a comment and
        // Mode give three entries, the middle one with empty name and value.
        if (!node.isElement()) {
            record(QString(), QString());
            continue;
        }
        const QDomElement e = node.toElement();
        const QString tag = e.tagName();
        const QString text = nodeText(e);
        // Recorded under the parent's name, because "Band" already stands for the flags that
        // readBandFlags joins.
        if (tag == QLatin1String("Band")) {
            BandConfBand = text;
            record(QStringLiteral("Band_conf"), text);
            continue;
        }
        if (tag == QLatin1String("Mode"))
            BandConfMode = text;
        else if (tag == QLatin1String("Order"))
            BandConfOrder = text;
        else if (tag == QLatin1String("Domain"))
            BandConfDomain = text;
        record(tag, text);
    }
}

void ConfigXmlModel::readBandList(const QDomElement &root)
{
    BandListVersion = root.attribute(QStringLiteral("version"));
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        for (const NvList &nv : nvLists) {
            if (e.tagName() != QLatin1String(nv.element))
                continue;
            QStringList &list = this->*nv.list;
            // A repeated element replaces the earlier list instead of adding to it.
            list.clear();
            // Each child node keeps its position, so <Default> with 10, a comment and 20 gives
            // "10", "" and "20". The NV filter later reads the empty entry as item 0.
            for (QDomNode node = e.firstChild(); !node.isNull(); node = node.nextSibling())
                list.append(node.isElement() ? nodeText(node) : QString());
            break;
        }
    }
}

void ConfigXmlModel::readPlist(const QDomElement &root)
{
    for (QDomElement dict = root.firstChildElement(QStringLiteral("dict")); !dict.isNull();
         dict = dict.nextSiblingElement(QStringLiteral("dict"))) {
        // A property list pairs each key with the node after it. The scan of a dict ends at the
        // first key known here, so one dict fills at most one of the two fields; a later dict can
        // fill the other or overwrite the same one.
        for (QDomElement key = dict.firstChildElement(QStringLiteral("key")); !key.isNull();
             key = key.nextSiblingElement(QStringLiteral("key"))) {
            const QString name = nodeText(key);
            if (name == QLatin1String("CFBundleVersion")) {
                // Takes the very next node, whatever its kind; a comment between key and value
                // gives an empty string.
                BundleVersion = nodeText(key.nextSibling());
                break;
            }
            if (name == QLatin1String("Installation Path")) {
                InstallationPath = nodeText(key.nextSibling());
                break;
            }
        }
    }
}
