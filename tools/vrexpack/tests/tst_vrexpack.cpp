/*
 * Runs the vrexpack tool as a child process and reads packages back through the reader library,
 * comparing dumps, image tables and refusal messages with expected values. A package comes either
 * from the tool or in process from sample() and builtPackage(), which lets a test alter the recipe
 * first. readPackage() reduces a file to a list of strings, so that packages behind different
 * hosts can be compared whole. Files go to one temporary folder that the tests share. Tests with a
 * PE host also need the cross-compiled executable, and signing needs openssl and osslsigncode.
 */
#include "exeimage.h"
#include "packagereader.h"
#include "packagewriter.h"
#include "samplepackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using Damage = PackageRecipe::Damage;
// Lets addColumn and QFETCH carry the enum in a QVariant for signedDosHeaderDamage. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(PackageRecipe::Damage)

namespace {

// Turns each report into a line of text instead of showing it or waiting, so a test can require
// that the reader stayed silent.
class Recorder : public PackageReports
{
public:
    QStringList events;
    void status(int message) override { events << QStringLiteral("status %1").arg(message); }
    void messageBox(int message) override { events << QStringLiteral("box %1").arg(message); }
    void pause(int ms) override { events << QStringLiteral("pause %1").arg(ms); }
};

// An exit code of -1 stands for a program that did not start, ran out of time or crashed.
struct Run {
    int exitCode = -1;
    QString out;
};

// The arguments go to the program as a list without a shell, so paths with blanks need no quoting.
// Standard error passes through to the test's own, and out holds standard output alone.
Run run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    Run result;
    // This is false for a program that could not be started as well as after 60 seconds; both keep
    // the -1.
    if (!process.waitForFinished(60000))
        return result;
    // The exit code of a crashed process has no meaning, so a crash is mapped to -1 too.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

Run vrexpack(const QStringList &args)
{
    return run(QStringLiteral(VREXPACK_BIN), args);
}

// An unreadable file gives the same empty array as an empty one; callers compare or check the
// content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the reader finds in a file, in one comparable form.
struct Reading {
    PackageState state;
    Recorder reports;
    bool valid = false;
    QStringList summary;
};

// Keeps the order the reader works in: trailer, image names, then the directory walk, whose result
// alone decides valid. The summary is filled for a refused file as well.
std::unique_ptr<Reading> readPackage(const QString &path)
{
    auto r = std::make_unique<Reading>();
    // The folder is deleted on return, so the Reading must not be used to reach files in it.
    QTemporaryDir hostDir;
    loadPackageTrailer(r->state, path, hostDir.path(), QStringLiteral("en"), r->reports);
    registerImageNames(r->state);
    r->valid = parsePackageDirectory(r->state, r->reports);
    for (const ImageTableEntry &e : r->state.imageTable) {
        // An entry without data is hashed as an empty array, so it still adds its line. Hashes
        // stand in for the bytes to keep a failed comparison readable.
        const QByteArray data = e.data ? QByteArray(reinterpret_cast<const char *>(e.data), int(e.size)) : QByteArray();
        r->summary << QString::fromLatin1(e.name + ' ' + QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    }
    for (auto it = r->state.versionMap.constBegin(); it != r->state.versionMap.constEnd(); ++it)
        r->summary << it.key() + QLatin1Char('=') + it.value();
    // With these lines two summaries are equal only if the values taken from the NV data and the
    // platform kind agree too, not just the images and versions.
    r->summary << r->state.nvSkipList.join(QLatin1Char(','))
               << QString::fromLatin1(QCryptographicHash::hash(r->state.filteredNvBlock, QCryptographicHash::Sha1).toHex())
               << QString::number(r->state.platformKind);
    return r;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared; a slot ending in _data
// supplies the rows of the test it is named after.
class TestVrexpack : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both are empty until makeCertificate() has run, so sign() must come after it.
    QString m_key, m_cert;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Makes a self-signed pair without a passphrase, so signing never prompts. Being self-signed,
    // the certificate also serves as its own authority when the signature is verified.
    bool makeCertificate()
    {
        m_key = path(QStringLiteral("key.pem"));
        m_cert = path(QStringLiteral("cert.pem"));
        return run(QStringLiteral("openssl"),
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key, "-out", m_cert, "-days", "2",
                    "-subj", "/CN=vrex test signer", "-addext", "extendedKeyUsage=codeSigning", "-addext",
                    "keyUsage=digitalSignature"})
                   .exitCode
               == 0;
    }

    // The two paths must differ, since the output is deleted before the input is read.
    bool sign(const QString &in, const QString &out)
    {
        QFile::remove(out);  // the signer does not replace an existing file
        return run(QStringLiteral("osslsigncode"), {"sign", "-certs", m_cert, "-key", m_key, "-in", in, "-out", out})
                   .exitCode
               == 0;
    }

    // A failed build or write prints its reason and still returns the path; the test then meets
    // the failure when it reads the file.
    QString builtPackage(const QString &name, const PackageRecipe &recipe)
    {
        QString error;
        const QByteArray bytes = buildPackageFile(recipe, &error);
        if (bytes.isEmpty() || !writeWholeFile(path(name), bytes, &error))
            qWarning("%s", qPrintable(error));
        return path(name);
    }

    // Returns a fresh recipe that the caller may change, for example its host or damage. Without
    // the sample sources no test can go on, so a failure here ends the whole run.
    static PackageRecipe sample(int kind)
    {
        PackageRecipe recipe;
        QString error;
        if (!samplePackageRecipe(kind, QStringLiteral(VREXPACK_SAMPLE_DIR), QStringLiteral(VREXPACK_ASSET_DIR), &recipe,
                               &error))
            qFatal("%s", qPrintable(error));
        return recipe;
    }

    // False, with the test skipped (failed in CI, where the cross compiler is installed), when the
    // cross-compiled sample executable is missing; the caller returns then.
    bool havePe()
    {
        if (!QStringLiteral(VREX_TEST_EXE).isEmpty())
            return true;
        // Called as functions, qFail and qSkip only record the result; unlike the macros they do
        // not return from the test, hence the false for the caller.
        if (qEnvironmentVariableIsSet("CI"))
            QTest::qFail("no mingw-w64 cross compiler in CI (scripts/install-deps installs gcc-mingw-w64-i686)",
                         __FILE__, __LINE__);
        else
            QTest::qSkip("no mingw-w64 cross compiler: install gcc-mingw-w64-i686", __FILE__, __LINE__);
        return false;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row expects the three common images and those of its kind. Kind 4 holds /brew/cfg.dat
    // twice, as images 17 and 19 with 700 and 900 bytes, so equal names must stay separate
    // entries.
    void sampleAndDump_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("images");
        const QStringList common{"partition.mbn size 512", "static.qcn size 5576", "config.xml size 2084"};
        QTest::newRow("1") << 1 << (common + QStringList{"image 3: qcsbl.mbn size 2048", "image 10: perso.txt size 200"});
        QTest::newRow("2") << 2 << (common + QStringList{"image 6: amsshd.mbn size 512"});
        QTest::newRow("3") << 3 << (common + QStringList{"image 16: dsp2.mbn size 4000"});
        QTest::newRow("4") << 4
                           << (common + QStringList{"image 7: amss.mbn size 20000", "image 17: /brew/cfg.dat size 700",
                                                    "image 18: /nv/item_files/conf.bin size 300",
                                                    "image 19: /brew/cfg.dat size 900"});
    }

    void sampleAndDump()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, images);
        // The kind is part of the file name, so the rows do not overwrite each other's package.
        const QString out = path(QStringLiteral("sample%1.bin").arg(kind));
        QCOMPARE(vrexpack({"sample", "--kind", QString::number(kind), "--out", out}).exitCode, 0);
        const Run dump = vrexpack({"dump", out});
        QCOMPARE(dump.exitCode, 0);
        // Lines are looked for anywhere in the output, so their order is not tested.
        for (const QString &line : QStringList{"trailer: last 56 bytes", QStringLiteral("platform kind: %1").arg(kind),
                                               "version Firmware_External_Ver: V2.4.0-EU", "version WINDOWS: 4.2.17",
                                               "version MAC: 4.2.11", "version LINUX: 4.2.3", "version WEBUI: 1.8.0",
                                               "skip list: 10", "filtered NV: 3944", "package valid"}
                                       + images)
            QVERIFY2(dump.out.contains(line), qPrintable(line + QLatin1String(" not in\n") + dump.out));
        // The SIM-lock codes of the sample configuration never leave the reader.
        for (const char *code : {"73914062", "51827364", "60293847", "48261937", "39572816"})
            QVERIFY2(!dump.out.contains(QLatin1String(code)), code);
        QVERIFY(!dump.out.contains("damage:"));

