// The contacts page against the real phone book service: DeviceHost with libContactsService on the
// simulated modem's terminal, a SIM phone book with few free places, and the PC contact store in the
// run's user-data folder. After each step the store file and the modem's SIM phone book say what the
// result box said.
#include "CPhonebookMainWidget.h"
#include "CPhonebookNewDialog.h"
#include "DeviceHostRun.h"
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "PluginPhoneBook.h"
#include "CPhoneBookManager.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CProgressBar.h>
#include <CRadioButton.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <CZULMessageLabel.h>
#include <CZULProgressDialog.h>
#include <MessageCenter.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

// The total goes in first and the number done second, so ("...MOVE_COMPLETED", 3, 2) gives the
// text for two of three moved. The template is looked up in the current language, so the tests
// compare with what the page shows in that language.
QString resultText(const char *templateId, int total, int done)
{
    return CTextFormat::fill(localizedString(QString::fromLatin1(templateId)),
                             {QString::number(total), QString::number(done)});
}

} // namespace

// The tests are one story, not independent cases: Qt Test runs the slots in the order they are
// declared, and each starts from the contacts the one before left behind. The SIM goes from 3
// entries to 5, then loses 1 to 4 in the cancelled delete, and the last three tests add, rename
// and delete one further contact. Moving or leaving out a slot breaks those after it.
class TestContactsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listsTheSimContactsAndThePcStore();
    void copiesSimToPc();
    void movesPcToASimWithFewerFreePlaces();
    void deleteIsCancelledInTheMiddle();
    void addWhoseAnswerIsLostIsListedOnceKnown();
    void editWhoseAnswerIsLostIsListedAsTheSimHoldsIt();
    void deleteWhoseAnswerIsLostIsListedAsTheSimHoldsIt();

private:
    QStringList namesOnSim();
    QString pcStoreText() const;
    QStringList rowsOf(int store) const;
    void select(int store);
    void selectNamed(const QString &name);
    void loseNextPhonebookAnswers();
    QString waitForResult();

    // Declared before m_host so that it is destroyed after it: members go in reverse order, and
    // the plug-ins are gone before the device host they talk to.
    std::unique_ptr<DeviceHostRun> m_run;
    std::unique_ptr<PluginTestHost> m_host;
    // Found through the global control list once the plug-in has started; this class does not
    // delete it or the table.
    CPhonebookMainWidget *m_page = nullptr;
    CTableWidget *m_table = nullptr;
};

void TestContactsEndToEnd::initTestCase()
{
    // The shipped scenario's SIM phone book (Alice, Bob, Voice mail) with room for two more.
    CDataValue scenario;
    QVERIFY(scenario.readFile(DeviceHostRun::defaultScenario()));
    // A reference into the scenario tree, so the capacity set below is part of what saveFileAs
    // writes.
    CDataValue &sim = scenario.mapGet("Phonebooks").mapGet("SM");
    QVERIFY(sim.isObject());
    const int used = int(sim.mapGet("Entries").arrayCount());
    QCOMPARE(used, 3);
    sim.mapSet("Capacity", CDataValue(used + 2));
    // The process id keeps runs that go on at the same time from sharing one scenario file.
    const QString scenarioFile = QDir::temp().filePath(QStringLiteral("tst_contacts_endtoend_%1.xml").arg(QCoreApplication::applicationPid()));
    QVERIFY(scenario.saveFileAs(scenarioFile));

    DeviceHostRun::Options options;
    options.scenario = scenarioFile;
    options.pinCheck = false;
    m_run.reset(new DeviceHostRun(options));
    // The result is kept and tested only after the file is removed, because a failing QVERIFY2
    // returns at once and would leave the file behind.
    const bool started = m_run->start();
    QFile::remove(scenarioFile);
    QVERIFY2(started, qPrintable(m_run->errorString()));
    QCOMPARE(DeviceHostRun::code(m_run->call("MESSAGE_DEVICE_INIT")), 0);

    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONTACTS_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The page class lives in the plug-in and in this program, so qobject_cast cannot match it.
    m_page = dynamic_cast<CPhonebookMainWidget *>(globalControlList()->value(QStringLiteral("PHONEBOOK_MAIN_WIDGET")));
    QVERIFY(m_page);
    m_table = m_page->table();
    m_host->mainWindow()->showPage(m_page);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
}

