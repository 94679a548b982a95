// The pages' own stores found damaged at start (one program per damage, STORE_DAMAGE): each file
// is kept aside, its page tells the user once where it went, and the page goes on with defaults.
#include <CButton.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <LayoutCheck.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>
#include <WrongShapeFiles.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

enum Damage { Truncated, Empty, Garbage, WrongShape };

struct Store
{
    const char *file;  // below the user-data folder
    const char *plugin;
    const char *textId;
    bool list;         // a list of records, else a map
    QString defaultKey;  // "a/0/b" into the tree written in its place; empty: the tree itself
    CDataValue defaultValue;
    // A log that starts empty writes nothing until its first record, where nothing was in the way
    // of the file moved aside on reading.
    bool writtenAtOnce = true;
};

const QVector<Store> &stores()
{
    static const QVector<Store> all = {
        {"Profile.xml", CONNECT_PLUGIN, "IDS_PROFILE_STORE_SET_ASIDE", false, "RuvoruProfile/0/APN",
         CDataValue("internet")},
        {"SmsSetting.xml", SMSSETTINGS_PLUGIN, "IDS_SETTINGS_SMS_CLIENT_MSG_BOX_STORE_SET_ASIDE", false,
         "SMS_SETTING_PREFER_STORAGE", CDataValue(4)},
        {"Update/updatesystem.xml", UPDATE_PLUGIN, "IDS_UPDATE_MSG_BOX_STORE_SET_ASIDE", false, "Common/AutoUpdate",
         CDataValue(true)},
        {"Statistics_Saved.xml", USAGE_PLUGIN, "IDS_STATISTICS_SETTINGS_SET_ASIDE", false, "BILL_DAY", CDataValue(31)},
        {"USSDLog.xml", USSD_PLUGIN, "IDS_USSD_LOG_SET_ASIDE", true, QString(), CDataValue(VALUE_TYPE_ARRAY)},
        {"ConnectLog.config", CONNECT_PLUGIN, "IDS_CONNECT_LOG_SET_ASIDE", true, QString(),
         CDataValue(VALUE_TYPE_ARRAY), false},
        {"Statistic.config", USAGE_PLUGIN, "IDS_STATISTICS_SET_ASIDE", true, QString(), CDataValue(VALUE_TYPE_ARRAY),
         false},
    };
    return all;
}

const CDataValue &entryAt(const CDataValue &tree, const QString &key)
{
    const CDataValue *node = &tree;
    for (const QString &part : key.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        bool index = false;
        const unsigned n = part.toUInt(&index);
        node = index ? &node->arrayGet(n) : &node->mapGet(part);
    }
    return *node;
}

QByteArray damaged(const QString &path, bool list)
{
    if (STORE_DAMAGE == WrongShape)
        return WrongShapeFiles::write(path, list ? WrongShapeFiles::notARecordList().first().tree
                                                 : WrongShapeFiles::notAMap().first().tree);
    QByteArray bytes;
    if (STORE_DAMAGE == Truncated)
        bytes = list ? "<datavalue version=\"1\"><array><map><string key=\"DateTime\">"
                     : "<datavalue version=\"1\"><map><int key=\"BILL_DAY\">1";
    else if (STORE_DAMAGE == Garbage)
        bytes = QByteArray("\x89\x00\xff\xfe<\x01\x02", 7).repeated(40);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QByteArray();
    return bytes;
}

QList<CMMessageBox *> shownBoxes()
{
    QList<CMMessageBox *> boxes;
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<CMMessageBox *>(widget);
        if (box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// A notice as the user met it.
struct Notice
{
    QString text;
    bool warning = false;
    QWidget *parent = nullptr;
};

} // namespace

class TestStoresSetAside : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachStoreIsToldOnce_data();
    void eachStoreIsToldOnce();
    void noticeGoesWithOk();

private:
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    QHash<QString, QByteArray> m_original;
    QList<Notice> m_notices;  // in the order shown
};

