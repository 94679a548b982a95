// Sound playback through the real media layer, on GStreamer's fake audio sink.
#include <CMSound.h>

#include <QtCore/QDataStream>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

namespace {

// A mono 16-bit PCM file of the given length: a 440 Hz square wave.
bool writeWave(const QString &path, int milliseconds)
{
    const int rate = 8000;
    // 150 ms at 8000 samples a second gives 1200 samples, or 2400 bytes of sound data.
    const int samples = rate * milliseconds / 1000;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // This size counts what follows the field: 36 bytes of header plus the data, 2436 for 150 ms,
    // in a file of 2444 bytes.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // The casts fix the width of each field, since the stream writes as many bytes as the type
    // has. The second rate is in bytes: 8000 samples of 2 bytes make 16000.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // The sign flips every 9 samples, so a period is 18 samples and the tone lies near 444 Hz, the
    // closest that whole half periods come.
    for (int i = 0; i < samples; ++i)
        out << qint16((i / 9) % 2 ? 8000 : -8000);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// The media layer reports ends and errors through the event loop, so these tests wait with time
// limits and check after a further pause that no extra signal came.
class TestSoundPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_wave = m_dir.filePath(QStringLiteral("beep.wav"));
        QVERIFY(writeWave(m_wave, 150));
    }

    void playsItsLoopsThenFinishes()
    {
        CMSound sound(m_wave);
        QSignalSpy finished(&sound, &CMSound::finishPlay);
        sound.setLoops(3);
        sound.play();
        QVERIFY(!sound.isFinished());
        // Three plays of 150 ms need about half a second. The wait returns at the first signal, so
        // the long limit costs time only on failure.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(sound.isFinished());
        // Two more file lengths, in which a surplus play or a second signal would show up.
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
    }

    void endlessUntilStopped()
    {
        CMSound sound(m_wave);
        QSignalSpy finished(&sound, &CMSound::finishPlay);
        sound.setLoops(-1);
        sound.play();
        // Four times the length of the file, so the sound must have restarted to be still
        // unfinished.
        QTest::qWait(600);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!sound.isFinished());
        sound.stop();
        // The signal has to come from within stop itself, because no events are processed between
        // the two lines.
        QCOMPARE(finished.count(), 1);
        QVERIFY(sound.isFinished());
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
    }

    void undecodableFileEndsSilently()
    {
        const QString bad = m_dir.filePath(QStringLiteral("bad.wav"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        // Closed here so that all 4096 bytes are on disk before the player opens the file.
        file.close();
        CMSound sound(bad);
        QSignalSpy finished(&sound, &CMSound::finishPlay);
        sound.play();
        QTRY_VERIFY_WITH_TIMEOUT(sound.isFinished(), 20000);
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
    }

private:
    QTemporaryDir m_dir;
    QString m_wave;
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_skinwidgets_soundplayer.moc"
