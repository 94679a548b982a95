// vrexpack: builds, samples and inspects firmware packages appended to an executable.
#include "packagereader.h"
#include "packagewriter.h"
#include "samplepackage.h"
#include "stringtable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// One stream shared by PrintedReports and runDump, so report lines and summary lines keep the
// order in which they were written. Text may wait in its buffer until runDump flushes it.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Returns 1 so that a command can end with "return fail(...)"; main keeps 2 for an unknown or
// absent command.
int fail(const QString &message)
{
    std::fprintf(stderr, "vrexpack: %s\n", qPrintable(message));
    return 1;
}

// Unlike the writer's functions, this one needs a non-null error pointer. On failure the target
// bytes are left as they were.
bool readInput(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// The output must never replace one of the files it is built from.
bool sameFile(const QString &a, const QString &b)
{
    // A path that doesn't exist has an empty canonical path, so two absent files would compare
    // equal without the existence test. An output that doesn't exist yet can't be an input.
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    // Canonical paths resolve links and relative parts, so "./host.exe" or a symbolic link to it
    // counts as host.exe.
    return fa.canonicalFilePath() == fb.canonicalFilePath();
}

int writeOutput(const QString &outPath, const QStringList &inputs, const PackageRecipe &recipe)
{
    // Runs before anything is built or written, so a refused output path leaves the file there
    // untouched.
    for (const QString &input : inputs) {
        if (sameFile(outPath, input))
            return fail(QStringLiteral("refusing to write over the input %1").arg(input));
    }
    QString error;
    // An undamaged package holds at least a header, a directory area and a trailer, so an empty
    // result can only mean failure.
    const QByteArray bytes = buildPackageFile(recipe, &error);
    if (bytes.isEmpty())
        return fail(error);
    if (!writeWholeFile(outPath, bytes, &error))
        return fail(QStringLiteral("cannot write %1: %2").arg(outPath, error));
    return 0;
}

int runSample(const QStringList &args)
{
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("kind"), QStringLiteral("Platform kind 1 to 4."), QStringLiteral("N")},
        {QStringLiteral("out"), QStringLiteral("Output file."), QStringLiteral("FILE")},
        {QStringLiteral("host"), QStringLiteral("Executable to append to."), QStringLiteral("FILE")},
        {QStringLiteral("sample-dir"), QStringLiteral("Sample sources."), QStringLiteral("DIR"),
         QStringLiteral(VREXPACK_SAMPLE_DIR)},
        {QStringLiteral("asset-dir"), QStringLiteral("Generated picture, icon and help."), QStringLiteral("DIR"),
         QStringLiteral(VREXPACK_ASSET_DIR)},
    });
    // parse() hands errors back, where process() would print them and end the program itself. This
    // keeps the error format and exit code of fail.
    if (!parser.parse(args))
        return fail(parser.errorText());
    if (!parser.isSet(QStringLiteral("kind")) || !parser.isSet(QStringLiteral("out")))
        return fail(QStringLiteral("sample needs --kind N and --out FILE"));
    bool ok = false;
    const int kind = parser.value(QStringLiteral("kind")).toInt(&ok);
    PackageRecipe recipe;
    QString error;
    // ok is tested first, so text that isn't a number never reaches samplePackageRecipe and error
    // stays empty; the message below is chosen by the same flag. The range 1 to 4 is checked
    // inside samplePackageRecipe.
    if (!ok || !samplePackageRecipe(kind, parser.value(QStringLiteral("sample-dir")),
                                  parser.value(QStringLiteral("asset-dir")), &recipe, &error))
        return fail(ok ? error : QStringLiteral("kind must be a number"));
    QStringList inputs;
    // The host must be read after samplePackageRecipe, which replaces the whole recipe and would
    // discard host bytes loaded earlier.
    if (parser.isSet(QStringLiteral("host"))) {
        inputs << parser.value(QStringLiteral("host"));
        if (!readInput(inputs.last(), &recipe.host, &error))
            return fail(error);
    }
    return writeOutput(parser.value(QStringLiteral("out")), inputs, recipe);
}

