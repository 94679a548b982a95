// Messages in several parts arriving while the page is open, end to end: modemsim delivers the
// parts one by one, DeviceHost's SMS service reports them, the page shows them; then the page loads
// its lists again as at start-up and must show the same rows.
#include "DeviceHostRun.h"
#include "FakeSoundPlayer.h"
#include "PluginTestHost.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"

#include <CMMessageBox.h>
#include <CMenu.h>
#include <CZULMessageLabel.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <CTextEdit.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>
#include <records/SmsRecords.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

const QString kImsi = QStringLiteral("001010123456789");

// A GSM text of three parts (more than two parts' 153 characters), told apart by its first word.
QString longText(const QString &word)
{
    QString text = word + QLatin1Char(' ');
    for (int i = 0; text.size() < 400; ++i)
        text += QStringLiteral("w%1 ").arg(i);
    return text.trimmed();
}

// The three parts' texts as the modem cuts them (153 septets each).
QString partText(const QString &text, int part)
{
    return text.mid((part - 1) * 153, 153);
}

} // namespace

class TestSmsPageParts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void partsShowAsOneMessage_data();
    void partsShowAsOneMessage();
    void partTheSimKeptShowsAsWhatItIs();
    void partTheSimKeptCountsInItsBox();

private:
    // The page's start-up chain with the given storage, as after an unplug and the SIM's return.
    void loadPage(int storage);
    QStringList contentsFrom(const QString &number) const;

    QTemporaryDir m_dir;
    std::unique_ptr<DeviceHostRun> m_run;
    std::unique_ptr<ServiceRecorder> m_settings;
    std::unique_ptr<PluginTestHost> m_host;
    std::unique_ptr<FakeSoundPlayerScope> m_sound;
    PluginSms m_plugin;
    CSmsMainWidget *m_page = nullptr;
    int m_storage = 4;
    QString m_soundFile;
};

void TestSmsPageParts::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_soundFile = m_dir.filePath("new.wav");
    QVERIFY(FakeSoundPlayerScope::writeSoundFile(m_soundFile));

    DeviceHostRun::Options options;
    options.pinCheck = false;
    m_run.reset(new DeviceHostRun(options));
    QVERIFY2(m_run->start(), qPrintable(m_run->errorString()));
    QCOMPARE(DeviceHostRun::code(m_run->call("MESSAGE_DEVICE_INIT")), 0);

    m_settings.reset(new ServiceRecorder);
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", [this](const CDataValue *) { return CDataValue(m_storage); });
    CDataValue profile;
    GetDataValueFromStruct(BLSmsSetProfileReq{1, 0, 3, 0, false}, profile);
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", profile);
    CDataValue alert;
    GetDataValueFromStruct(BLSmsPlayAlertItem{true, m_soundFile}, alert);
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PLAY_ALERT", alert);
    m_settings->provide("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION", CDataValue(true));
    m_sound.reset(new FakeSoundPlayerScope);
    m_host.reset(new PluginTestHost);
    m_host->addPlugin(&m_plugin);
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_page = m_plugin.page();
    QVERIFY(m_page);
}

void TestSmsPageParts::cleanupTestCase()
{
    m_host.reset();
    m_run.reset();
}

void TestSmsPageParts::loadPage(int storage)
{
    m_storage = storage;
    m_plugin.reset();
    const int from = m_run->received().size();
    const CDataValue imsi(kImsi);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    QVERIFY(m_run->waitFor("MESSAGE_SMS_GET_LIST", from, 60000) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->table(CSmsMainWidget::Inbox)->rowCount() > 0, 30000);
}

QStringList TestSmsPageParts::contentsFrom(const QString &number) const
{
    QStringList out;
    const CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    const auto cell = [inbox](int row, int column) {
        const QTableWidgetItem *item = inbox->item(row, column);
        return item ? item->text() : QString();
    };
    for (int row = 0; row < inbox->rowCount(); ++row) {
        if (cell(row, CSmsMainWidget::ColNumber) == number)
            out << cell(row, CSmsMainWidget::ColContent);
    }
    return out;
}