void TestStoresSetAside::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(QDir().mkpath(m_env.userDataPath() + QStringLiteral("/Update")));
    for (const Store &store : stores()) {
        const QByteArray bytes = damaged(m_env.userDataPath() + QLatin1Char('/') + store.file, store.list);
        QVERIFY2(STORE_DAMAGE == Empty || !bytes.isEmpty(), store.file);
        m_original.insert(QString::fromLatin1(store.file), bytes);
    }
    m_device.reset(new FakeDeviceHost);
    m_host.reset(new PluginTestHost);
    QStringList plugins;
    for (const Store &store : stores()) {
        if (!plugins.contains(QString::fromLatin1(store.plugin)))
            plugins << QString::fromLatin1(store.plugin);
    }
    for (const QString &plugin : qAsConst(plugins))
        QVERIFY2(m_host->addPluginFile(plugin), qPrintable(plugin));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_host->mainDialog()->show();
    // The notices come from the event loop, over the shown window, one at a time: each is read and
    // answered with OK before the next shows.
    for (int i = 0; i < stores().size(); ++i) {
        QTRY_COMPARE(shownBoxes().size(), 1);
        QTest::qWait(20);
        const QList<CMMessageBox *> boxes = shownBoxes();
        QCOMPARE(boxes.size(), 1);
        CMMessageBox *box = boxes.first();
        m_notices.append({box->getTextLabel()->text(), box->isWarning(), box->parentWidget()});
#ifdef STORE_SCREENSHOT
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCoreApplication::processEvents();
        const auto store = std::find_if(stores().cbegin(), stores().cend(), [box](const Store &s) {
            return box->getTextLabel()->text().contains(QFileInfo(QString::fromLatin1(s.file)).fileName());
        });
        QVERIFY(store != stores().cend());
        QVERIFY(PluginTestHost::saveScreenshot(box, QFileInfo(QString::fromLatin1(store->file)).baseName()));
        const QList<LayoutFinding> findings = checkLayout(box);
        QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
#endif
        QPointer<CMMessageBox> answered(box);
        box->getButton(2)->click();
        QTRY_VERIFY(answered.isNull());
    }
}

void TestStoresSetAside::eachStoreIsToldOnce_data()
{
    QTest::addColumn<int>("store");
    for (int i = 0; i < stores().size(); ++i)
        QTest::newRow(stores().at(i).file) << i;
}

void TestStoresSetAside::eachStoreIsToldOnce()
{
    QFETCH(int, store);
    const Store &s = stores().at(store);
    const QString path = m_env.userDataPath() + QLatin1Char('/') + s.file;
    const QFileInfo info(path);

    // The damaged file lies beside the store, whole.
    const QStringList aside = info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")});
    QCOMPARE(aside.size(), 1);
    const QString kept = info.dir().filePath(aside.first());
    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), m_original.value(QString::fromLatin1(s.file)));

    // One notice names it, in the page's words.
    const QString expected = CTextFormat::fill(localizedString(QString::fromLatin1(s.textId)), {kept});
    QVERIFY(!expected.startsWith(QLatin1String("IDS_")));
    QList<Notice> telling;
    for (const Notice &notice : qAsConst(m_notices)) {
        if (notice.text.contains(info.fileName()))
            telling.append(notice);
    }
    QCOMPARE(telling.size(), 1);
    QCOMPARE(telling.first().text, expected);
    QVERIFY(telling.first().warning);
    QCOMPARE(telling.first().parent, static_cast<QWidget *>(m_host->mainDialog()));

    // The page goes on with its defaults, written in the file's place.
    if (!s.writtenAtOnce && !info.exists())
        return;
    CDataValue now;
    QVERIFY2(now.readFile(path), qPrintable(CDataValue::lastError()));
    QCOMPARE(entryAt(now, s.defaultKey), s.defaultValue);
}

// OK closes each notice for good; nothing tells it again.
void TestStoresSetAside::noticeGoesWithOk()
{
    QCOMPARE(m_notices.size(), stores().size());
    m_host->reset();
    m_host->deviceReset();
    QTest::qWait(50);
    QVERIFY(shownBoxes().isEmpty());
}

QTEST_MAIN(TestStoresSetAside)
#include "tst_stores_set_aside.moc"
