#pragma once

#include "packagerecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

// How the reader tells its owner what went wrong; the owner turns these into its signals and
// routes the pauses to its own sleeper.
class PackageReports
{
public:
    virtual ~PackageReports() = default;
    virtual void status(int message) = 0;
    virtual void messageBox(int message) = 0;
    virtual void pause(int ms) = 0;
};

// Everything read from the package appended to the executable. The image table points into
// the executable bytes, which live as long as this object.
class PackageState
{
public:
    enum class TrailerSource { None, FileEnd, DosHeader };

    PackageState();
    PackageState(const PackageState &) = delete;
    PackageState &operator=(const PackageState &) = delete;

    // Executable bytes: a read buffer, a byte array or a read-only mapping, kept by exeOwner.
    std::shared_ptr<const void> exeOwner;
    const uchar *exeData = nullptr;
    qint64 exeSize = 0;

    TrailerSource trailerSource = TrailerSource::None;
    qint64 trailerOffset = -1;
    qint64 headerOffset = -1;
    qint64 dynamicNvOffset = -1;
    qint64 imageEnd = 0;
    PackageTrailer trailer;

    quint16 platformKind = 1;
    bool packageValid = false;
    // Why no usable package was found, in the program's own words: the message table may be
    // the damaged part. Empty while nothing is known to be wrong.
    QString damage;

    QVector<ImageTableEntry> imageTable;
    QList<QByteArray> extraImageNames;
    // Every name of the directory up to its end, in directory order, also those the walk did not take.
    QList<QByteArray> directoryNames;
    QMap<QString, QString> versionMap;
    QStringList nvSkipList;

    QByteArray filteredNvBlock;
    int filteredNvLength = 0;

    QByteArray configXml;
    QByteArray dynamicNvList;
    QByteArray staticNvScratch;

    void clearExecutable();
};
