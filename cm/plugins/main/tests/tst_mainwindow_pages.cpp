// The main window's own pages: start-up options, device status, about, overview and ECM auto-connect.
#include "ShellTestWorld.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CCreateObject.h>
#include <CCoreBase.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CPersoManager.h>
#include <CTimeScale.h>
#include <CZULMessageLabel.h>
#include <FileSizeLimit.h>
#include <CWebView.h>
#include <CMutiLanguage.h>
#include <MessageCenter.h>
#include <NetworkState.h>
#include <RecordConverter.h>
#include <records/ConnectionRecords.h>
#include <records/PhoneBookRecords.h>
#include <records/SmsRecords.h>
#include <records/SystemRecords.h>
#include <records/UssdRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

namespace {
// The owner the status page writes into its USSD requests. Reports with another owner are not for
// this page, as foreignOwnerIgnored checks.
const char kOwner[] = "SETUP_STATUS";

// A report in the form the device link carries. The owner defaults to the status page's, so only
// the test of foreign reports has to name one.
CDataValue ussdReport(int status, const QString &text, const QString &owner = QString::fromLatin1(kOwner))
{
    BLUssdReport report;
    report.nStatus = status;
    report.strText = text;
    report.strOwner = owner;
    return recordValue(report);
}

QTableWidget *statusTable()
{
    return ShellTestWorld::control<QTableWidget>("PLUGINMAIN_STATUS_PARAMTABLE");
}

// Column 0 holds the labels and column 1 the values. A missing item gives an empty text, which
// can't be mistaken for the "unknown" the page writes itself.
QString cell(int row)
{
    QTableWidgetItem *item = statusTable()->item(row, 1);
    return item ? item->text() : QString();
}

// Why the own number could not be asked; empty while it is not shown.
QString ussdNote()
{
    auto *note = ShellTestWorld::control<QLabel>("PLUGINMAIN_STATUS_USSD_NOTE");
    return note && !note->isHidden() ? note->text() : QString();
}

// isHidden() asks for the control's own flag, so the answer holds even when a parent is not on
// screen.
bool waitingShown()
{
    return !ShellTestWorld::control("PLUGINMAIN_MAIN_WAITING")->isHidden();
}

// Hands an answer or report straight to the message centre, past the scripted device and its held
// queue. The tests read the controls right after the call, so it must be handled by the time it
// returns. Code 0 is success; the tests use 3, 5 and 2001 as failures.
void deliver(const char *name, int code, const CDataValue &response = CDataValue())
{
    CDataValue message(VALUE_TYPE_MAP);
    message.mapSet("IPCMSG_TYPE", CDataValue(name));
    message.mapSet("IPCMSG_ERROR_CODE", CDataValue(code));
    message.mapSet("IPCMSG_RESPONSE_DATA", response);
    MessageCenter::defaultCenter()->messageReceived(&message);
}
} // namespace

// The slots run in the order written, on one window and one settings file, and several build on
// the one before: languageChangeAsksAgain needs the values statusValues left in the table. After
// start the device holds its answers, so a test can look at the state between a request and its
// answer and then call settle().
class TestMainWindowPages : public QObject
{
    Q_OBJECT
    ShellTestWorld m_world{0.01};

    // The USSD requests since the last clearRequests(), in the order sent. Action 0 asks for the
    // number and action 1 cancels the query, so tests clear the list before they count.
    QList<BLUssdSendCmd> ussdRequests() const
    {
        QList<BLUssdSendCmd> list;
        for (const FakeDeviceHost::Request &request : m_world.device->requestsNamed("MESSAGE_USSD_SENDCMD")) {
            BLUssdSendCmd command;
            GetStructFromDataValue(request.data, command);
            list.append(command);
        }
        return list;
    }
    void showStatus() { ShellTestWorld::selectPage(3, QStringLiteral("PLUGINMAIN_STATUSBUTTON")); }
    // Goes to another panel, which hides the status page; a query still running is cancelled by
    // that.
    void leaveStatus() { ShellTestWorld::selectPage(4, QStringLiteral("PLUGINMAIN_ABOUTBUTTON")); }
    // Delivers the answers held so far. Without it a request stays unanswered while the device is
    // on hold.
    void settle() { m_world.device->deliverAll(); }
    void scriptStatusAnswers()
    {
        BLDiagInfo info;
        info.strImei = "350000000000017";
        info.strImsi = "001010123456789";
        info.strFirmwareVersion = "1.2.3";
        // An empty value must show as "unknown", which statusValues checks in row 5.
        info.strHardwareVersion = "";
        m_world.device->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0, recordValue(info));
        BLSmsStorageState sms;
        // None used out of 50 is a real value and shows as "0 / 50", whereas the untouched phone
        // book record below gives "unknown".
        sms.nSimUsed = 0;
        sms.nSimTotal = 50;
        m_world.device->script("MESSAGE_SMS_GET_STORAGE_STATE", 0, recordValue(sms));
        m_world.device->script("MESSAGE_PB_GET_STORAGE_INFO", 0, recordValue(BLPbGetStorageInfoCnf()));
        // The page shows only the part before the first dash, here "SD100".
        m_world.device->script("MESSAGE_SYSTEM_GET_CUREF", 0, CDataValue("SD100-2AALEU1-X"));
        // Code 0 only means the query was accepted. The number itself comes later in a report,
        // which the tests deliver themselves.
        m_world.device->script("MESSAGE_USSD_SENDCMD", 0);
    }