void TestSmsPageParts::partsShowAsOneMessage_data()
{
    QTest::addColumn<int>("storage");       // 1 SIM, 4 PC
    QTest::addColumn<QList<int>>("parts");  // in the order delivered; 0: another message
    QTest::addColumn<bool>("missing");      // a part never comes

    for (int storage : {4, 1}) {
        const QByteArray where = storage == 1 ? "SIM: " : "PC: ";
        QTest::newRow(where + "in order") << storage << QList<int>{1, 0, 2, 3} << false;
        QTest::newRow(where + "out of order") << storage << QList<int>{3, 1, 0, 2} << false;
        QTest::newRow(where + "a part missing") << storage << QList<int>{3, 0, 1} << true;
    }
}

void TestSmsPageParts::partsShowAsOneMessage()
{
    QFETCH(int, storage);
    QFETCH(QList<int>, parts);
    QFETCH(bool, missing);
    static int message = 0;
    ++message;
    const QString number = QStringLiteral("+155501007%1").arg(message, 2, 10, QLatin1Char('0'));
    const QString other = QStringLiteral("+155501008%1").arg(message, 2, 10, QLatin1Char('0'));
    const QString text = longText(QStringLiteral("m%1").arg(message));
    QString expected;
    for (int part = 1; part <= 3; ++part) {
        if (parts.contains(part))
            expected += partText(text, part);
    }
    QCOMPARE(missing, expected != text);

    loadPage(storage);
    m_sound->clearEvents();
    // A message left incomplete shows after the wait: a short one here; the complete ones keep
    // the real minute, which no delivery here comes near.
    struct ScaleScope {
        double before = CTimeScale::scale();
        ~ScaleScope() { CTimeScale::setScale(before); }
    } scope;
    CTimeScale::setScale(missing ? 0.001 : 1.0);
    for (int part : parts) {
        const QString answer = part == 0
            ? m_run->modem(QStringLiteral("deliver %1 between parts").arg(other))
            : m_run->modem(QStringLiteral("deliver-part %1 %2 %3 %4").arg(100 + message).arg(part).arg(number, text));
        QVERIFY2(answer.startsWith(QLatin1String("OK")), qPrintable(answer));
    }
    QTRY_COMPARE_WITH_TIMEOUT(contentsFrom(number), QStringList{expected}, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(contentsFrom(other), QStringList{"between parts"}, 60000);
    CTimeScale::setScale(scope.before);
    QCOMPARE(m_sound->events().filter(QRegularExpression("^play ")).size(), 2);

    // Loaded again as at start-up: the same rows.
    loadPage(storage);
    QTRY_COMPARE_WITH_TIMEOUT(contentsFrom(number), QStringList{expected}, 30000);
    QCOMPARE(contentsFrom(other), QStringList{"between parts"});
}

// A message in two parts on the SIM moved to the PC, whose second part the SIM will not delete: the
// page counts it moved, tells why a part stayed, and lists that part on the SIM as an incomplete
// message, after loading its lists again too; then the user deletes it.
void TestSmsPageParts::partTheSimKeptShowsAsWhatItIs()
{
    loadPage(1);
    const QString number = QStringLiteral("+15550100901");
    // 153 characters and 42, ending in a letter: the modem's command line keeps no trailing blank.
    const QString text = longText(QStringLiteral("kept")).left(194) + QLatin1Char('z');
    const QString answer = m_run->modem(QStringLiteral("deliver %1 %2").arg(number, text));
    QVERIFY2(answer.startsWith(QLatin1String("OK ")), qPrintable(answer));
    const QStringList indexes = answer.mid(3).split(QLatin1Char(','));
    QCOMPARE(indexes.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(contentsFrom(number), QStringList{text}, 30000);
    QVERIFY(m_run->addFault(QStringLiteral("^\\+CMGD=%1$ refuse cms 500").arg(indexes.at(1))));

    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    const auto rowOf = [inbox, &number](int storage) {
        for (int row = 0; row < inbox->rowCount(); ++row) {
            const QTableWidgetItem *n = inbox->item(row, CSmsMainWidget::ColNumber);
            const QTableWidgetItem *s = inbox->item(row, CSmsMainWidget::ColStorage);
            if (n && s && n->text() == number && s->text().toInt() == storage)
                return row;
        }
        return -1;
    };
    inbox->clearSelection();
    inbox->selectRow(rowOf(1));
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    m_page->MoveMessages();

    const QString summary = CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_MOVE_RESULT")),
                                              {QStringLiteral("1"), QStringLiteral("0")})
        + QLatin1Char('\n')
        + CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_LEFT_ON_SIM")),
                            {QStringLiteral("1"), QStringLiteral("the modem refused for an unknown reason (message error 500)")});
    QTRY_COMPARE_WITH_TIMEOUT(m_page->messageBox()->getTextLabel()->text(), summary, 30000);
    QVERIFY(m_page->messageBox()->isWarning());
    const QString note = CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_INCOMPLETE_MESSAGE")),
                                           {QStringLiteral("1"), QStringLiteral("2")});
    const QString part = text.mid(153);
    const auto check = [&] {
        QCOMPARE(contentsFrom(number).size(), 2);
        const int pc = rowOf(3);
        const int sim = rowOf(1);
        QVERIFY(pc >= 0 && sim >= 0);
        QCOMPARE(inbox->item(pc, CSmsMainWidget::ColContent)->text(), text);
        QVERIFY(inbox->item(pc, CSmsMainWidget::ColContent)->toolTip().isEmpty());
        QCOMPARE(inbox->item(sim, CSmsMainWidget::ColRef)->text().toInt(), 1000000 + indexes.at(1).toInt());
        QCOMPARE(inbox->item(sim, CSmsMainWidget::ColContent)->text(), part);
        QCOMPARE(inbox->item(sim, CSmsMainWidget::ColContent)->toolTip(), note);
        inbox->clearSelection();
        inbox->selectRow(sim);
        QTRY_VERIFY(m_page->readingPane()->toPlainText().endsWith(note));
        QVERIFY(m_page->readingPane()->toPlainText().contains(part));
    };
    check();
    if (QTest::currentTestFailed())
        return;
    m_page->messageBox()->hide();
    loadPage(1);
    QTRY_COMPARE_WITH_TIMEOUT(contentsFrom(number).size(), 2, 30000);
    check();
    if (QTest::currentTestFailed())
        return;

    QVERIFY(m_run->clearFaults());
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    m_page->onBtnDelete();
    m_page->onBtnMessageBoxOKDelete();
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(1), -1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->isOperationRunning(), 30000);
    QCOMPARE(contentsFrom(number), QStringList{text});
}

