/*
 * Feeds configuration documents to ConfigXmlModel, readPackageConfig and compareDeviceConfig and
 * checks the fields, lists, messages and step masks that come out. Documents are either samples
 * read from VREXPACK_SAMPLE_DIR, edited copies of them, or fragments wrapped by content. The
 * message table is process-wide and is loaded once before the tests run. Two tests start outside
 * programs, xmllint and python3, which must be on the path.
 */
#include "configcompare.h"
#include "configxmlmodel.h"
#include "packagewriter.h"
#include "stringtable.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Pairs = QList<QPair<QString, QString>>;
// The alias is needed because the comma inside QPair<QString, QString> would split the argument of
// a macro such as this one.
Q_DECLARE_METATYPE(Pairs)

namespace {

// The fragment goes in as it stands, without escaping, so it must already be valid XML. A fragment
// with an unclosed tag would make the whole document fail to parse.
QByteArray content(const QString &inner)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONTENT version=\"3\">%1</CONTENT>\n")
        .arg(inner)
        .toUtf8();
}

QByteArray readSample(const char *name)
{
    QFile file(QStringLiteral(VREXPACK_SAMPLE_DIR "/") + QLatin1String(name));
    // QVERIFY leaves the function with a plain return, which one that gives back a value cannot
    // use, so a missing sample ends the whole run here.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("sample missing");
    return file.readAll();
}

bool isEmptyModel(const ConfigXmlModel &m)
{
    // Looks at fields from each of the three document forms: the settings of CONTENT, the band
    // list, and the property list.
    return m.NameValueList.isEmpty() && m.MandatoryList.isEmpty() && m.ContentVersion.isEmpty()
           && m.BandListVersion.isEmpty() && m.NvIdsDefault.isEmpty() && m.BundleVersion.isEmpty()
           && m.InstallationPath.isEmpty() && m.CustomerID.isEmpty();
}

// Each entity from b to g repeats the one before it 16 times, so the single &g; in Package would
// expand to 16 to the power of 6, about 16.8 million, copies of a.
const QString billionLaughs = QStringLiteral(
    "<?xml version=\"1.0\"?>\n<!DOCTYPE CONTENT [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
    "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
    "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
    "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
    "]>\n<CONTENT><Package>&g;</Package></CONTENT>\n");

// Documents that must be well-formed; xmllint confirms that they are.
QMap<QString, QByteArray> wellFormedFixtures()
{
    // The keys become file names in fixturesAreWellFormed, and edgeDocument fetches its text by
    // the key edge.xml. QMap::value gives an empty array for an unknown key, so a renamed key
    // would show up there as a document that does not parse.
    return {
        {QStringLiteral("config.xml"), readSample("config.xml")},
        {QStringLiteral("dynamic_nv.xml"), readSample("dynamic_nv.xml")},
        {QStringLiteral("edge.xml"), content(QStringLiteral(
                                         "<CustomerID Mandatory=\"Yes\"> cust \n</CustomerID>"
                                         "<Hardware Mandatory=\"yes\"><Div_calibration>No</Div_calibration>"
                                         "<RF_switcher>r1</RF_switcher><Band LTE800=\"yes\" UMTS2100=\"yes\">"
                                         "UMTS900</Band><PCB>p<![CDATA[<cd>]]><!-- c -->q</PCB></Hardware>"
                                         "<Software><Helmdeck Mandatory=\"yes\"><WEBUI>w</WEBUI><WINDOWS>win"
                                         "</WINDOWS></Helmdeck><USB_Driver Mandatory=\"yes\"><WINDOWS>u1</WINDOWS>"
                                         "<MAC>u2</MAC></USB_Driver><QCN>q1</QCN><QCN>q2</QCN></Software>"
                                         "<SW_config><Band_conf><Mode>m</Mode><!-- c --><Band>b</Band>"
                                         "<Extra>e</Extra></Band_conf></SW_config>"))},
    };
}

} // namespace