private slots:
    void initTestCase()
    {
        // Scripted before start(), so that a request sent while the window comes up already finds
        // its answer. The device exists from the world's constructor on.
        scriptStatusAnswers();
        QString error;
        QVERIFY2(m_world.start(&error), qPrintable(error));
        // From here on answers wait for settle(), unless a test lifts the hold.
        m_world.device->hold(true);
        // The own number is asked only with a modem on a network, so the status tests need this
        // state first.
        postNetworkState();
        m_world.dialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_world.dialog()));
    }

    // ---- start-up options ----

    void startUpLoadsAndEnablesApply()
    {
        ShellTestWorld::selectPage(3, QStringLiteral("PLUGINMAIN_STARTUPBUTTON"));
        auto *apply = ShellTestWorld::control<CButton>("PLUGINMAIN_STARTUP_APPLY");
        auto *startWithOs = ShellTestWorld::control<CCheckBox>("PLUGINMAIN_STARTUP_STARTWITHOS");
        auto *shrink = ShellTestWorld::control<CCheckBox>("PLUGINMAIN_STARTUP_SHRINK");
        // The shipped defaults: StartWithOS on, the rest off.
        QVERIFY(startWithOs->isChecked());
        QVERIFY(!shrink->isChecked());
        QVERIFY(!apply->isEnabled());
        // Apply follows the difference from the stored options, not the fact of a click: the first
        // click makes a difference, the second takes it away again.
        shrink->click();
        QVERIFY(apply->isEnabled());
        shrink->click();
        QVERIFY(!apply->isEnabled());
    }

    void startUpApplyWritesAllFiveAndSaves()
    {
        auto *apply = ShellTestWorld::control<CButton>("PLUGINMAIN_STARTUP_APPLY");
        ShellTestWorld::control<CCheckBox>("PLUGINMAIN_STARTUP_SHRINK")->click();
        // With these keys gone from the settings, finding them in the file afterwards proves that
        // Apply writes every option and not just the one changed.
        for (const char *key : {"Shrink", "MinAfterConnect", "AutoDialup", "AutoRedial"})
            m_world.removeGeneral(key);
        apply->click();
        QVERIFY(!apply->isEnabled());
        // Read from the file and not from the settings in memory, so the test covers the saving
        // too.
        CDataValue saved;
        QVERIFY(saved.readFile(CMainAppGlobal::getSystemConfigFilePath()));
        const CDataValue &general = saved.mapGet("General");
        const QList<QPair<const char *, bool>> expected = {
            {"StartWithOS", true}, {"Shrink", true}, {"MinAfterConnect", false}, {"AutoDialup", false},
            {"AutoRedial", false}};
        for (const auto &entry : expected) {
            // The type is checked before the value, so that a false is a stored bool and not just
            // something that reads as false.
            QVERIFY2(general.mapGet(entry.first).isBool(), entry.first);
            QCOMPARE(general.mapGet(entry.first).asBool(), entry.second);
        }
    }

    // A save that fails must leave three things in step: the file, the settings in memory, and an
    // Apply that can be tried again.
    void startUpFullDiskKeepsTheStoredOptions()
    {
        auto *apply = ShellTestWorld::control<CButton>("PLUGINMAIN_STARTUP_APPLY");
        auto *shrink = ShellTestWorld::control<CCheckBox>("PLUGINMAIN_STARTUP_SHRINK");
        const QString path = CMainAppGlobal::getSystemConfigFilePath();
        // Opens the file anew at each call. A file that can't be opened gives no bytes, which is
        // why the first result is checked for being empty.
        auto fileBytes = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = fileBytes();
        QVERIFY(!before.isEmpty());
        const bool stored = CMainAppGlobal::systemMapGet("General", "Shrink").asBool();
        QCOMPARE(shrink->isChecked(), stored);

        shrink->click();
        {
            // The limit lasts until the end of this block, so the second Apply below can write
            // again.
            FileSizeLimit limit(16);  // the disk takes no whole file
            QVERIFY(limit.ok());
            apply->click();
        }
        auto *box = ShellTestWorld::control("PLUGINMAIN_STARTUPPAGE")->findChild<CMMessageBox *>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->getTextLabel()->text(),
                 QStringLiteral("The start-up settings could not be saved. Reason: the disk is full."));
        // Byte for byte the same: the failed save must not have cut or replaced the old file.
        QCOMPARE(fileBytes(), before);
        // The program goes on with what the file holds; the box still shows the change, not applied.
        QCOMPARE(CMainAppGlobal::systemMapGet("General", "Shrink").asBool(), stored);
        // The box still differs from the stored option, so Apply stays available for another try.
        QVERIFY(apply->isEnabled());
        box->getButton(2)->click();
        QVERIFY(!box->isVisible());

        // With room again the same Apply goes through; then back as it was.
        apply->click();
        QVERIFY(!apply->isEnabled());
        // With Shrink stored as true, the first try leaves true, this one stores false, and the
        // last click and Apply bring back true for the next test.
        QCOMPARE(CMainAppGlobal::systemMapGet("General", "Shrink").asBool(), !stored);
        CDataValue saved;
        QVERIFY(saved.readFile(path));
        QCOMPARE(saved.mapGet("General").mapGet("Shrink").asBool(), !stored);
        shrink->click();
        apply->click();
        QVERIFY(!apply->isEnabled());
    }

    // Settings spoilt after the window's first show run on the defaults from the Apply's own read,
    // which keeps the file aside; the Apply says where once, in a notice over the main window.
    void startUpApplyTellsTheFileItKeptAside()
    {
        auto *apply = ShellTestWorld::control<CButton>("PLUGINMAIN_STARTUP_APPLY");
        auto *shrink = ShellTestWorld::control<CCheckBox>("PLUGINMAIN_STARTUP_SHRINK");
        const QString path = CMainAppGlobal::getSystemConfigFilePath();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The length is given because the second byte is zero and would end the text early; 16
            // counts the 15 characters and the closing zero.
            QVERIFY(file.write("\x89\x00\xff no document", 16) == 16);
        }
        // Drops the settings held in memory, so that the next access has to read the spoilt file.
        CMainAppGlobal::release();
        const auto notices = [this] {
            QList<CMMessageBox *> shown;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<CMMessageBox *>(window);
                // Only visible boxes that belong to the main window count; a box of the start-up
                // page has another parent.
                if (box && box->isVisible() && box->parentWidget() == m_world.dialog())
                    shown << box;
            }
            return shown;
        };
        // Flips one option so that there is something to apply. The disabled button afterwards
        // shows that the save went through.
        const auto applyChange = [&] {
            shrink->click();
            apply->click();
            QVERIFY(!apply->isEnabled());
        };

        applyChange();
        const QStringList kept = CDataValue::keptAsideFiles(path);
        QCOMPARE(kept.size(), 1);
        // The notice may come up only after Apply has returned, so the test waits for it, while
        // the kept file is there at once.
        QTRY_COMPARE(notices().size(), 1);
        CMMessageBox *notice = notices().first();
        QVERIFY(notice->isWarning());
        QCOMPARE(notice->getTextLabel()->text(),
                 QStringLiteral("The application settings could not be read. They were kept as %1; the default "
                                "settings are in use.").arg(kept.first()));
        notice->getButton(2)->click();
        QTRY_VERIFY(notices().isEmpty());

        // Told once: the next Apply writes over the file it wrote and tells nothing.
        applyChange();
        // Two rounds of events give a notice that was queued the chance to appear before its
        // absence is checked.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(notices().isEmpty());
        // The same list as before: the second Apply found a readable file and kept nothing more
        // aside.
        QCOMPARE(CDataValue::keptAsideFiles(path), kept);
    }

    // The layout follows the same condition as the auto-connect page; run on a second page object
    // that works on the same controls.
    void startUpEcmLayout_data()
    {
        QTest::addColumn<bool>("supportPresent");
        QTest::addColumn<bool>("dialupHidden");
        // The row that leaves the layout alone comes first, because this one hides and moves
        // controls of the real page and the test does not put them back.
        QTest::newRow("support present") << true << false;
        QTest::newRow("support absent") << false << true;
    }

    void startUpEcmLayout()
    {
        QFETCH(bool, supportPresent);
        QFETCH(bool, dialupHidden);
        QWidget *dialup = ShellTestWorld::control("PLUGINMAIN_STARTUP_AUTODIALUP");
        QWidget *redial = ShellTestWorld::control("PLUGINMAIN_STARTUP_AUTOREDIAL");
        const QPoint dialupAt = dialup->pos();
        const QPoint redialAt = redial->pos();
        // Stays set for the tests that follow, as the settings are shared.
        m_world.setGeneral("MacConnectionType", CDataValue("ECM"));
        // Only the presence of the key counts: it is stored as false here, and the dial-up box is
        // still expected to stay.
        if (supportPresent)
            m_world.setGeneral("SupportEcmAutoDialup", CDataValue(false));
        else
            m_world.removeGeneral("SupportEcmAutoDialup");
        // Has no parent, so the pointer deletes this second page; the controls it works on belong
        // to the window.
        std::unique_ptr<QObject> page(
            CObjectFactory::getInstance()->createObject("CStartUpWidget", "PROBE_STARTUP", nullptr, nullptr));
        dynamic_cast<CCoreBase *>(page.get())->init();
        QCOMPARE(dialup->isHidden(), dialupHidden);
        // When the dial-up box is hidden, the redial box moves up into its place; otherwise it
        // stays where it was.
        QCOMPARE(redial->pos(), dialupHidden ? dialupAt : redialAt);
    }

    // ---- device status ----

    void statusTableLayout()
    {
        QTableWidget *table = statusTable();
        QCOMPARE(table->rowCount(), 8);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->columnWidth(0), 176);
        // The values fill the rest of the table, however wide the skin makes it.
        QCOMPARE(table->columnWidth(0) + table->columnWidth(1), table->viewport()->width());
        for (int row = 0; row < 8; ++row)
            QCOMPARE(table->rowHeight(row), 24);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(table->horizontalHeader()->isHidden() && table->verticalHeader()->isHidden());
        QCOMPARE(table->item(7, 0)->text(), QStringLiteral("Own number"));
        // The status page has not been shown yet, so nothing was asked. This test therefore has to
        // run before statusValues.
        QCOMPARE(cell(2), QStringLiteral("unknown"));
    }

    void statusValues()
    {
        m_world.device->clearRequests();
        showStatus();
        // The query goes out as soon as the page is shown; no answer has been delivered at this
        // point.
        QCOMPARE(ussdRequests().size(), 1);
        QCOMPARE(ussdRequests()[0].nAction, 0);
        QCOMPARE(ussdRequests()[0].strCommand, QStringLiteral("*131*3#"));
        QCOMPARE(ussdRequests()[0].strOwner, QStringLiteral("SETUP_STATUS"));
        QCOMPARE(ussdRequests()[0].nParameter, 40);
        settle();
        QCOMPARE(cell(0), QStringLiteral("0 / 50"));
        QCOMPARE(cell(1), QStringLiteral("unknown"));
        QCOMPARE(cell(2), QStringLiteral("350000000000017"));
        QCOMPARE(cell(3), QStringLiteral("001010123456789"));
        QCOMPARE(cell(4), QStringLiteral("1.2.3"));
        QCOMPARE(cell(5), QStringLiteral("unknown"));
        QCOMPARE(cell(6), QStringLiteral("SD100"));
        // The query is accepted but its report is still to come, so the wait goes on. The page is
        // left open, with its values, for the next test.
        QVERIFY(waitingShown());
    }

    // A language change shows "unknown" in the new language and asks again; the labels stay.
    void languageChangeAsksAgain()
    {
        // The value comes from the test before; without it the change to "unknown" below would
        // show nothing.
        QCOMPARE(cell(2), QStringLiteral("350000000000017"));
        const QString label = statusTable()->item(2, 0)->text();
        m_world.device->clearRequests();
        m_world.host->changeLanguage(QStringLiteral("en"));
        // Read before settle(): the old values go at once and not only when the new answers
        // arrive.
        QCOMPARE(cell(2), QStringLiteral("unknown"));
        QCOMPARE(m_world.device->requestsNamed("MESSAGE_SYSTEM_GET_DIAG_INFO").size(), 1);
        QCOMPARE(m_world.device->requestsNamed("MESSAGE_SYSTEM_GET_CUREF").size(), 1);
        settle();
        QCOMPARE(cell(2), QStringLiteral("350000000000017"));
        QCOMPARE(statusTable()->item(2, 0)->text(), label);
    }

    // The two answers fail differently: a failed CUREF puts its row back to "unknown", while a
    // failed diagnostic answer changes nothing. A CUREF without a dash is shown whole.
    void failedCurefShowsUnknown()
    {
        deliver("MESSAGE_SYSTEM_GET_CUREF", 2001);
        QCOMPARE(cell(6), QStringLiteral("unknown"));
        deliver("MESSAGE_SYSTEM_GET_CUREF", 0, CDataValue("NODASH"));
        QCOMPARE(cell(6), QStringLiteral("NODASH"));
        // A failed diagnostic answer leaves the rows as they were.
        deliver("MESSAGE_SYSTEM_GET_DIAG_INFO", 3);
        QCOMPARE(cell(2), QStringLiteral("350000000000017"));
    }

    void ussdReports_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("noteId");  // why no number came; empty for none
        // Status 1 is the only one here that leaves the query running, so the page stays busy and
        // shows neither number nor reason.
        QTest::newRow("1 waits") << 1 << "menu" << true << "unknown" << QString();
        const QList<QPair<int, QString>> failures{{2, "IDS_USSD_STATUS_ENDED"},
                                                  {3, "IDS_USSD_STATUS_OTHER_CLIENT"},
                                                  {4, "IDS_USSD_STATUS_NOT_SUPPORTED"},
                                                  {5, "IDS_USSD_STATUS_TIMEOUT"},
                                                  {256, "IDS_USSD_STATUS_TIMEOUT"},
                                                  {257, "IDS_USSD_STATUS_MODEM_GONE"}};
        // The text looks like a number on purpose: with these statuses it must not be taken for
        // one.
        for (const auto &failure : failures)
            QTest::newRow(qPrintable(QString::number(failure.first)))
                << failure.first << "+1999" << false << "unknown" << failure.second;
        // The number is picked out of the sentence around it, whatever the case of the letters;
        // status 6 below is treated like status 0.
        QTest::newRow("0 greeting in lower case") << 0 << "wiffo! your msisdn is +15550100001" << false
                                                  << "+15550100001" << QString();
        QTest::newRow("6 no greeting") << 6 << "+15550100002" << false << "+15550100002" << QString();
    }

    // Each row runs two queries: the first ends, or goes on, with the row's report, and the second
    // shows that nothing of the first stays behind.
    void ussdReports()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, busy);
        QFETCH(QString, number);
        QFETCH(QString, noteId);
        // A fresh query: leave, reset, show and let DeviceHost accept it.
        leaveStatus();
        settle();
        // Clears the number the row before has left, so that "unknown" is a result of this row.
        m_world.host->reset();
        showStatus();
        settle();
        QVERIFY(waitingShown());
        deliver("MESSAGE_RPT_RECEIVE_USSD", 0, ussdReport(status, text));
        QCOMPARE(waitingShown(), busy);
        QCOMPARE(cell(7), number);
        // Compared through the same text id, so the test does not depend on the wording of the
        // translation.
        QCOMPARE(ussdNote(), noteId.isEmpty() ? QString() : localizedString(noteId));
        // Busy means the page cancels when left.
        m_world.device->clearRequests();
        leaveStatus();
        // A busy page sends exactly one request when left, the cancel; an idle one sends none.
        QCOMPARE(ussdRequests().size(), busy ? 1 : 0);
        settle();
        // The next query, once accepted, clears the reason of the last one.
        showStatus();
        // Showing the page alone keeps the old reason. It goes only when the new query is
        // accepted, which the next settle() brings about.
        QCOMPARE(ussdNote(), noteId.isEmpty() ? QString() : localizedString(noteId));
        settle();
        QCOMPARE(ussdNote(), QString());
        // A final report ends the second query, so the page is idle when it is left for the next
        // row.
        deliver("MESSAGE_RPT_RECEIVE_USSD", 0, ussdReport(0, "+1555"));
        QCOMPARE(cell(7), QStringLiteral("+1555"));
        leaveStatus();
        settle();
    }

    // Without a modem on a network the own number is not asked; the network's arrival while the
    // page is shown asks it.
    void ownNumberWaitsForANetwork()
    {
        postNetworkState(QString());
        m_world.device->clearRequests();
        showStatus();
        // The page is shown and asks its other values, but no USSD request goes out.
        QVERIFY(ussdRequests().isEmpty());
        postNetworkState();
        // Exactly one query, although the page was already open when the network came.
        QCOMPARE(ussdRequests().size(), 1);
        QCOMPARE(ussdRequests()[0].nAction, 0);
        settle();
        QVERIFY(waitingShown());
        leaveStatus();
        settle();
        // A network that comes while the page is hidden asks nothing.
        postNetworkState(QString());
        m_world.device->clearRequests();
        // Also brings the network back for the tests after this one.
        postNetworkState();
        QVERIFY(ussdRequests().isEmpty());
    }

    // An accepted query without any report, not even DeviceHost's time-out, ends by the page's own
    // bound: cancelled, the wait over and the reason told.
    void unansweredQueryEndsWithinBound()
    {
        m_world.device->clearRequests();
        showStatus();
        settle();
        QVERIFY(waitingShown());
        // No report is delivered, so only the page's own timer can end the wait; it runs in the
        // scaled time of the environment.
        QTRY_VERIFY(!waitingShown());
        QCOMPARE(ussdNote(), localizedString(QStringLiteral("IDS_USSD_STATUS_TIMEOUT")));
        // The first request is the query and the second the cancel sent when the time ran out.
        QCOMPARE(ussdRequests().size(), 2);
        QCOMPARE(ussdRequests()[1].nAction, 1);
        settle();
        // An accepted query clears the reason, but the accepted cancel must leave it standing.
        QCOMPARE(ussdNote(), localizedString(QStringLiteral("IDS_USSD_STATUS_TIMEOUT")));
        // Idle again: leaving posts no cancel.
        m_world.device->clearRequests();
        leaveStatus();
        QVERIFY(ussdRequests().isEmpty());
    }

    void foreignOwnerIgnored()
    {
        showStatus();
        settle();
        // Status and text are those of a good report; only the owner is wrong, so only the owner
        // can be why it is ignored.
        deliver("MESSAGE_RPT_RECEIVE_USSD", 0, ussdReport(0, "+1777", QStringLiteral("USSD_PAGE")));
        QVERIFY(waitingShown());
        QVERIFY(cell(7) != QLatin1String("+1777"));
        // Here the owner is right but the message carries an error code. It must neither set the
        // number nor end the wait.
        deliver("MESSAGE_RPT_RECEIVE_USSD", 5, ussdReport(0, "+1888"));
        QVERIFY(cell(7) != QLatin1String("+1888"));
        QVERIFY(waitingShown());
        leaveStatus();
        settle();
    }

    void cancelOnHideEndsTheQuery_data()
    {
        QTest::addColumn<int>("cancelAnswer");
        QTest::newRow("0") << 0;
        QTest::newRow("2001 not delivered") << 2001;
    }

    void cancelOnHideEndsTheQuery()
    {
        QFETCH(int, cancelAnswer);
        showStatus();
        settle();
        QVERIFY(waitingShown());
        m_world.device->clearRequests();
        // Set only after the query was accepted, so that it answers the cancel and not the query.
        m_world.device->script("MESSAGE_USSD_SENDCMD", cancelAnswer);
        leaveStatus();
        QCOMPARE(ussdRequests().size(), 1);
        QCOMPARE(ussdRequests()[0].nAction, 1);
        settle();
        // The wait ends even when the cancel could not be delivered; otherwise the page would stay
        // busy and never ask again.
        QVERIFY(!waitingShown());
        // Back to accepting, for the query below and for the tests that follow.
        m_world.device->script("MESSAGE_USSD_SENDCMD", 0);
        // No longer busy: showing again asks again.
        m_world.device->clearRequests();
        showStatus();
        QCOMPARE(ussdRequests().size(), 1);
        settle();
        leaveStatus();
        settle();
    }

    // A query that was not accepted has no report to wait for, so the wait ends with the refusal
    // and there is nothing to cancel on leaving.
    void refusedSendEndsTheBusyState()
    {
        m_world.device->script("MESSAGE_USSD_SENDCMD", 2001);
        showStatus();
        settle();
        QVERIFY(!waitingShown());
        m_world.device->clearRequests();
        leaveStatus();
        QCOMPARE(ussdRequests().size(), 0);
        m_world.device->script("MESSAGE_USSD_SENDCMD", 0);
    }

    // Under the scaled time of the environment: a batch of four per interval while shown.
    void pollingWhileShown()
    {
        auto *timer = ShellTestWorld::control("PLUGINMAIN_STATUSPAGE")->findChild<QTimer *>();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), CTimeScale::interval(5000));
        // Polling runs on its own here, so the answers must come without settle().
        m_world.device->hold(false);
        m_world.device->clearRequests();
        showStatus();
        // CUREF is the last request of a batch, so four of them mean four complete batches.
        QTRY_VERIFY_WITH_TIMEOUT(m_world.device->requestsNamed("MESSAGE_SYSTEM_GET_CUREF").size() >= 4, 30000);
        leaveStatus();
        QVERIFY(!timer->isActive());
        QList<QByteArray> names;
        for (const FakeDeviceHost::Request &request : m_world.device->requests()) {
            // The number query and its cancel are sent on showing and leaving, not by the timer,
            // and would break the pattern of four.
            if (request.name != "MESSAGE_USSD_SENDCMD")
                names.append(request.name);
        }
        const QList<QByteArray> batch = {"MESSAGE_SYSTEM_GET_DIAG_INFO", "MESSAGE_SMS_GET_STORAGE_STATE",
                                         "MESSAGE_PB_GET_STORAGE_INFO", "MESSAGE_SYSTEM_GET_CUREF"};
        QCOMPARE(names.size() % 4, 0);
        // The requests must repeat in the same order: number 5, counted from 0, is 5 % 4 = 1, the
        // SMS storage again.
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(names[i], batch[i % 4]);
        const int shown = names.size();
        // Long enough for four more batches if the timer were still running.
        QTest::qWait(CTimeScale::interval(5000) * 4);
        int after = 0;
        for (const FakeDeviceHost::Request &request : m_world.device->requests())
            after += request.name == "MESSAGE_SYSTEM_GET_CUREF";
        // One CUREF stands for a batch of four: after 4 batches 4 * 4 = 16 equals the count noted
        // before. One batch more would give 20.
        QCOMPARE(after * 4, shown);
        // The other tests rely on held answers, so the hold is set again.
        m_world.device->hold(true);
    }

    void deviceResetReturnsToUnknown()
    {
        settle();
        // Makes sure there is a value to lose; otherwise the check after the reset could pass on a
        // table that was empty all along.
        QVERIFY(cell(2) != QLatin1String("unknown"));
        m_world.host->deviceReset();
        for (int row = 0; row < 8; ++row)
            QCOMPARE(cell(row), QStringLiteral("unknown"));
    }

    // ---- about ----

    void aboutVersionLine_data()
    {
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("shown");
        const QString v = CMainAppGlobal::getSoftwareVersion();
        QTest::newRow("%s") << "Version %s" << "Version " + v;
        // In printf "% s" would be a conversion with a space flag and take the version here. Only
        // a plain %s may be replaced.
        QTest::newRow("stray %") << "100% sure, %s" << "100% sure, " + v;
        // %n has to come out as text; in printf it would write through a pointer.
        QTest::newRow("%n stays") << "%n and %s" << "%n and " + v;
        QTest::newRow("%%") << "%s at 5%%" << v + " at 5%";
        // Without a %s the version is left out and not added at the end.
        QTest::newRow("no conversion") << "Version" << "Version";
    }

    void aboutVersionLine()
    {
        QFETCH(QString, translation);
        QFETCH(QString, shown);
        // The file maps a language to its texts and each text id to its translation. The language
        // "xx" exists only for this test.
        CDataValue languages(VALUE_TYPE_MAP);
        CDataValue texts(VALUE_TYPE_MAP);
        texts.mapSet("IDS_HELP_GENERAL_STATIC_SWVERSION", CDataValue(translation));
        languages.mapSet("xx", texts);
        const QString file = m_world.env.rootPath() + "/about-language.xml";
        QVERIFY(languages.saveFileAs(file));
        QVERIFY(CCoreBase::loadLanguageFile(file, false));
        m_world.host->changeLanguage(QStringLiteral("xx"));
        QCOMPARE(ShellTestWorld::control<QLabel>("PLUGINMAIN_ABOUTPAGE_SWVERSION")->text(), shown);
        // Back to English, since later tests compare English texts or look for controls under that
        // language.
        m_world.host->changeLanguage(QStringLiteral("en"));
    }

    // ---- overview ----

    void overviewLoadsTheHelpDocument()
    {
        auto *view = ShellTestWorld::control<CWebView>("PLUGINMAIN_OVERVIEWPAGE_WEBVIEW");
        QCOMPARE(view->url(), QUrl::fromLocalFile(CMainAppGlobal::getDataPath() + "/Help/index.html"));
        QCOMPARE(view->contextMenuPolicy(), Qt::NoContextMenu);
        // The title comes from the document itself, so it proves the page was loaded and not just
        // asked for. Loading runs in the background, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("ZUL Zadizo help"), 30000);
    }

    // The help action's copy in the user's folder wins, wherever that folder is.
    void overviewPrefersTheUsersCopy()
    {
        // The name holds characters with a meaning in a URL: # starts a fragment, ? a query, and
        // %20 reads as a space. A path pasted into a URL as it stands would lead elsewhere.
        const QString folder = m_world.env.rootPath() + "/user #1 ?data %20";
        m_world.env.setEnv("CM_USER_DATA_PATH", QFile::encodeName(folder));
        QVERIFY(QDir().mkpath(folder + "/Help"));
        QFile copy(folder + "/Help/tmp.html");
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("<html><head><title>opened copy</title></head><body>copy</body></html>");
        // Closed before the page is made, so that the whole text is on disk when the view loads
        // it.
        copy.close();
        // The window's own page was set up before the copy existed. A second page object chooses
        // again in its init() and loads into the same view.
        std::unique_ptr<QObject> page(
            CObjectFactory::getInstance()->createObject("COverviewWidget", "PROBE_OVERVIEW", nullptr, nullptr));
        dynamic_cast<CCoreBase *>(page.get())->init();
        auto *view = ShellTestWorld::control<CWebView>("PLUGINMAIN_OVERVIEWPAGE_WEBVIEW");
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("opened copy"), 30000);
        // The folder must come back from the URL unchanged, with its special characters.
        QCOMPARE(view->url().toLocalFile(), folder + "/Help/tmp.html");
    }

    // ---- ECM auto-connect ----

    void ecmPage()
    {
        auto *check = ShellTestWorld::control<CCheckBox>("AUTO_CONNECTION_CHECKBOX_AUTO_CONNECT");
        auto *apply = ShellTestWorld::control<CButton>("AUTO_CONNECTIN_BTN_APPLY");
        auto *box = ShellTestWorld::control("PLUGINMAIN_AUTO_CONNECTION_PAGE")->findChild<CMMessageBox *>();
        QVERIFY(check && apply && box);
        // Until the device has told its state there is nothing to compare with, so neither control
        // can be used.
        QVERIFY(!check->isEnabled() && !apply->isEnabled());

        // The failed answer carries a value too, which must not be taken as the state.
        deliver("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", 3, CDataValue(1));
        QVERIFY(!check->isEnabled());
        // Any value is not needed to be 1 to count as on: -1 checks the box.
        deliver("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", 0, CDataValue(-1));
        QVERIFY(check->isEnabled() && check->isChecked());
        QVERIFY(!apply->isEnabled());
        // As with the start-up options, Apply is enabled only while the box differs from the state
        // the device reported.
        check->click();
        QVERIFY(apply->isEnabled());
        check->click();
        QVERIFY(!apply->isEnabled());

        // No: nothing is posted, the choice stays.
        check->click();
        m_world.device->clearRequests();
        apply->click();
        QVERIFY(box->isVisible());
        // Button 1 of the question is No and button 0, used in the next test, is Yes.
        box->getButton(1)->click();
        QVERIFY(!box->isVisible());
        QVERIFY(m_world.device->requestsNamed("MESSAGE_SET_ECM_AUTO_CONNECT_STATE").isEmpty());
        // Box and Apply stay as they were, so the user can apply the same choice later.
        QVERIFY(apply->isEnabled() && !check->isChecked());
    }

    void ecmChangeAnswers_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("written") << 0;
        QTest::newRow("refused") << 3;
        QTest::newRow("not delivered") << 2001;
    }

    void ecmChangeAnswers()
    {
        QFETCH(int, code);
        auto *check = ShellTestWorld::control<CCheckBox>("AUTO_CONNECTION_CHECKBOX_AUTO_CONNECT");
        auto *apply = ShellTestWorld::control<CButton>("AUTO_CONNECTIN_BTN_APPLY");
        auto *box = ShellTestWorld::control("PLUGINMAIN_AUTO_CONNECTION_PAGE")->findChild<CMMessageBox *>();
        // Sets the box to on and makes the controls usable again, whatever the test or row before
        // left.
        deliver("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", 0, CDataValue(1));
        check->click();  // off, differs from the device's on
        QVERIFY(apply->isEnabled());
        m_world.device->clearRequests();
        m_world.device->script("MESSAGE_SET_ECM_AUTO_CONNECT_STATE", code);
        apply->click();
        box->getButton(0)->click();
        // The request is sent only after the question has been answered with Yes, and only once.
        const QList<FakeDeviceHost::Request> sent = m_world.device->requestsNamed("MESSAGE_SET_ECM_AUTO_CONNECT_STATE");
        QCOMPARE(sent.size(), 1);
        SetECMAutoConnect request;
        QVERIFY(GetStructFromDataValue(sent[0].data, request));
        QCOMPARE(request.nValue, 0);
        QCOMPARE(request.blFlag, true);
        // While the answer is held both controls are locked, so no second change can be sent
        // meanwhile.
        QVERIFY(!check->isEnabled() && !apply->isEnabled());
        settle();
        // After a failure (3 or 2001) both are usable again for another try with the same choice;
        // after success (0) they stay disabled.
        QCOMPARE(check->isEnabled(), code != 0);
        QCOMPARE(apply->isEnabled(), code != 0);
        // reset shows what the device holds: off once written, still on otherwise.
        m_world.host->reset();
        QCOMPARE(check->isChecked(), code != 0);
        // After the reset the page waits for the device to report its state again, as it did at
        // the start.
        QVERIFY(!check->isEnabled() && !apply->isEnabled());
    }
};

QTEST_MAIN(TestMainWindowPages)
#include "tst_mainwindow_pages.moc"