void TestContactsEndToEnd::cleanup()
{
    // waitForResult takes a visible box for the result, so one left open would be read as the
    // answer of the next test. This runs after a failed test too.
    m_page->messageBox()->hide();
}

QStringList TestContactsEndToEnd::namesOnSim()
{
    const CDataValue state = m_run->modemState();
    const CDataValue &entries = state.mapGet("Phonebooks").mapGet("SM").mapGet("Entries");
    QStringList names;
    for (unsigned int i = 0; i < entries.arrayCount(); ++i)
        names.append(entries.arrayGet(i).mapGet("Name").asQString());
    // Sorted so that the comparisons do not depend on which place an entry has on the SIM;
    // expected lists must be written in sorted order.
    names.sort();
    return names;
}

QString TestContactsEndToEnd::pcStoreText() const
{
    // Read from the disk each time, so the tests see what was saved and not what the page holds in
    // memory. A file that cannot be opened gives an empty string, which fails the checks for a
    // name that has to be there.
    QFile file(CMainAppGlobal::getUserDataPath() + QStringLiteral("/PhoneBook_Table.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Column 0 carries the store number in its user role, 0 for the SIM and 2 for the PC, and column 1
// shows the name. The names come back sorted, as in namesOnSim.
QStringList TestContactsEndToEnd::rowsOf(int store) const
{
    QStringList names;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, 0)->data(Qt::UserRole).toInt() == store)
            names.append(m_table->item(row, 1)->text());
    }
    names.sort();
    return names;
}

void TestContactsEndToEnd::select(int store)
{
    // Each matching row is added to the selection as a range over all columns, so whatever was
    // selected before has to be cleared first.
    m_table->clearSelection();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, 0)->data(Qt::UserRole).toInt() == store)
            m_table->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, m_table->columnCount() - 1), true);
    }
}

// Matches by name in either store. When nothing matches the selection stays empty, which the
// callers catch by expecting exactly one selected range.
void TestContactsEndToEnd::selectNamed(const QString &name)
{
    m_table->clearSelection();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, 1)->text() == name)
            m_table->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, m_table->columnCount() - 1), true);
    }
}

// The modem carries out the next phone book write or delete but its answer is lost, and so is the
// answer to the read-back that follows.
void TestContactsEndToEnd::loseNextPhonebookAnswers()
{
    QVERIFY(m_run->addFault(QStringLiteral("^\\+CPBW= silence times 1")));
    QVERIFY(m_run->addFault(QStringLiteral("^\\+CPBR silence times 1")));
}

QString TestContactsEndToEnd::waitForResult()
{
    // The page asks its questions in the same box that shows results, so a test must answer a
    // question before calling this. A box counts as the result only once the progress dialog is
    // gone. qWait keeps the event loop running, without which no answer would reach the page.
    QDeadlineTimer deadline(60000);
    while (!(m_page->messageBox()->isVisible() && !m_page->progressDialog()->isVisible()) && !deadline.hasExpired())
        QTest::qWait(20);
    return m_page->messageBox()->isVisible() ? m_page->messageBox()->getTextLabel()->text() : QStringLiteral("(no result)");
}

void TestContactsEndToEnd::listsTheSimContactsAndThePcStore()
{
    // The rows arrive some time after the IMSI message posted in initTestCase, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(0), (QStringList{"Alice", "Bob", "Voice mail"}), 60000);
    QVERIFY(rowsOf(2).isEmpty());
    // The SIM chain ends with the counters and the limits.
    CPhoneBookManager *manager = nullptr;
    for (CPluginBase *plugin : m_host->plugins()) {
        if (plugin->pluginName() == QLatin1String("PluginPhoneBook"))
            manager = static_cast<PluginPhoneBook *>(plugin)->manager();
    }
    QVERIFY(manager);
    // The counters are read only after this turns true, since they come after the contacts.
    QTRY_VERIFY_WITH_TIMEOUT(manager->isDeviceAvailable(), 60000);
    // Three entries in the scenario plus the two places added in initTestCase.
    QCOMPARE(manager->storageInfo().nSimTotal, 5);
    QCOMPARE(manager->storageInfo().nSimUsed, 3);
    QVERIFY(!manager->isStorageFull(2));
    QCOMPARE(namesOnSim(), (QStringList{"Alice", "Bob", "Voice mail"}));
}

