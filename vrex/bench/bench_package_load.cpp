// Load time and peak memory of reading a large package, the executable read into memory
// against a read-only mapping of it.
//
//   bench_package_load make FILE [--small]     writes a synthetic kind-4 package
//   bench_package_load load FILE read|map [N]  loads it N times and prints the time per load
//   bench_package_load smoke                   a small package, one load each way
//
// Peak RSS is best taken per way in its own process: /usr/bin/time -v bench_package_load load ...
#include "packagereader.h"
#include "packagewriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

class QuietReports : public PackageReports
{
public:
    int failures = 0;
    void status(int) override { ++failures; }
    void messageBox(int) override { ++failures; }
    void pause(int) override {}
};

constexpr qint64 MB = 1024 * 1024;

QByteArray nvList(int skipIds)
{
    QByteArray xml("<Band version=\"1.4\"><Default>");
    for (int i = 0; i < skipIds; ++i)
        xml += "<i>" + QByteArray::number(i * 6) + "</i>";
    return xml + "</Default></Band>";
}

bool makePackage(const QString &path, bool small)
{
    const qint64 scale = small ? 1024 : MB;  // the small one is the same shape in kilobytes
    PackageRecipe recipe;
    recipe.platformKind = 4;
    recipe.images.append({"b.vhd", generatedImage("b.vhd", int(200 * scale))});
    const struct {
        const char *name;
        int mb;
    } modem[] = {{"amss.mbn", 40}, {"dsp1.mbn", 10}, {"dsp2.mbn", 6}, {"osbl.mbn", 2}, {"dbl.mbn", 1},
                 {"nandprgcombined.mbn", 1}};
    for (const auto &m : modem)
        recipe.images.append({m.name, generatedImage(m.name, int(m.mb * scale))});
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "/brew/extra" + QByteArray::number(i) + ".bin";
        recipe.images.append({name, generatedImage(name, int(4 * scale))});
    }
    QList<QPair<quint16, quint16>> records;
    for (int i = 0; i < 3000; ++i)
        records.append(qMakePair(quint16(i), quint16(0)));
    recipe.images.append(PackageImage{"static.qcn", staticNvBackup(records)});
    recipe.images.append(PackageImage{"config.xml", "<CONTENT><Hardware><Div_calibration>yes</Div_calibration></Hardware>"
                                      "<Software><Firmware_External_Ver>B1</Firmware_External_Ver></Software></CONTENT>"});
    recipe.dynamicNvList = nvList(500);
    recipe.stringTable = stringTableBlob("800###en=YES\n801###Welcome\n");
    recipe.picture = QByteArray(64 * 1024, 'p');
    recipe.icon = QByteArray(4 * 1024, 'i');
    recipe.helpDocument = QByteArray(256 * 1024, 'h');
    QString error;
    const QByteArray bytes = buildPackageFile(recipe, &error);
    if (bytes.isEmpty() || !writeWholeFile(path, bytes, &error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    std::printf("made %s: %.1f MB\n", qPrintable(path), double(bytes.size()) / MB);
    return true;
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One load the way the program does it; false when the package does not read.
bool loadOnce(const QString &path, bool mapped, const QString &hostDir)
{
    PackageState state;
    QuietReports reports;
    if (mapped)
        loadPackageTrailer(state, path, hostDir, QStringLiteral("en"), reports);
    else
        loadPackageTrailerBuffered(state, path, hostDir, QStringLiteral("en"), reports);
    registerImageNames(state);
    return parsePackageDirectory(state, reports) && state.nvSkipList.size() == 500
           && state.filteredNvLength == 2500 * NvItemRecord::Size;
}

int load(const QString &path, bool mapped, int iterations)
{
    QTemporaryDir hostDir;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iterations; ++i) {
        if (!loadOnce(path, mapped, hostDir.path())) {
            std::fprintf(stderr, "package did not read\n");
            return 1;
        }
    }
    std::printf("%s: %.2f ms per load, peak RSS %ld MB\n", mapped ? "map" : "read",
                double(timer.nsecsElapsed()) / 1e6 / iterations, peakRssMb());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("make") && args.size() >= 3)
        return makePackage(args[2], args.contains(QStringLiteral("--small"))) ? 0 : 1;
    if (command == QLatin1String("load") && args.size() >= 4)
        return load(args[2], args[3] == QLatin1String("map"), qMax(1, args.value(4, QStringLiteral("1")).toInt()));
    if (command == QLatin1String("smoke")) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("package.bin"));
        if (!makePackage(path, true))
            return 1;
        return load(path, false, 1) || load(path, true, 1);
    }
    std::fprintf(stderr, "usage: bench_package_load make FILE [--small] | load FILE read|map [N] | smoke\n");
    return 2;
}
