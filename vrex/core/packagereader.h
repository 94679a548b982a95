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
