/*
 * Checks the reading of the kernel's mount table, from raw bytes to entries and from a device
 * number to its mount point. Fixed texts cover escapes and malformed lines, a temporary file
 * covers the choice between several mounts of one device, and the last test compares the parser
 * with findmnt on the running machine.
 */
#include "CMountInfo.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtTest>

class tst_launcher_mountinfo : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries"); // "major:minor root mount point"
        // The third field is the device number, the fourth the root within the file system and the
        // fifth the mount point; the two ids before them are not part of the result.
        QTest::newRow("plain") << QByteArray("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n")
                               << QStringList { "8:1 / /" };
        // The kernel writes these characters as a backslash and three octal digits: \040 is 32,
        // the blank, and \134 is 92, the backslash itself.
        QTest::newRow("escaped blank, tab, newline and backslash")
            << QByteArray("40 22 11:0 / /media/user/ZUL\\040Zadizo\\011x\\012y\\134z ro - iso9660 /dev/sr0 ro\n")
            << QStringList { "11:0 / /media/user/ZUL Zadizo\tx\ny\\z" };
        // A 9 is no octal digit and \04 has only two digits, so both stay as they are written.
        QTest::newRow("not an escape") << QByteArray("40 22 11:0 / /a\\9b\\04 ro - x y z\n")
                                       << QStringList { "11:0 / /a\\9b\\04" };
        // Only the third line survives: "garbage" lacks the fields, x is not a major number, and
        // the last line is empty. A bad line must not stop the ones after it.
        QTest::newRow("malformed lines skipped")
            << QByteArray("garbage\n41 22 x:1 / /a rw - x y z\n42 22 8:17 /sub /mnt/bind rw - x y z\n\n")
            << QStringList { "8:17 /sub /mnt/bind" };
        QTest::newRow("utf-8") << QByteArray("43 22 8:33 / /media/\xc3\xbc\\040b rw - vfat /dev/sdc1 rw\n")
                               << QStringList { QString::fromUtf8("8:33 / /media/\xc3\xbc b") };
    }

    void parse()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        QStringList got;
        // Root and mount point are filled in by one arg() call, so a percent sign in the first
        // could not be taken for a placeholder.
        for (const CMountInfo::Entry &e : CMountInfo::parse(content))
            got << QStringLiteral("%1:%2 %3 %4").arg(e.major).arg(e.minor).arg(e.root, e.mountPoint);
        QCOMPARE(got, entries);
    }

    void mountPointPrefersTheWholeFileSystem()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("mountinfo");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The bind mount of 8:17 comes first on purpose: taking the first match would give
        // /srv/bind. 8:18 has only a bind mount, which is then better than nothing.
        f.write("50 22 8:17 /data /srv/bind rw - ext4 /dev/sdb1 rw\n"
                "51 22 8:17 / /media/user/CARD\\040ONE rw - vfat /dev/sdb1 rw\n"
                "52 22 8:18 /x /only/bind rw - vfat /dev/sdb2 rw\n");
        // Closing writes out the buffered text, which mountPointOf() then reads through its own
        // handle.
        f.close();
        QCOMPARE(CMountInfo::mountPointOf(8, 17, path), QStringLiteral("/media/user/CARD ONE"));
        QCOMPARE(CMountInfo::mountPointOf(8, 18, path), QStringLiteral("/only/bind"));
        QCOMPARE(CMountInfo::mountPointOf(11, 0, path), QString());
        QCOMPARE(CMountInfo::mountPointOf(8, 17, dir.filePath("missing")), QString());
    }

    // The machine's own mounts as findmnt lists them, for mount points it prints unescaped.
    void agreesWithFindmnt()
    {
        QProcess findmnt;
        findmnt.start(QStringLiteral("findmnt"), { "--raw", "--noheadings", "--kernel",
                                                    "--output", "MAJ:MIN,TARGET" });
        QVERIFY2(findmnt.waitForFinished(30000), "findmnt did not run");
        QCOMPARE(findmnt.exitCode(), 0);
        // findmnt escapes unusual characters in its own way, so both sides are limited to paths
        // that need no escaping.
        const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+:@-]+$"));
        // Sets make the comparison independent of order and of a mount point listed twice for the
        // same device.
        QSet<QString> theirs;
        for (const QString &line : QString::fromUtf8(findmnt.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(' ');
            if (f.size() == 2 && plain.match(f.at(1)).hasMatch())
                theirs << f.at(0) + ' ' + f.at(1);
        }
        QFile file(QStringLiteral("/proc/self/mountinfo"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QSet<QString> ours;
        for (const CMountInfo::Entry &e : CMountInfo::parse(file.readAll())) {
            if (plain.match(e.mountPoint).hasMatch())
                ours << QStringLiteral("%1:%2 %3").arg(e.major).arg(e.minor).arg(e.mountPoint);
        }
        // Without this, two empty sets would agree and the test would pass without comparing
        // anything.
        QVERIFY(!theirs.isEmpty());
        QCOMPARE(ours, theirs);
    }
};

QTEST_GUILESS_MAIN(tst_launcher_mountinfo)
#include "tst_launcher_mountinfo.moc"
