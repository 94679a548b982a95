// An executable file image through the package reader: trailer, host files, directory,
// configuration, NV list and NV filter.
#include "packagereader.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdint>

namespace {

class QuietReports : public PackageReports
{
public:
    void status(int) override {}
    void messageBox(int) override {}
    void pause(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("vrex.package.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir hostDir;
    PackageState state;
    QuietReports reports;
    loadPackageTrailer(state, QByteArray(reinterpret_cast<const char *>(data), int(size)), hostDir.path(),
                       QStringLiteral("en"), reports);
    registerImageNames(state);
    if (parsePackageDirectory(state, reports))
        checkPackageContents(state);
    return 0;
}