void TestContactsEndToEnd::copiesSimToPc()
{
    select(0);
    // Menu entries are picked by position: 0 is the PC here, and 1 is the SIM in the move test.
    m_page->copyToMenu()->actions().at(0)->trigger();
    QCOMPARE(waitForResult(), resultText("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", 3, 3));
    QCOMPARE(rowsOf(2), (QStringList{"Alice", "Bob", "Voice mail"}));
    const QString store = pcStoreText();
    for (const char *name : {"Alice", "Bob", "Voice mail"})
        QVERIFY2(store.contains(QLatin1String(name)), name);
    QCOMPARE(namesOnSim(), (QStringList{"Alice", "Bob", "Voice mail"}));
}

void TestContactsEndToEnd::movesPcToASimWithFewerFreePlaces()
{
    // Three PC contacts, two free places: the third is refused and stays on the PC.
    select(2);
    m_page->moveToMenu()->actions().at(1)->trigger();
    // This has to be answered before waitForResult, which would otherwise return the question as
    // the result.
    if (m_page->messageBox()->isVisible())  // the SIM holds these numbers already: move anyway
        m_page->messageBox()->getButton(0)->click();
    // The one left behind is told with the modem's reason.
    QCOMPARE(waitForResult(), resultText("IDS_CONTACT_MSG_BOX_MOVE_COMPLETED", 3, 2) + QLatin1Char(' ')
                                  + CTextFormat::fill(localizedString(QStringLiteral("IDS_CONTACT_MSG_BOX_STATIC_SAVE_REASON")),
                                                      {QStringLiteral("the SIM card is full")}));
    // The SIM goes from 3 to 3 + 2 = 5 and is full, while the PC goes from 3 to 3 - 2 = 1.
    QCOMPARE(namesOnSim().size(), 5);
    QCOMPARE(rowsOf(2).size(), 1);
    QCOMPARE(rowsOf(0).size(), 5);
    // Which contact stays behind is read from the table and not assumed, so the test does not
    // depend on the order of the move.
    const QString left = rowsOf(2).first();
    const QString store = pcStoreText();
    QVERIFY(store.contains(left));
    for (const QString &name : {QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Voice mail")}) {
        if (name != left)
            QVERIFY2(!store.contains(name), qPrintable(name));
    }
}

void TestContactsEndToEnd::deleteIsCancelledInTheMiddle()
{
    // Deleting an entry also goes out as a CPBW command; slowing it leaves time to press cancel
    // before all five are done.
    QVERIFY(m_run->addFault(QStringLiteral("\\+CPBW delay 3000")));
    select(0);
    QCOMPARE(m_table->selectedRanges().isEmpty(), false);
    m_page->onDelButtonClicked();
    m_page->messageBox()->getButton(0)->click();
    QProgressBar *bar = m_page->progressDialog()->progressbar();
    QCOMPARE(bar->maximum(), 5);
    // Waiting for the first finished deletion puts the cancel in the middle of the run and not
    // before it.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 1, 60000);
    m_page->progressDialog()->exitbutton()->click();
    QVERIFY(m_page->isCancelPending());
    const QString result = waitForResult();
    m_run->clearFaults();
    // Read after the result, because a deletion under way when cancel was pressed may still be
    // counted. Cancelled at 1 with one more finishing, the bar says 2, and the SIM and the table
    // must both hold 3.
    const int deleted = bar->value();
    QVERIFY2(deleted >= 1 && deleted < 5, qPrintable(result));
    QCOMPARE(result, resultText("IDS_CONTACT_MSG_BOX_DELETE_COMPLETED", 5, deleted));
    QCOMPARE(namesOnSim().size(), 5 - deleted);
    QCOMPARE(rowsOf(0).size(), 5 - deleted);
}

// A SIM contact added while the modem answers neither its write nor the read-back: told failed, and
// once the modem answers again the list shows the contact the modem stored, once.
void TestContactsEndToEnd::addWhoseAnswerIsLostIsListedOnceKnown()
{
    // The free place comes from the cancelled delete before this; on a full SIM the add would fail
    // for another reason.
    QVERIFY(namesOnSim().size() < 5);
    loseNextPhonebookAnswers();
    CPhonebookNewDialog *editor = m_page->editor();
    m_page->onNewButtonClicked();
    auto *sim = qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_SIM_RADIOBTN")));
    QVERIFY(sim && sim->isEnabled());
    sim->setChecked(true);
    QTest::keyClicks(editor->lineEdit(QStringLiteral("Name")), QStringLiteral("Lost"));
    QTest::keyClicks(editor->lineEdit(QStringLiteral("Mobile")), QStringLiteral("+15550100021"));
    editor->okButton()->click();
    // The editor reports in a message box of its own, so waitForResult, which watches the page's
    // box, is of no use here.
    QTRY_VERIFY_WITH_TIMEOUT(editor->messageBox()->isVisible(), 60000);
    QVERIFY(editor->messageBox()->getTextLabel()->text().startsWith(localizedString(QStringLiteral("IDS_CONTACT_MSG_BOX_STATIC_ADD_FAILED"))));
    m_run->clearFaults();
    // The modem has stored the contact although the editor says the add failed.
    QCOMPARE(namesOnSim().count(QStringLiteral("Lost")), 1);
    // Nothing here asks for a refresh: the list has to catch up by itself. Exactly one row is
    // expected, so a contact listed twice fails as well as a missing one.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(0).count(QStringLiteral("Lost")), 1, 30000);
    // cleanup hides only the page's box, so the editor and its box are closed here.
    editor->messageBox()->hide();
    editor->hide();
}

// The same for a change of that contact and for its deletion: told failed, and the list then shows
// what the modem did.
void TestContactsEndToEnd::editWhoseAnswerIsLostIsListedAsTheSimHoldsIt()
{
    // Works on the contact that the add test left on the SIM.
    selectNamed(QStringLiteral("Lost"));
    QCOMPARE(m_table->selectedRanges().size(), 1);
    loseNextPhonebookAnswers();
    CPhonebookNewDialog *editor = m_page->editor();
    m_page->onEditButtonClicked();
    QTRY_VERIFY(editor->isVisible());
    QLineEdit *name = editor->lineEdit(QStringLiteral("Name"));
    // keyClicks types into the text already there, so without this the old name would remain part
    // of the new one.
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Found"));
    editor->okButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(editor->messageBox()->isVisible(), 60000);
    QVERIFY(editor->messageBox()->getTextLabel()->text().startsWith(localizedString(QStringLiteral("IDS_CONTACT_MSG_BOX_STATIC_MODIFY_FAILED"))));
    m_run->clearFaults();
    QCOMPARE(namesOnSim().count(QStringLiteral("Found")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(0).count(QStringLiteral("Found")), 1, 30000);
    // The new name must replace the old row, not appear beside it.
    QCOMPARE(rowsOf(0).count(QStringLiteral("Lost")), 0);
    editor->messageBox()->hide();
    editor->hide();
}

void TestContactsEndToEnd::deleteWhoseAnswerIsLostIsListedAsTheSimHoldsIt()
{
    selectNamed(QStringLiteral("Found"));
    QCOMPARE(m_table->selectedRanges().size(), 1);
    // Taken before the delete, so the last check can show that exactly one row went and the others
    // stayed.
    const int simRows = rowsOf(0).size();
    loseNextPhonebookAnswers();
    m_page->onDelButtonClicked();
    m_page->messageBox()->getButton(0)->click();
    // One contact chosen and none confirmed as deleted, followed by the reason, although the modem
    // has in fact removed the entry.
    QCOMPARE(waitForResult(), resultText("IDS_CONTACT_MSG_BOX_DELETE_COMPLETED_ONE", 1, 0) + QLatin1Char(' ')
                                  + CTextFormat::fill(localizedString(QStringLiteral("IDS_CONTACT_MSG_BOX_STATIC_SAVE_REASON")),
                                                      {QStringLiteral("the modem did not answer in time")}));
    m_run->clearFaults();
    QCOMPARE(namesOnSim().count(QStringLiteral("Found")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(0).count(QStringLiteral("Found")), 0, 30000);
    QCOMPARE(rowsOf(0).size(), simRows - 1);
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestContactsEndToEnd)
#include "tst_contacts_endtoend.moc"