        // The same sample cut short: the dump names what the reader refused it for.
        QFile file(out);
        // Opening with WriteOnly alone would empty the file before it could be cut.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // 1000 bytes are more than the 56 of the trailer, so package data is lost as well.
        QVERIFY(file.resize(file.size() - 1000));
        file.close();
        const Run cut = vrexpack({"dump", out});
        // The dump succeeds on a refused package too: the verdict is in its text, not in the exit
        // code.
        QCOMPARE(cut.exitCode, 0);
        QVERIFY2(cut.out.contains("package invalid\ndamage: ERROR:No firmware package can be read from this program: "
                                  "the package trailer does not match the length of the package"),
                 qPrintable(cut.out));
    }

    // A package the reader walks whole but that lacks an image its kind's update writes is no valid
    // package either, and the dump says which image.
    void dumpNamesAMissingImage()
    {
        PackageRecipe recipe = sample(3);
        // Going backwards keeps the indexes still to be visited right when an entry is removed.
        // The loop does not stop at the first match, so no entry of that name stays.
        for (int i = recipe.images.size() - 1; i >= 0; --i)
            if (recipe.images[i].name == "dsp2.mbn")
                recipe.images.removeAt(i);
        const Run dump = vrexpack({"dump", builtPackage(QStringLiteral("no-dsp2.bin"), recipe)});
        QCOMPARE(dump.exitCode, 0);
        QVERIFY2(dump.out.contains("package invalid\ndamage: ERROR:The firmware package is damaged: the image "
                                   "\"dsp2.mbn\" that an update of platform kind 3 writes is missing."),
                 qPrintable(dump.out));
    }

    void buildFromOptions()
    {
        const QString strings = QStringLiteral(VREXPACK_SAMPLE_DIR "/strings.txt");
        QVERIFY(writeWholeFile(path("amss"), "AMSS", nullptr));
        QVERIFY(writeWholeFile(path("cfg"), "CFG", nullptr));
        const QString out = path("built.bin");
        const Run built = vrexpack({"build", "--kind", "4", "--image", "amss.mbn=" + path("amss"), "--image",
                                    "config.xml=" VREXPACK_SAMPLE_DIR "/config.xml", "--extra",
                                    "/brew/cfg.dat=" + path("cfg"), "--version", "1=V9", "--strings", strings,
                                    "--dynamic-nv", VREXPACK_SAMPLE_DIR "/dynamic_nv.xml", "--picture",
                                    VREXPACK_ASSET_DIR "/logo.bmp", "--icon", VREXPACK_ASSET_DIR "/logo.ico",
                                    "--help-doc", VREXPACK_ASSET_DIR "/help.pdf", "--out", out});
        QCOMPARE(built.exitCode, 0);
        auto r = readPackage(out);
        QVERIFY(r->valid);
        // Only two images and one extra file are given, yet the table has 18 entries: the fixed
        // places 0 to 16 exist even when unfilled, and the extra file takes 17.
        QCOMPARE(r->state.imageTable.size(), 18);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r->state.imageTable[7].data), 4), QByteArray("AMSS"));
        QCOMPARE(r->state.imageTable[17].name, QByteArray("/brew/cfg.dat"));
        // Version record 1 follows the platform kind: u32 id, then the text.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r->state.exeData + r->state.headerOffset + 2), 8),
                 QByteArray("\x01\0\0\0V9\0\0", 8));
    }

    void refusesToOverwriteItsInput()
    {
        const QString host = path("host.bin");
        QVERIFY(writeWholeFile(host, "host bytes", nullptr));
        // Host and output are the same path here; the tool must fail and leave the host's bytes as
        // they were.
        QVERIFY(vrexpack({"sample", "--kind", "4", "--host", host, "--out", host}).exitCode != 0);
        QCOMPARE(readFile(host), QByteArray("host bytes"));
        // Kinds run from 1 to 4, so 7 is refused, and no output file may be left behind.
        QVERIFY(vrexpack({"sample", "--kind", "7", "--out", path("bad.bin")}).exitCode != 0);
        QVERIFY(!QFile::exists(path("bad.bin")));
    }

    // Puts one recipe into a bare file, behind an ELF program and behind a PE32 program, the last
    // both unsigned and signed. The bare file is the reference that the others must match line by
    // line.
    void threeFormsReadIdentically()
    {
        if (!havePe())
            return;
        QVERIFY(makeCertificate());
        const PackageRecipe recipe = sample(4);
        const QString bare = builtPackage("bare.bin", recipe);
        PackageRecipe elfSpec = recipe;
        elfSpec.host = readFile(QStringLiteral(VREXPACK_BIN));
        // The literal is split because a hex escape takes every hex digit after it: unsplit, the E
        // would become part of the number.
        QVERIFY(elfSpec.host.startsWith("\x7f" "ELF"));
        const QString elf = builtPackage("elf.bin", elfSpec);
        PackageRecipe peSpec = recipe;
        peSpec.host = readFile(QStringLiteral(VREX_TEST_EXE));
        const QString unsignedPe = builtPackage("unsigned.exe", peSpec);
        const QString signedPe = path("signed.exe");
        QVERIFY(sign(unsignedPe, signedPe));
        QCOMPARE(run("osslsigncode", {"verify", "-in", signedPe, "-CAfile", m_cert}).exitCode, 0);

        auto fromBare = readPackage(bare);
        QVERIFY(fromBare->valid);
        for (const QString &file : {elf, unsignedPe, signedPe}) {
            auto r = readPackage(file);
            QVERIFY2(r->valid, qPrintable(file));
            QCOMPARE(r->summary, fromBare->summary);
        }
        auto fromSigned = readPackage(signedPe);
        // Signing puts data behind the trailer, which is then no longer at the end of the file, so
        // the reader has to find it through the DOS header.
        QCOMPARE(fromSigned->state.trailerSource, PackageState::TrailerSource::DosHeader);
        // The certificate table follows the trailer.
        const ExeImage image = ExeImage::inspect(fromSigned->state.exeData, quint64(fromSigned->state.exeSize));
        QVERIFY(image.certificateOffset >= fromSigned->state.trailerOffset + PackageTrailer::Size);

        // The cross toolchain's own view of the headers agrees with ours.
        const Run objdump = run("i686-w64-mingw32-objdump", {"-p", signedPe});
        QCOMPARE(objdump.exitCode, 0);
        // Entry 4 of the PE data directories is the certificate table. Its address is a file
        // offset, not a memory address, so it compares directly with certificateOffset.
        const QRegularExpressionMatch entry =
            QRegularExpression("Entry 4 ([0-9a-f]+) ([0-9a-f]+) Security Directory").match(objdump.out);
        QVERIFY(entry.hasMatch());
        QCOMPARE(entry.captured(1).toUInt(nullptr, 16), image.certificateOffset);
        const QRegularExpressionMatch headers = QRegularExpression("SizeOfHeaders\\s+([0-9a-f]+)").match(objdump.out);
        QVERIFY(headers.hasMatch());
        QVERIFY(quint64(fromSigned->state.imageEnd) >= headers.captured(1).toULongLong(nullptr, 16));
        // Neither the appended package nor the signature may move the end of the image: it equals
        // that of the bare test program.
        QCOMPARE(fromSigned->state.imageEnd, readPackage(QStringLiteral(VREX_TEST_EXE))->state.imageEnd);
        // The package starts exactly where the host's bytes stop.
        QCOMPARE(fromSigned->state.headerOffset, qint64(peSpec.host.size()));
    }

    void untouchedExecutablesHoldNoPackage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("elf") << QStringLiteral(VREXPACK_BIN);
        QTest::newRow("pe32") << QStringLiteral(VREX_TEST_EXE);
    }

    void untouchedExecutablesHoldNoPackage()
    {
        QFETCH(QString, file);
        // An empty path means the cross compiler was missing, which can only concern the pe32 row;
        // the ELF row always runs.
        if (file.isEmpty() && !havePe())
            return;
        auto r = readPackage(file);
        QVERIFY(!r->valid);
        // A program without a package is no error: no trailer and no report, while the end of its
        // image is still found.
        QCOMPARE(r->state.trailerSource, PackageState::TrailerSource::None);
        QVERIFY(r->reports.events.isEmpty());
        QVERIFY(r->state.imageEnd > 0);
    }

    void signedDosHeaderDamage_data()
    {
        QTest::addColumn<PackageRecipe::Damage>("damage");
        QTest::newRow("0x28 is 0") << Damage::Dos28Zero;
        QTest::newRow("0x28 is 1") << Damage::Dos28One;
        QTest::newRow("0x28 past end") << Damage::Dos28PastEnd;
    }

    // After signing, the trailer is not at the end of the file, so a bad value at 0x28 leaves no
    // way to it. The reader must then find no package, and say nothing.
    void signedDosHeaderDamage()
    {
        if (!havePe())
            return;
        QVERIFY(makeCertificate());
        PackageRecipe recipe = sample(2);
        recipe.host = readFile(QStringLiteral(VREX_TEST_EXE));
        QFETCH(PackageRecipe::Damage, damage);
        recipe.damage = damage;
        const QString signedPe = path("damaged-signed.exe");
        // The damage is written before signing, so the signature is made over the damaged header.
        QVERIFY(sign(builtPackage("damaged.exe", recipe), signedPe));
        auto r = readPackage(signedPe);
        QVERIFY(!r->valid);
        QCOMPARE(r->state.trailerSource, PackageState::TrailerSource::None);
        QVERIFY(r->reports.events.isEmpty());
    }
};

// Starts a QCoreApplication, so the tests need no display. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestVrexpack)
#include "tst_vrexpack.moc"
