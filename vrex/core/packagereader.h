#pragma once

#include "packagestate.h"

#include <QByteArray>
#include <QString>

// Reading the package appended to the executable, in this order: loadPackageTrailer,
// registerImageNames, parsePackageDirectory (which runs loadConfigAndNvRules and filterNvRecords).

// Maps the executable at exePath read-only (read into memory with readWholeFile where it
// cannot be mapped), finds the trailer, loads the message table with startLanguage and
// writes "logo.bmp", "logo.ico" and "help.pdf" into hostDir. The state keeps the mapping.
void loadPackageTrailer(PackageState &state, const QString &exePath, const QString &hostDir,
                        const QString &startLanguage, PackageReports &reports);
// The same with the whole executable read into memory.
void loadPackageTrailerBuffered(PackageState &state, const QString &exePath, const QString &hostDir,
                                const QString &startLanguage, PackageReports &reports);
// The same on executable bytes already in memory; the state keeps a reference to them.
void loadPackageTrailer(PackageState &state, const QByteArray &exeBytes, const QString &hostDir,
                        const QString &startLanguage, PackageReports &reports);

void registerImageNames(PackageState &state);
bool parsePackageDirectory(PackageState &state, PackageReports &reports);
int findImageIndex(const PackageState &state, const QByteArray &name);
bool loadConfigAndNvRules(PackageState &state, PackageReports &reports);
bool filterNvRecords(PackageState &state);

// What an update of this platform kind would find missing in the package: the flash programmer, the
// partition table, every image its streaming step selects (and the header sent with oemsbl.mbn), the
// CD image, config.xml and a static NV block to restore. Empty when nothing is missing, else the
// missing part in the program's own words.
QString missingUpdatePart(int platformKind, const QVector<ImageTableEntry> &imageTable,
                          const QByteArray &filteredNvBlock);

// The most bytes of config.xml that a device's file can be read back with.
constexpr quint32 MaxDeviceConfigSize = 5095;

// The longest path a device's file system takes: a 60-byte request field with its terminator. A
// name in a path is held in a 60-byte field too, so in a device file's name, which starts at the
// root, each name is at most 58 bytes.
constexpr int MaxDevicePathLength = 59;

// Why a kind-4 directory name that starts at the root ("/...") cannot be written as a device
// file, in the program's own words; empty when it can. A name is a path from the root whose parts
// are real names (no ".", "..", or empty part except the one a doubled "/" leaves), that ends in
// a name, not "/", and that fits the device's file system.
QString deviceFileNameFault(const QByteArray &name);

// Why an update could not finish with these package contents (a missing image, a directory naming
// one image twice or a name that is no image and no device file, a static NV record that does not
// read whole, a config.xml longer than a device gives back), in the program's own words; empty when
// nothing is wrong.
QString packageContentsFault(int platformKind, const QVector<ImageTableEntry> &imageTable,
                             const QList<QByteArray> &directoryNames, const QByteArray &filteredNvBlock);

// Runs after parsePackageDirectory accepted the package: refuses one whose contents an update could
// not finish (packageContentsFault) before any device hears of it, with the cause in the damage
// text. Returns packageValid.
bool checkPackageContents(PackageState &state);

// The program's own words for a package that cannot be used, with the cause.
QString damagedPackageText(const QString &why);