int runBuild(const QStringList &args)
{
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("kind"), QStringLiteral("Platform kind 1 to 4."), QStringLiteral("N")},
        {QStringLiteral("image"), QStringLiteral("Image NAME=FILE, in directory order."), QStringLiteral("NAME=FILE")},
        {QStringLiteral("extra"), QStringLiteral("Extra device file PATH=FILE (kind 4)."), QStringLiteral("PATH=FILE")},
        {QStringLiteral("version"), QStringLiteral("Version record ID=TEXT."), QStringLiteral("ID=TEXT")},
        {QStringLiteral("picture"), QStringLiteral("BMP picture."), QStringLiteral("FILE")},
        {QStringLiteral("strings"), QStringLiteral("UTF-8 message source."), QStringLiteral("FILE")},
        {QStringLiteral("icon"), QStringLiteral("ICO window icon."), QStringLiteral("FILE")},
        {QStringLiteral("dynamic-nv"), QStringLiteral("Dynamic NV list."), QStringLiteral("FILE")},
        {QStringLiteral("help-doc"), QStringLiteral("PDF help document."), QStringLiteral("FILE")},
        {QStringLiteral("host"), QStringLiteral("Executable to append to."), QStringLiteral("FILE")},
        {QStringLiteral("out"), QStringLiteral("Output file."), QStringLiteral("FILE")},
    });
    if (!parser.parse(args))
        return fail(parser.errorText());
    if (!parser.isSet(QStringLiteral("kind")) || !parser.isSet(QStringLiteral("out")))
        return fail(QStringLiteral("build needs --kind N and --out FILE"));
    PackageRecipe recipe;
    bool ok = false;
    // The kind is settled before any image is read, because the pairs helper below uses it to
    // accept or reject extra files.
    recipe.platformKind = parser.value(QStringLiteral("kind")).toInt(&ok);
    if (!ok || recipe.platformKind < 1 || recipe.platformKind > 4)
        return fail(QStringLiteral("kind must be 1 to 4"));

    QStringList inputs;
    QString error;
    // Notes the path before reading it, so each file loaded through here is also compared with the
    // output path in writeOutput.
    const auto load = [&](const QString &path, QByteArray *bytes) {
        inputs << path;
        return readInput(path, bytes, &error);
    };
    // Splits at the first equals sign, so "a.mbn=dir/x=y" gives the name a.mbn and the file
    // dir/x=y. A result of -1 means no sign and 0 means an empty name; both are refused. Entries
    // are appended without looking for the name, so a repeated name gives a second directory
    // entry.
    const auto pairs = [&](const QString &option, bool extra) {
        for (const QString &value : parser.values(option)) {
            const int eq = value.indexOf(QLatin1Char('='));
            if (eq <= 0) {
                error = QStringLiteral("--%1 takes NAME=FILE").arg(option);
                return false;
            }
            if (extra && recipe.platformKind != 4) {
                error = QStringLiteral("extra files need kind 4");
                return false;
            }
            PackageImage image{value.left(eq).toLocal8Bit(), QByteArray()};
            if (!load(value.mid(eq + 1), &image.data))
                return false;
            recipe.images.append(image);
        }
        return true;
    };
    // All images are added before all extras, whatever their order on the command line; within
    // each option the given order is kept.
    if (!pairs(QStringLiteral("image"), false) || !pairs(QStringLiteral("extra"), true))
        return fail(error);
    for (const QString &value : parser.values(QStringLiteral("version"))) {
        const int eq = value.indexOf(QLatin1Char('='));
        // Without an equals sign, left(-1) returns the whole text, so "7" would convert to a
        // number. The test of eq is therefore needed as well as ok.
        const quint32 id = value.left(eq).toUInt(&ok);
        if (eq <= 0 || !ok)
            return fail(QStringLiteral("--version takes ID=TEXT"));
        // The length of the text isn't checked here; buildPackageFile refuses more than 31
        // characters and too many records.
        recipe.versions.append({id, value.mid(eq + 1).toLatin1()});
    }
    // Pairs each option with the recipe field that takes the file's bytes unchanged. An option
    // that isn't given leaves its field empty, which the writer records as offset 0 and size 0.
    const struct {
        const char *option;
        QByteArray *target;
    } blobs[] = {{"picture", &recipe.picture},         {"icon", &recipe.icon}, {"dynamic-nv", &recipe.dynamicNvList},
                 {"help-doc", &recipe.helpDocument}, {"host", &recipe.host}};
    for (const auto &blob : blobs) {
        const QString option = QLatin1String(blob.option);
        if (parser.isSet(option) && !load(parser.value(option), blob.target))
            return fail(error);
    }
    // Kept out of the table above because the source is UTF-8 text that must be converted before
    // it goes into the recipe.
    if (parser.isSet(QStringLiteral("strings"))) {
        QByteArray source;
        if (!load(parser.value(QStringLiteral("strings")), &source))
            return fail(error);
        recipe.stringTable = stringTableBlob(source);
    }
    return writeOutput(parser.value(QStringLiteral("out")), inputs, recipe);
}

