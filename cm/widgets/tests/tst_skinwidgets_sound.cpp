// Sound playback driven through a recording player: loop counts, stop, missing and undecodable
// files, a replaced sound and destruction while playing.
#include <CMSound.h>
#include <FakeSoundPlayer.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// Steps a CMSound by hand: each test opens a FakeSoundPlayerScope, calls play and, where a player
// came out of it, reports the end or failure of the media itself, so nothing here waits for time
// or audio. Results are read from two sides, the finishPlay signal counted by a spy and the text
// events the fake records. The scope is declared before the sound, so it is destroyed later and
// still exists while the sound's destructor runs. The folder and its one sound file are made once
// by initTestCase and shared by the tests.
class TestSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("tone.wav"));
        // The file only has to exist. The local QFile closes at the end of this function, which
        // writes the bytes out before the first test.
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("any bytes: the fake player does not decode");
    }

    void loopCounts_data()
    {
        QTest::addColumn<int>("loops");
        QTest::addColumn<int>("plays");
        QTest::newRow("default") << 1 << 1;
        QTest::newRow("three") << 3 << 3;
        // Zero and minus two are both expected to give one play. The endless value -1 has its own
        // test, because the loop below needs a finite number of ends.
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("minus two") << -2 << 1;
    }

    void loopCounts()
    {
        QFETCH(int, loops);
        QFETCH(int, plays);
        FakeSoundPlayerScope fake;
        CMSound sound(m_file);
        QSignalSpy finished(&sound, &CMSound::finishPlay);
        QVERIFY(sound.isFinished());
        // The default row leaves setLoops uncalled, so it checks the count a new sound starts
        // with.
        if (loops != 1)
            sound.setLoops(loops);
        sound.play();
        QVERIFY(!sound.isFinished());
        FakeSoundPlayer *player = fake.last();
        QVERIFY(player);
        // The signal may come only with the last end. With three plays, ends one and two each lead
        // to a replay and the third leads to finishPlay.
        for (int end = 0; end < plays; ++end) {
            QCOMPARE(finished.count(), 0);
            player->finishMedia();
        }
        QCOMPARE(finished.count(), 1);
        QVERIFY(sound.isFinished());
        QCOMPARE(fake.events().first(), QStringLiteral("play ") + m_file);
        // The first start is recorded as play with the path and the repeats as replay, so three
        // plays leave two replay events.
        QCOMPARE(fake.events().count(QStringLiteral("replay")), plays - 1);
        // A late report after the end changes nothing.
        player->finishMedia();
        QCOMPARE(finished.count(), 1);
    }

    void endlessUntilStop()
    {
        FakeSoundPlayerScope fake;
        CMSound sound(m_file);
        QSignalSpy finished(&sound, &CMSound::finishPlay);
        sound.setLoops(-1);
        sound.play();
        FakeSoundPlayer *player = fake.last();
        // With -1 every end must restart the sound, so 25 reports give 25 replays and no signal.
        for (int end = 0; end < 25; ++end)
            player->finishMedia();
        QCOMPARE(fake.events().count(QStringLiteral("replay")), 25);
        QCOMPARE(finished.count(), 0);
        sound.stop();
        QCOMPARE(finished.count(), 1);
        QVERIFY(sound.isFinished());
        QCOMPARE(fake.events().last(), QStringLiteral("stop"));
        // An end that arrives after stop must not start the loop again, so both counts stay where
        // they were.
        player->finishMedia();
        QCOMPARE(fake.events().count(QStringLiteral("replay")), 25);
        QCOMPARE(finished.count(), 1);
        // A stop with nothing playing reports nothing.
        sound.stop();
        QCOMPARE(finished.count(), 1);
    }

    void filesThatDoNotPlay()
    {
        FakeSoundPlayerScope fake;
        CMSound missing(m_dir.filePath(QStringLiteral("none.wav")));
        QSignalSpy missingFinished(&missing, &CMSound::finishPlay);
        missing.play();
        QVERIFY(missing.isFinished());
        // A missing file is turned down before a player is made, which is why the later stop has
        // nothing to report.
        QVERIFY(fake.players().isEmpty());
        missing.stop();
        QCOMPARE(missingFinished.count(), 0);

        CMSound undecodable(m_file);
        QSignalSpy undecodableFinished(&undecodable, &CMSound::finishPlay);
        undecodable.setLoops(3);
        undecodable.play();
        // This file exists, so a player is made and the failure comes from it. One failure ends
        // the sound although three loops were set, and finishPlay stays silent.
        fake.last()->failDecode();
        QVERIFY(undecodable.isFinished());
        undecodable.stop();
        QCOMPARE(undecodableFinished.count(), 0);
    }

    void replacedSound()
    {
        FakeSoundPlayerScope fake;
        CMSound sound(m_file);
        QSignalSpy finished(&sound, &CMSound::finishPlay);
        sound.setLoops(2);
        sound.play();
        FakeSoundPlayer *old = fake.last();
        // Uses up one of the two loops before the replacement. The new play must count from the
        // start, otherwise the first end of the current player would already finish the sound.
        old->finishMedia();
        sound.play();
        FakeSoundPlayer *current = fake.last();
        QVERIFY(current != old);
        // The old sound's late end report neither restarts it nor finishes anything.
        old->finishMedia();
        old->finishMedia();
        QCOMPARE(finished.count(), 0);
        QVERIFY(!sound.isFinished());
        // Drops the events of the old player, so the final list holds only what the current one
        // did: one replay for the second loop, then a stop.
        fake.clearEvents();
        current->finishMedia();
        QCOMPARE(finished.count(), 0);
        current->finishMedia();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(fake.events(), (QStringList{QStringLiteral("replay"), QStringLiteral("stop")}));
    }

    void destroyedWhilePlaying()
    {
        FakeSoundPlayerScope fake;
        {
            QObject owner;
            auto *sound = new CMSound(m_file, &owner);
            sound->setLoops(-1);
            sound->play();
        }
        QCOMPARE(fake.events().last(), QStringLiteral("stop"));
        // No event loop runs inside a test function, so deferred deletions stay queued until they
        // are sent by hand. Only then does the player's entry read as null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(fake.players().first().isNull());
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
};

QTEST_MAIN(TestSound)
#include "tst_skinwidgets_sound.moc"