// A message in two parts deleted from the SIM's inbox, whose second part the SIM keeps: with nothing
// selected, the reading pane counts the box as it lists it, the kept part among its rows.
void TestSmsPageParts::partTheSimKeptCountsInItsBox()
{
    loadPage(1);
    const QString number = QStringLiteral("+15550100902");
    const QString text = longText(QStringLiteral("gone")).left(194) + QLatin1Char('z');
    const QString answer = m_run->modem(QStringLiteral("deliver %1 %2").arg(number, text));
    QVERIFY2(answer.startsWith(QLatin1String("OK ")), qPrintable(answer));
    const QStringList indexes = answer.mid(3).split(QLatin1Char(','));
    QCOMPARE(indexes.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(contentsFrom(number), QStringList{text}, 30000);
    QVERIFY(m_run->addFault(QStringLiteral("^\\+CMGD=%1$ refuse cms 500").arg(indexes.at(1))));

    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    inbox->clearSelection();
    for (int row = 0; row < inbox->rowCount(); ++row) {
        const QTableWidgetItem *n = inbox->item(row, CSmsMainWidget::ColNumber);
        if (n && n->text() == number)
            inbox->selectRow(row);
    }
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    m_page->onBtnDelete();
    m_page->onBtnMessageBoxOKDelete();
    const QString left = CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_LEFT_ON_SIM")),
                                           {QStringLiteral("1"), QStringLiteral("the modem refused for an unknown reason (message error 500)")});
    QTRY_VERIFY_WITH_TIMEOUT(m_page->messageBox()->getTextLabel()->text().endsWith(left), 30000);
    QCOMPARE(contentsFrom(number), QStringList{text.mid(153)});
    QVERIFY(inbox->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(m_page->readingPane()->toPlainText(),
             CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_TEXT_MESSAGE_COUNT")),
                               {localizedString(QStringLiteral("IDS_SMS_MAIN_BUTTON_INBOX")),
                                QString::number(inbox->rowCount())}));
    m_page->messageBox()->hide();
    QVERIFY(m_run->clearFaults());
}

QTEST_MAIN(TestSmsPageParts)
#include "tst_smspage_parts.moc"