// Turns the reader's callbacks into text lines. A pause is printed, not waited for, so a dump runs
// straight through.
class PrintedReports : public PackageReports
{
public:
    void status(int message) override { out() << "report: status " << message << '\n'; }
    void messageBox(int message) override { out() << "report: box " << message << '\n'; }
    void pause(int ms) override { out() << "report: pause " << ms << " ms\n"; }
};

// Prints what the reader itself finds; configuration texts (the SIM-lock codes among
// them) are never printed.
int runDump(const QStringList &args)
{
    // main passes the command word as the first element here, so args[0] is "dump" and args[1] the
    // file; build and sample get the program name there.
    if (args.size() != 2)
        return fail(QStringLiteral("dump takes one FILE"));
    // Declared before the state, so the folder is removed only after the state has been destroyed.
    QTemporaryDir hostDir;
    if (!hostDir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    PackageState state;
    PrintedReports reports;
    // The order matters: the trailer load fills the state that the directory parser then works on,
    // and the image names are registered before entries are parsed.
    loadPackageTrailer(state, args[1], hostDir.path(), QStringLiteral("en"), reports);
    registerImageNames(state);
    // The contents are checked only when the directory was parsed; the result is kept for the
    // verdict near the end.
    const bool valid = parsePackageDirectory(state, reports) && checkPackageContents(state);

    // An invalid package doesn't stop the dump. What was found is still printed and the exit code
    // stays 0, so a script must read the verdict line.
    QTextStream &o = out();
    o << "file size: " << state.exeSize << '\n';
    o << "image end: " << state.imageEnd << '\n';
    switch (state.trailerSource) {
    case PackageState::TrailerSource::None:
        o << "trailer: none\n";
        break;
    case PackageState::TrailerSource::FileEnd:
        o << "trailer: last 56 bytes at " << state.trailerOffset << '\n';
        break;
    case PackageState::TrailerSource::DosHeader:
        o << "trailer: DOS 0x28 at " << state.trailerOffset << '\n';
        break;
    }
    // Without a trailer its fields carry no information about the file, so they are left out.
    if (state.trailerSource != PackageState::TrailerSource::None) {
        const PackageTrailer &t = state.trailer;
        o << "header offset: " << t.headerOffset << '\n';
        o << "picture: offset " << t.pictureOffset << " size " << t.pictureSize << '\n';
        o << "string table: offset " << t.stringTableOffset << " size " << t.stringTableSize << '\n';
        o << "icon: offset " << t.iconOffset << " size " << t.iconSize << '\n';
        o << "dynamic NV list: offset " << t.dynamicNvOffset << " size " << t.dynamicNvSize << '\n';
        o << "help document: offset " << t.helpOffset << " size " << t.helpSize << '\n';
        o << "platform kind: " << state.platformKind << '\n';
    }
    for (int i = 0; i < state.imageTable.size(); ++i) {
        const ImageTableEntry &e = state.imageTable[i];
        // Slots without data are skipped but i still counts them, so the printed numbers are table
        // positions and may have gaps.
        if (!e.data)
            continue;
        // The distance between the two pointers is the image's offset from the start of the file.
        o << "image " << i << ": " << QString::fromLocal8Bit(e.name) << " size " << e.size << " at "
          << (e.data - state.exeData) << '\n';
    }
    for (auto it = state.versionMap.constBegin(); it != state.versionMap.constEnd(); ++it)
        o << "version " << it.key() << ": " << it.value() << '\n';
    o << "skip list: " << state.nvSkipList.size() << '\n';
    o << "filtered NV: " << state.filteredNvLength << '\n';
    // Both the result of the checks and the flag in the state must hold before the package is
    // called valid.
    o << (valid && state.packageValid ? "package valid" : "package invalid") << '\n';
    if (!state.packageValid && !state.damage.isEmpty())
        o << "damage: " << state.damage << '\n';
    o.flush();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value() gives an empty string when there is no such argument, so a bare call falls through
    // to the usage text instead of reading past the list.
    const QString command = args.value(1);
    // The parser skips the first element as the program name, so that stays while the command word
    // goes: "vrexpack build --kind 4" becomes "vrexpack --kind 4".
    const QStringList rest = QStringList{args.value(0)} + args.mid(2);
    if (command == QLatin1String("build"))
        return runBuild(rest);
    if (command == QLatin1String("sample"))
        return runSample(rest);
    if (command == QLatin1String("dump"))
        return runDump(args.mid(1));
    std::fprintf(stderr, "usage: vrexpack build|sample|dump ...\n");
    return 2;
}