// QtTest runs initTestCase first and then the other slots. A slot whose name ends in _data fills a
// table, and the slot of the same name without that ending runs once for each row of it.
class TestConfigXml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QByteArray blob = stringTableBlob(readSample("strings.txt"));
        // load copies the texts into QStrings, so the local blob may go when this method ends. It
        // returns false only for a null pointer; a table without a single message would pass here.
        QVERIFY(loadStringTable(reinterpret_cast<const uchar *>(blob.constData()), blob.size(), QStringLiteral("en")));
    }

    void fixturesAreWellFormed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto fixtures = wellFormedFixtures();
        QStringList files{QStringLiteral("--noout")};
        for (auto it = fixtures.constBegin(); it != fixtures.constEnd(); ++it) {
            // The file object goes out of scope at the end of each round, which flushes and closes
            // it, so the bytes are on disk before xmllint starts.
            QFile file(dir.filePath(it.key()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
            files << file.fileName();
        }
        QProcess xmllint;
        xmllint.start(QStringLiteral("xmllint"), files);
        // Also false when xmllint could not be started, so a machine without it fails here and not
        // at the exit code.
        QVERIFY(xmllint.waitForFinished(10000));
        // One process checks all the files, and one malformed file is enough for a non-zero code.
        // xmllint's own messages tell which one it was.
        QCOMPARE(xmllint.exitCode(), 0);
    }

    void sampleConfiguration()
    {
        ConfigXmlModel m;
        QVERIFY(m.setContentFromFile(QStringLiteral(VREXPACK_SAMPLE_DIR "/config.xml")));
        QCOMPARE(m.ContentVersion, QStringLiteral("2.1"));
        QCOMPARE(m.Package, QStringLiteral("VREX sample package"));
        QCOMPARE(m.CustomerID, QStringLiteral("SKYVANE-EU"));
        QCOMPARE(m.FlashVendor, QStringLiteral("Samsung"));
        QCOMPARE(m.Flash, QStringLiteral("0"));
        QCOMPARE(m.DivCalibration, QStringLiteral("no"));
        QCOMPARE(m.BandUMTS800, QStringLiteral("yes"));
        QCOMPARE(m.BandUMTS850, QStringLiteral("no"));
        QCOMPARE(m.UsbDriverLinux, QStringLiteral("6.0.9"));
        QCOMPARE(m.SimlockCodePF, QStringLiteral("39572816"));
        QCOMPARE(m.SimlockActionPN, QStringLiteral("lock"));
        QCOMPARE(m.DeviceSetupMode, QStringLiteral("0"));
        QCOMPARE(m.BandConfDomain, QStringLiteral("2"));
        // List comparison depends on order, so this also pins the order in which the names are
        // collected.
        QCOMPARE(m.MandatoryList, (QStringList{"CustomerID", "Band", "PCB", "Flash", "RF_switcher", "Partition"}));
        const QStringList names = [&] {
            QStringList n;
            for (const auto &p : m.NameValueList)
                n << p.first;
            return n;
        }();
        // WINDOWS, MAC and LINUX appear once, although the Linux USB driver version was read too:
        // driver versions go into their own fields and not into this list.
        QCOMPARE(names, (QStringList{"CustomerID", "Band", "PCB", "Flash", "RF_switcher", "WINDOWS", "MAC", "LINUX",
                                     "WEBUI", "Partition", "Firmware_Internal_Ver", "Firmware_External_Ver", "QCN",
                                     "LTEBANDCFG", "HSU_Comp_id", "Voice_call_enable", "SN_IMEI_access",
                                     "Special_AT_Support", "Disk_attribute", "Device_setup_mopde", "LED_test_mode",
                                     "EFS_directory_accessible", "Diag_port_enable", "Band_conf", "Mode", "Order",
                                     "Domain"}));
        // The value of Band is put together from the names of its flags set to yes, without
        // separators.
        QCOMPARE(lookupSetting(m, QStringLiteral("Band")), QStringLiteral("UMTS2100UMTS800EGSM900LTE800"));
        QCOMPARE(lookupSetting(m, QStringLiteral("WINDOWS")), QStringLiteral("4.2.17"));
        QCOMPARE(lookupSetting(m, QStringLiteral("Band_conf")), QStringLiteral("0"));
        // QCOMPARE treats a null and an empty QString as equal, so this does not tell a missing
        // setting from one with an empty value.
        QCOMPARE(lookupSetting(m, QStringLiteral("Missing")), QString());
    }

    void edgeDocument()
    {
        ConfigXmlModel m;
        QVERIFY(m.setContent(wellFormedFixtures().value(QStringLiteral("edge.xml"))));
        // "Yes" is not "yes"; texts keep their white space; CDATA counts, comments do not.
        QCOMPARE(m.CustomerID, QStringLiteral(" cust \n"));
        QCOMPARE(m.PCB, QStringLiteral("p<cd>q"));
        QCOMPARE(m.DivCalibration, QStringLiteral("No"));
        // A Mandatory flag on Hardware or Helmdeck marks the settings inside it, here RF_switcher,
        // Band, PCB, WEBUI and WINDOWS, but Div_calibration is left out. USB_Driver is listed
        // under its own name, without its children.
        QCOMPARE(m.MandatoryList,
                 (QStringList{"RF_switcher", "Band", "PCB", "WEBUI", "WINDOWS", "USB_Driver"}));
        QCOMPARE(m.UsbDriverWindows, QStringLiteral("u1"));
        QCOMPARE(m.UsbDriverMac, QStringLiteral("u2"));
        // With a repeated element the field keeps the last value, q2, while the pair list keeps
        // both and lookupSetting below returns the first, q1.
        QCOMPARE(m.QCN, QStringLiteral("q2"));
        QCOMPARE(m.BandConfBand, QStringLiteral("b"));
        // Band lists its flags in a fixed order: LTE800 comes first in the document but last in
        // the value, and the element's own text UMTS900 is ignored. Inside Band_conf the child
        // Band is stored as Band_conf, so it cannot be mistaken for the hardware setting, and the
        // XML comment there leaves a pair of empty strings.
        const Pairs expected = {
            {"CustomerID", " cust \n"}, {"RF_switcher", "r1"}, {"Band", "UMTS2100LTE800"}, {"PCB", "p<cd>q"},
            {"WEBUI", "w"}, {"WINDOWS", "win"}, {"QCN", "q1"}, {"QCN", "q2"},
            {"Mode", "m"}, {"", ""}, {"Band_conf", "b"}, {"Extra", "e"},
        };
        QCOMPARE(m.NameValueList, expected);
        QCOMPARE(lookupSetting(m, QStringLiteral("QCN")), QStringLiteral("q1"));
        // USB_Driver is mandatory but has no pair, so a lookup by that name gives nothing. Its
        // versions have to be taken from the UsbDriver fields.
        QCOMPARE(lookupSetting(m, QStringLiteral("USB_Driver")), QString());
    }

    void bandWithoutFlags()
    {
        ConfigXmlModel m;
        QVERIFY(m.setContent(content(QStringLiteral("<Hardware><Band UMTS900=\"no\">UMTS900</Band></Hardware>"))));
        // A Band without a single yes still gets its pair, with an empty value; neither the flag
        // set to no nor the text UMTS900 counts.
        QCOMPARE(m.NameValueList, (Pairs{{"Band", ""}}));
        QVERIFY(m.MandatoryList.isEmpty());
    }

    void bandList()
    {
        ConfigXmlModel m;
        QVERIFY(m.setContent(QByteArrayLiteral(
            "<Band version=\"0.9\"><Default><i>1</i><!-- note --><i n=\"x\">2</i></Default>"
            "<UMTS850><i>7</i></UMTS850><UMTS850><i>8</i><i>9</i></UMTS850><UMTS800><i>5</i></UMTS800></Band>")));
        QCOMPARE(m.BandListVersion, QStringLiteral("0.9"));
        // The XML comment between the two entries takes a place of its own as an empty string, so
        // readers of the list must expect blanks.
        QCOMPARE(m.NvIdsDefault, (QStringList{"1", "", "2"}));
        // A second UMTS850 element replaces the first one's list: 7 is gone and only 8 and 9
        // remain.
        QCOMPARE(m.NvIdsUMTS850, (QStringList{"8", "9"}));
        QVERIFY(m.NvIdsDiversity.isEmpty());
        QVERIFY(m.NameValueList.isEmpty());
    }

    void propertyList()
    {
        // Written by Python's plistlib, as real property lists are.
        QProcess python;
        // sort_keys=False keeps the order in which the keys are written here, so Installation Path
        // comes before CFBundleVersion.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import plistlib,sys;"
                                     "sys.stdout.buffer.write(plistlib.dumps({'Installation Path':'/Applications/X',"
                                     "'CFBundleVersion':'9.1'}, sort_keys=False))")});
        QVERIFY(python.waitForFinished(20000));
        QCOMPARE(python.exitCode(), 0);
        const QByteArray plist = python.readAllStandardOutput();
        // Separates a fault in the Python output from one in the model: if this holds, a failure
        // below belongs to setContent.
        QVERIFY(plist.contains("<plist"));
        ConfigXmlModel m;
        QVERIFY(m.setContent(plist));
        QCOMPARE(m.InstallationPath, QStringLiteral("/Applications/X"));
        // BundleVersion stays empty although the list holds a CFBundleVersion entry.
        QVERIFY(m.BundleVersion.isEmpty());
    }

    void dispatch_data()
    {
        // A document is accepted when it is well-formed, keeps within the expansion limits and has
        // the root CONTENT, Band or plist in exactly that case; content in lower case is refused.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not xml") << QByteArray("CustomerID=abc") << false;
        QTest::newRow("unclosed") << QByteArray("<CONTENT><Package>x</CONTENT>") << false;
        QTest::newRow("lower-case root") << QByteArray("<content><Package>x</Package></content>") << false;
        QTest::newRow("other root") << QByteArray("<Config><Package>x</Package></Config>") << false;
        QTest::newRow("nested entities") << billionLaughs.toUtf8() << false;
        // Each expansion stays under the parser's own limit, but together they would make
        // 40 million characters out of 40 kilobytes.
        QTest::newRow("wide entity expansion")
            << QByteArray("<!DOCTYPE CONTENT [<!ENTITY a \"" + QByteArray(40, 'a') + "\"><!ENTITY b \""
                          + QByteArray("&a;").repeated(100) + "\">]><CONTENT><Package>"
                          + QByteArray("&b;").repeated(10000) + "</Package></CONTENT>")
            << false;
        // The last three rows show that an accepted root needs no content, so true from setContent
        // does not mean that a setting was found.
        QTest::newRow("empty content") << QByteArray("<CONTENT/>") << true;
        QTest::newRow("band") << QByteArray("<Band version=\"1.4\"/>") << true;
        QTest::newRow("plist") << QByteArray("<plist><dict/></plist>") << true;
    }

    void dispatch()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        ConfigXmlModel m;
        QCOMPARE(m.setContent(bytes), accepted);
        // Parsing must not leave part of a refused document behind: the fields looked at must
        // still be empty, also when the error comes late in the text.
        if (!accepted)
            QVERIFY(isEmptyModel(m));
    }

    void compare_data()
    {
        // The two sides differ in form: package holds only the inner fragment, which compare wraps
        // with content, while device holds the complete bytes, so that a row can give something
        // that is not XML at all.
        QTest::addColumn<QString>("package");
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("mask");

        const quint32 all = 0x1ff;
        // The mask starts with nine bits set, and a comparison clears bits for parts that match.
        // 0x1ff without 0x180 is 0x7f, the result of most rows in which nothing else matches.
        const quint32 optionalCleared = all & ~0x180u;  // LTEBANDCFG and WEBUI absent on both sides
        const QString cust = QStringLiteral("<CustomerID Mandatory=\"yes\">skyvane-eu</CustomerID>");
        const QString hw = QStringLiteral("<Hardware Mandatory=\"yes\"><PCB>Pcb-V3</PCB><Flash>F1</Flash></Hardware>");
        // Customer names are compared without regard to case. The match clears 0x10 as well, from
        // 0x7f to 0x6f.
        QTest::newRow("customer in other case") << cust << content(QStringLiteral("<CustomerID>SKYVANE-EU</CustomerID>"))
                                                << 0 << "" << (optionalCleared & ~0x10u);
        // A wrong customer is reported before the missing hardware, and it is the one failure here
        // that sets the mask to 0; the other failing rows leave it at 0x1ff.
        QTest::newRow("customer mismatch") << cust + hw << content(QStringLiteral("<CustomerID>OTHER</CustomerID>"))
                                           << 1 << "ERROR:The customer ID not match!" << 0u;
        // Flash differs, F1 against F2, and yet the comparison succeeds, although Hardware is
        // mandatory as a whole.
        QTest::newRow("pcb in other case, flash skipped")
            << hw << content(QStringLiteral("<Hardware><PCB>pcb-v3</PCB><Flash>F2</Flash></Hardware>")) << 0 << ""
            << optionalCleared;
        QTest::newRow("pcb missing on device") << hw << content(QStringLiteral("<Hardware><Flash>F1</Flash></Hardware>"))
                                               << 1 << "Compare error:PCB" << all;
        QTest::newRow("device not a document") << hw << QByteArray("garbage") << 1 << "ERROR:Parse config.xml error."
                                               << all;
        // The length 7 is given because the array would otherwise end at its leading zero byte.
        // The device text counts only up to that byte, so the junk after it does no harm.
        QTest::newRow("device text ends at zero byte")
            << hw << content(QStringLiteral("<Hardware><PCB>pcb-v3</PCB></Hardware>")) + QByteArray("\0junk<<", 7)
            << 0 << "" << optionalCleared;
        // Equal QCN values clear 0x40, giving 0x3f. In the next row only the package has one: the
        // bit stays set, but as QCN is not mandatory the result is still 0.
        QTest::newRow("qcn equal") << "<Software><QCN>q-1</QCN></Software>"
                                   << content(QStringLiteral("<Software><QCN>Q-1</QCN></Software>")) << 0 << ""
                                   << (optionalCleared & ~0x40u);
        QTest::newRow("qcn only in package") << "<Software><QCN>q-1</QCN></Software>" << content(QString()) << 0 << ""
                                             << optionalCleared;
        // Shows which bit is which: LTEBANDCFG differs and keeps 0x80, while WEBUI, absent on both
        // sides, clears 0x100, giving 0xff.
        QTest::newRow("ltebandcfg only in package") << "<Software><LTEBANDCFG>l</LTEBANDCFG></Software>"
                                                    << content(QString()) << 0 << "" << (all & ~0x100u);
        QTest::newRow("ltebandcfg and webui equal")
            << "<Software><LTEBANDCFG>l</LTEBANDCFG><Helmdeck><WEBUI>W</WEBUI></Helmdeck></Software>"
            << content(QStringLiteral("<Software><LTEBANDCFG>L</LTEBANDCFG><Helmdeck><WEBUI>w</WEBUI></Helmdeck>"
                                      "</Software>"))
            << 0 << "" << optionalCleared;
        // The bit 0x08 is cleared only when WINDOWS, MAC and LINUX all agree. Here MAC differs, so
        // it stays; in the next row MAC and LINUX are empty on both sides, which counts as
        // agreement, and the mask becomes 0x77.
        QTest::newRow("windows equal, mac differs")
            << "<Software><Helmdeck><WINDOWS>1</WINDOWS><MAC>2</MAC></Helmdeck></Software>"
            << content(QStringLiteral("<Software><Helmdeck><WINDOWS>1</WINDOWS><MAC>3</MAC></Helmdeck></Software>"))
            << 0 << "" << optionalCleared;
        QTest::newRow("windows equal, mac and linux empty")
            << "<Software><Helmdeck><WINDOWS>1</WINDOWS></Helmdeck></Software>"
            << content(QStringLiteral("<Software><Helmdeck><WINDOWS>1</WINDOWS></Helmdeck></Software>")) << 0 << ""
            << (optionalCleared & ~0x08u);
        // Two empty WINDOWS values are equal but do not clear 0x08: without a version there is
        // nothing to show that the part is up to date.
        QTest::newRow("windows empty on both") << "" << content(QString()) << 0 << "" << optionalCleared;

        const QString usb = QStringLiteral("<Software><USB_Driver Mandatory=\"yes\"><WINDOWS>6.1</WINDOWS>"
                                           "<LINUX>6.0</LINUX></USB_Driver></Software>");
        QTest::newRow("usb driver equal")
            << usb << content(QStringLiteral("<Software><USB_Driver><WINDOWS>6.1</WINDOWS><LINUX>6.0</LINUX>"
                                             "</USB_Driver></Software>"))
            << 0 << "" << optionalCleared;
        QTest::newRow("usb driver mac differs")
            << usb << content(QStringLiteral("<Software><USB_Driver><WINDOWS>6.1</WINDOWS><MAC>1</MAC>"
                                             "<LINUX>6.0</LINUX></USB_Driver></Software>"))
            << 1 << "Compare error:USB_Driver" << all;
        // Equal but empty is a failure for mandatory drivers, since at least one version has to be
        // there to compare.
        QTest::newRow("usb driver empty on both")
            << "<Software><USB_Driver Mandatory=\"yes\"/></Software>" << content(QString()) << 1
            << "Compare error:USB_Driver" << all;
    }

    void compare()
    {
        QFETCH(QString, package);
        QFETCH(QByteArray, device);
        QFETCH(int, result);
        QFETCH(QString, text);
        QFETCH(quint32, mask);
        quint32 stepMask = 0x1ff;
        // Starts with a text that no row expects, so the rows with an empty text also prove that
        // the function clears it on success.
        QString resultText = QStringLiteral("unchanged");
        // Only zero against non-zero is checked here; packageConfig below pins the exact value 1
        // for a parse error.
        QCOMPARE(compareDeviceConfig(&resultText, device, content(package), &stepMask) != 0, result != 0);
        QCOMPARE(resultText, text);
        // Compared as hexadecimal strings so that a failure prints the bits in the notation of the
        // table.
        QCOMPARE(QString::number(stepMask, 16), QString::number(mask, 16));
    }

    // What an update may rely on in the package's own document; the sample passes.
    void packageConfig_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<bool>("usable");
        const QByteArray sample = readSample("config.xml");
        // Works on a copy, because replace changes the array in place. When the searched text does
        // not occur in the sample nothing is changed and the row tests the plain sample, so these
        // strings must follow each edit of config.xml.
        const auto edited = [&](const char *from, const char *to) { return QByteArray(sample).replace(from, to); };
        QTest::newRow("sample") << sample << true;
        QTest::newRow("cut short") << sample.left(sample.size() / 2) << false;
        QTest::newRow("dynamic NV list instead") << readSample("dynamic_nv.xml") << false;
        QTest::newRow("customer not mandatory") << edited("<CustomerID Mandatory=\"yes\">", "<CustomerID>") << false;
        QTest::newRow("customer empty") << edited(">SKYVANE-EU<", "><") << false;
        // Here Yes instead of yes makes the document unusable, whereas setContent in edgeDocument
        // accepts it and merely does not count the setting as mandatory.
        QTest::newRow("flag of another word") << edited("<Partition Mandatory=\"yes\">", "<Partition Mandatory=\"Yes\">") << false;
        // A mandatory setting needs a value. The next row empties an optional one, which is
        // allowed.
        QTest::newRow("mandatory value empty") << edited(">PT-07<", "><") << false;
        QTest::newRow("optional value empty") << edited(">QCN-EU-0042<", "><") << true;
        QTest::newRow("mandatory drivers") << edited("<USB_Driver Mandatory=\"no\">", "<USB_Driver Mandatory=\"yes\">") << true;
        // Bytes that are not UTF-8 in a UTF-8 document: the device's reader refuses the whole file.
        QTest::newRow("not UTF-8 in the indentation") << edited("\n    <Band", "\n \xDF  <Band") << false;
        // C3 opens a two-byte sequence, but the U after it is no continuation byte. In the next
        // row A9 follows C3 and completes a valid character.
        QTest::newRow("not UTF-8 in a value") << edited(">SKYVANE-EU<", ">SKYVANE-\xC3U<") << false;
        QTest::newRow("UTF-8 in a value") << edited(">VREX sample package<", ">VREX sample \xC3\xA9<") << true;
        // The search text matches the end of both the opening and the closing tag, so the two
        // still agree after the change.
        QTest::newRow("prefixed name") << edited("Package>", "x:Package>") << true;
        // Goes with the row of empty drivers in compare_data: such a package would fail the
        // comparison with every device, so it is refused beforehand.
        QTest::newRow("mandatory drivers without versions")
            << content(QStringLiteral("<CustomerID Mandatory=\"yes\">c</CustomerID><Hardware><Flash>1</Flash></Hardware>"
                                      "<Software><USB_Driver Mandatory=\"yes\"/></Software>"))
            << false;
    }

    void packageConfig()
    {
        QFETCH(QByteArray, package);
        QFETCH(bool, usable);
        ConfigXmlModel model;
        QCOMPARE(readPackageConfig(&model, package), usable);

        // The comparison itself refuses a package document that does not parse.
        quint32 stepMask = 0x1ff;
        QString text;
        // The device side is the complete sample, so the error can only come from the package
        // half. This runs for every row, whether or not the whole package is usable.
        QCOMPARE(compareDeviceConfig(&text, readSample("config.xml"), package.left(package.size() / 2), &stepMask), 1);
        QCOMPARE(text, QStringLiteral("ERROR:Parse config.xml error."));
    }
};

// Runs without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(TestConfigXml)
#include "tst_configxml.moc"
