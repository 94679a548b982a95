// The phone book plug-in in the shared plug-in host: loading and combine, the contacts table, its
// enabling rules and context menu, search and messages, and the batch copy, move and delete with
// progress, cancel and results, against a scripted phone book service.
#include "CPhoneBookManager.h"
#include "CPhonebookMainWidget.h"
#include "ContactsTestSupport.h"
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "PluginPhoneBook.h"
#include "LayoutCheck.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CProgressBar.h>
#include <CSingleButton.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <CZULMessageLabel.h>
#include <CZULProgressDialog.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <ScopedCmEnvironment.h>
#include <records/SystemRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <memory>

namespace {

// Looks a control up by the id the GUI description gives it. The result is null both when the id
// is absent and when the object is of another type, so a test that dereferences it at once relies
// on the shipped description.
template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id), nullptr));
}

// Expected texts go through the language look-up instead of being spelled out, so a comparison
// checks which text was chosen and not its wording.
QString txt(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

// A batch of one contact reads in the singular.
QString resultText(const char *templateId, int total, int done)
{
    // Only the total picks the form: one contact of which none was moved (1, 0) still takes the
    // "_ONE" template, while 5 and 2 take the plain one.
    const QByteArray id = total == 1 ? QByteArray(templateId) + "_ONE" : QByteArray(templateId);
    // The order matters: the first placeholder receives the number selected, the second the number
    // done.
    return CTextFormat::fill(txt(id.constData()), {QString::number(total), QString::number(done)});
}

// Store 0 with indexes 1 to 5. Each contact holds only a name and a number, so moving one to the
// PC loses nothing.
QList<BLPbItem> simContacts()
{
    return {pbItem(0, 1, "Alice", "0170111"), pbItem(0, 2, "Bob", "0170222"), pbItem(0, 3, "Cleo", "0170333"),
            pbItem(0, 4, "Dina", "0170444"), pbItem(0, 5, "Emil", "0170555")};
}

// Store 2, whose indexes start at 1 again: a contact is identified by store and index together.
// Paula has fields the SIM cannot take and Quentin has none, which decides whether a move to the
// SIM asks first.
QList<BLPbItem> pcContacts()
{
    return {pbItem(2, 1, "Paula", "0301", {{"HomeNumber", "0302"}, {"Email1", "p@x.example"}}),
            pbItem(2, 2, "Quentin", "0303")};
}

} // namespace

// Lets QTest::addColumn and QFETCH carry a QList<BLPbItem>; Qt registers the list type by itself
// once the element type is declared. It has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(BLPbItem)

class TestContactsPage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. If it fails, the tests are not run, so they
    // may rely on the plug-in, page and table being set.
    void initTestCase();
    // Runs before each test. initTestCase() and unreadablePcStoreIsTold() also call it directly to
    // put the default scripts in place.
    void init();
    void cleanup();

    void combineAddsThePageButtonToTheDevicePanel();
    void tableListsBothStoresWithTheShownColumns();
    void columnsFitTheTable();
    void longNamesWidenTheirColumnWhileAllFit();
    void storeColumnSortsSimFirst();
    void selectedRowKeepsItsStoreMark();
    void selectionRules_data();
    void selectionRules();
    void contextMenuTargets_data();
    void contextMenuTargets();
    void searchRefillsAndResetsButtons();
    void unplugKeepsTheSearchResult();
    void messageFromButtonAndMenuUseTheSameNumber();
    void copyShowsProgressAndResult();
    void copyIntoAFullStoreOnlyWarns_data();
    void copyIntoAFullStoreOnlyWarns();
    void sameNumberAsksFirst();
    void resultsWithoutRecordCountTheReports();
    void cancelWaitsForTheFinalReply();
    void cancelTimeoutClosesWithoutResult();
    void exitAtTheEndClosesWithoutCancel();
    void deleteWithAFailure();
    void moveReplacesRows();
    void moveOnAFullDiskTellsWhy();
    void unreadablePcStoreIsTold();
    void namesCutForTheSimAreTold();
    void moveThatShortensNamesAsksFirst();
    void moveNamesWhatTheSimCannotHold_data();
    void moveNamesWhatTheSimCannotHold();
    void movedPictureStaysUntilTheSimHoldsTheContact();
    void resultTemplateIsFilledNotFormatted();

private:
    void settle();
    void reload();
    QStringList rows() const;
    void select(const QStringList &names);
    QStringList shownBoxTexts() const;
    void closeBoxes();
    int rowOf(const QString &name) const;
    void scriptAddsAll();
    void scriptMovesAll();

    // Members are destroyed in reverse order, so the host goes first, then the recorder and the
    // device, and the environment with its folders last. Keep this order: the plug-in must not
    // outlive the device it talks to.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<PluginTestHost> m_host;
    // This pointer and the two after it are not owned here. They are found once in initTestCase()
    // and stay in use for all tests, since the plug-in is loaded a single time.
    CPluginBase *m_plugin = nullptr;
    CPhonebookMainWidget *m_page = nullptr;
    CTableWidget *m_table = nullptr;
    // What the scripted service holds. The scripts read these members when a request arrives, so a
    // test changes them and then calls reload() to make the page show the change.
    QList<BLPbItem> m_sim;
    QList<BLPbItem> m_pc;
    BLPbGetStorageInfoCnf m_storage;
    // The next index the scripted service hands out. It starts above the indexes used in the fixed
    // lists and is not reset between tests, so a new contact cannot collide with one already in
    // the table.
    int m_nextIndex = 100;
};

// Builds the fixture in the order the plug-in needs: language file, scripted device, recorder, and
// only then the host, because starting it already sends requests.
void TestContactsPage::initTestCase()
{
    QVERIFY(m_env.isValid());
    // A second language whose copy result template is hostile to printf.
    CDataValue languages;
    QVERIFY(languages.readFile(QStringLiteral(SHIPPED_LANGUAGE_FILE)));
    CDataValue hostile = languages.mapGet("en");
    // A printf-style call would take %n as an order to write through a pointer and %d as a number
    // argument. Filled as plain text, the two %d become the counts and %n stays as it is.
    hostile.mapSet("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", CDataValue(QStringLiteral("%n: %d/%d")));
    languages.mapSet("xx", hostile);
    const QString languageFile = m_env.rootPath() + QStringLiteral("/Language.xml");
    QVERIFY(languages.saveFileAs(languageFile));

    m_device.reset(new FakeDeviceHost);
    // m_plugin is still null here, so this call only sets the data and the scripts. The reload at
    // its end is skipped until the host has started.
    init();
    m_messages.reset(new MessageRecorder);
    for (const char *name : {"MODULE_MESSAGE_PB_LIST_READY", "MESSAGE_SMS_SEND_FROM_PB"})
        QVERIFY(m_messages->watch(name));
    PluginTestHost::Options options;
    options.languageFile = languageFile;
    m_host.reset(new PluginTestHost(options));
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONTACTS_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The host may hold several plug-ins, so the one under test is picked by name. Without a match
    // m_plugin stays null and the check below stops the run.
    for (CPluginBase *plugin : m_host->plugins()) {
        if (plugin->pluginName() == QLatin1String("PluginPhoneBook"))
            m_plugin = plugin;
    }
    QVERIFY(m_plugin);
    // The page class lives in the plug-in and in this program: qobject_cast cannot match the plug-in's.
    m_page = dynamic_cast<CPhonebookMainWidget *>(globalControlList()->value(QStringLiteral("PHONEBOOK_MAIN_WIDGET")));
    m_table = control<CTableWidget>("PHONEBOOK_MAIN_ITEM_TABLE");
    QVERIFY(m_page && m_table);
    // The page has to be on screen: isVisible() of a child such as a scroll bar is true only while
    // its window is shown.
    m_host->mainWindow()->showPage(m_page);
    settle();
    // Loading alone reads one list. The second is read after the IMSI ready message, which
    // reload() posts.
    QCOMPARE(m_device->requestsNamed("MESSAGE_PB_INIT_LIST").size(), 1);
}

// Restores the lists and the default replies a test may have changed. Replies to add, move and
// delete are not set here; a test that needs one scripts it itself.
void TestContactsPage::init()
{
    m_sim = simContacts();
    m_pc = pcContacts();
    // The 5 and the last 2 match the sizes of the two lists above, so with 10 and 100 places both
    // stores have room. copyIntoAFullStoreOnlyWarns() lowers the places to 5 and 2 to fill them.
    m_storage = BLPbGetStorageInfoCnf{10, 5, 0, 0, 100, 2};
    // One message serves both stores and isPC picks the list. The lambda captures this and not the
    // lists, so a later change to m_pc or m_sim is seen by the next request.
    m_device->script("MESSAGE_PB_INIT_LIST", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        out = listOf(fromValue<BLPbInitListReq>(r.data).isPC ? m_pc : m_sim);
        return 0;
    });
    m_device->script("MESSAGE_PB_GET_STORAGE_INFO", [this](const FakeDeviceHost::Request &, CDataValue &out) {
        out = toValue(m_storage);
        return 0;
    });
    // Element [4], the 14, is the length of a name the SIM takes; the tests on shortened names
    // depend on it.
    m_device->script("MESSAGE_PB_GET_CONSTRAINT", 0, toValue(BLPbGetConstraintCnf{{1, 0, 0, 20, 14, 0, 0, 0}}));
    m_device->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0);
    // Cancelling is acknowledged at once, but this reply does not end a batch. The page goes on
    // waiting for the final reply of the batch itself.
    m_device->script("MESSAGE_COMMON_CANCEL", 0);
    // Every test starts from both lists and an available device.
    if (m_plugin)
        reload();
}

// Brings the page to a known state: both lists read anew, the device available, nothing selected
// and nothing recorded. The search field has to be empty, otherwise the filtered table does not
// reach the expected number of rows.
void TestContactsPage::reload()
{
    // Puts the plug-in in its state without a device, which drops the SIM contacts. The IMSI ready
    // message below makes the device available again and has the SIM list read.
    m_plugin->reset();
    static_cast<PluginPhoneBook *>(m_plugin)->manager()->initPbPcList();
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    settle();
    // With the default lists this waits for 5 + 2 = 7 rows. It retries, since the table may be
    // filled a little after the last reply.
    QTRY_COMPARE(m_table->rowCount(), m_sim.size() + m_pc.size());
    m_table->clearSelection();
    // Comes last so that the requests of the reload itself are not counted. deleteWithAFailure(),
    // for one, expects exactly one list request after this point.
    m_device->clearRequests();
    m_messages->clear();
}

// Also runs after a failed test, so a box, dialog, language or search text left behind does not
// reach the next one.
void TestContactsPage::cleanup()
{
    closeBoxes();
    m_page->progressDialog()->close();
    m_host->changeLanguage(QStringLiteral("en"));
    // Has to be undone before the next reload(), which counts the rows of an unfiltered table.
    if (CLineEdit *search = control<CLineEdit>("PHONEBOOK_MAIN_SEARCH_EDIT"))
        search->clear();
    settle();
}

// Waits until the device has nothing left to deliver. Call hold(false) first if replies are held,
// or the queue cannot empty. A failed wait leaves only this helper; the calling test goes on to
// its next line.
void TestContactsPage::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    // One more round of events handles what the last delivery has posted, for example the box with
    // the result.
    QCoreApplication::processEvents();
}

// The rows in their current order as "store:name", for example "0:Alice" or "2:Paula". Sorting and
// searching both change the result.
QStringList TestContactsPage::rows() const
{
    QStringList list;
    for (int row = 0; row < m_table->rowCount(); ++row)
        list.append(QStringLiteral("%1:%2").arg(m_table->item(row, 0)->data(Qt::UserRole).toInt()).arg(m_table->item(row, 1)->text()));
    return list;
}

// Gives the first row with exactly this name, or -1. A row number is good only until the table is
// sorted or refilled, so tests ask again instead of keeping it.
int TestContactsPage::rowOf(const QString &name) const
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, 1)->text() == name)
            return row;
    }
    return -1;
}

// Selects exactly the named contacts, whatever was selected before. A missing name is reported as
// a failure but ends only this helper, with the names before it left selected.
void TestContactsPage::select(const QStringList &names)
{
    m_table->clearSelection();
    for (const QString &name : names) {
        const int row = rowOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        // Each call adds a range to the selection, hence the clearing above. The range covers all
        // columns, as a click on a whole row would.
        m_table->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, m_table->columnCount() - 1), true);
    }
}

// Empty while the box is hidden, otherwise its one text. Comparing with a list of one string thus
// checks both that the box is shown and what it says.
QStringList TestContactsPage::shownBoxTexts() const
{
    QStringList texts;
    if (m_page->messageBox()->isVisible())
        texts.append(m_page->messageBox()->getTextLabel()->text());
    return texts;
}

// Hides the box without pressing a button, so a question that is still open gets neither Yes nor
// No.
void TestContactsPage::closeBoxes()
{
    m_page->messageBox()->hide();
}

// Scripts a service that moves whatever it is asked to: a report for each contact, then the final
// reply with the totals.
void TestContactsPage::scriptMovesAll()
{
    m_device->script("MESSAGE_PB_MOVE_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        const auto request = fromValue<BLPbMoveItemReq>(r.data);
        // The report names the old place and the new one. Paula, store 2 index 1, moved to the SIM
        // while m_nextIndex is 100 gives {0, 2, 0, 1, 100}, where the leading 0 means no error.
        for (const BLPbItem &item : request.items)
            m_device->emitReport("MESSAGE_PB_MOVE_ITEM_RES",
                                 toValue(BLPbMoveSingleItemRes{0, item.storeType, request.toStoreType, item.index, m_nextIndex++}));
        // The totals are done and failed, followed by the reason for a failure, which is empty
        // here.
        out = toValue(BLPbMoveItemCnf{int(request.items.size()), 0, QString()});
        return 0;
    });
}

// The same for adding. The report carries the whole contact back, because the page learns its new
// index only from there.
void TestContactsPage::scriptAddsAll()
{
    m_device->script("MESSAGE_PB_ADD_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        const auto request = fromValue<BLPBNewItemReq>(r.data);
        // Taken by value on purpose: the index is changed for the report while the request stays
        // as it was sent.
        for (BLPbItem item : request.newItemList) {
            item.index = m_nextIndex++;
            m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{0, item}));
        }
        out = toValue(BLPbAddItemCnf{int(request.newItemList.size()), 0, QString()});
        return 0;
    });
}

void TestContactsPage::combineAddsThePageButtonToTheDevicePanel()
{
    QCOMPARE(m_plugin->title(), QStringLiteral("PluginPhoneBook"));
    QCOMPARE(m_plugin->getGUIFileName(), QStringLiteral("/PluginPhoneBook.xml"));
    // The call dates from the start of the host. reload() clears the device requests and the
    // recorded messages but not the main window's calls, so it is still there to be counted.
    const auto calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET");
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().data.mapGet("Index").asInt(), 2);
    auto *button = control<CSingleButton>("PHONEBOOK_PBBUTTON");
    QVERIFY(button);
    // Pointers travel as numbers in the message data. The address must be that of the button in
    // the control list, or the main window would show another one.
    QCOMPARE(calls.first().data.addressMapGet("Button"), reinterpret_cast<quintptr>(button));
    QCOMPARE(button->getWidget(), static_cast<QWidget *>(m_page));
}

void TestContactsPage::tableListsBothStoresWithTheShownColumns()
{
    // Store column plus the four shown PC columns of the shipped configuration.
    QCOMPARE(m_table->columnCount(), 5);
    QCOMPARE(m_table->horizontalHeaderItem(1)->text(), txt("IDS_CONTACT_COLUMN_NAME"));
    // The header shows a translated text; the field name behind a column is kept in its user role.
    QCOMPARE(m_table->horizontalHeaderItem(2)->data(Qt::UserRole).toString(), QStringLiteral("Mobile"));
    QCOMPARE(m_table->columnWidth(2), 130);
    const int paula = rowOf(QStringLiteral("Paula"));
    QCOMPARE(m_table->item(paula, 3)->text(), QStringLiteral("0302"));
    // The user role of the name cell holds the contact's index and that of the store cell its
    // store. Together they are the key of the contact in that row.
    QCOMPARE(m_table->item(paula, 1)->data(Qt::UserRole).toInt(), 1);
    QCOMPARE(m_table->item(paula, 0)->data(Qt::UserRole).toInt(), 2);
    // A contact without a value for a shown column shows an empty cell; e-mail is not shown.
    QCOMPARE(m_table->item(rowOf(QStringLiteral("Quentin")), 3)->text(), QString());
    QCOMPARE(m_table->rowHeight(paula), 25);
}

// The shipped columns fill the table without a sideways scroll bar, also when the rows need a
// vertical one (whether the texts fit is the layout check's, with the shipped fonts).
void TestContactsPage::columnsFitTheTable()
{
    // Indexes 10 to 21 keep clear of Paula's and Quentin's. With 14 PC and 5 SIM contacts there
    // are 19 rows of 25 pixels, 475 in all, enough to need the vertical scroll bar.
    for (int i = 0; i < 12; ++i)
        m_pc.append(pbItem(2, 10 + i, QStringLiteral("Contact %1").arg(i), "0304", {{"WorkNumber", "0305"}}));
    reload();
    QTRY_VERIFY(m_table->verticalScrollBar()->isVisible());
    QHeaderView *header = m_table->horizontalHeader();
    // The viewport's width no longer includes the vertical scroll bar, so this holds only if the
    // columns leave room for it.
    QVERIFY2(header->length() <= m_table->viewport()->width(),
             qPrintable(QStringLiteral("columns %1 px, view %2 px").arg(header->length()).arg(m_table->viewport()->width())));
    QVERIFY(!m_table->horizontalScrollBar()->isVisible());
    QCOMPARE(m_table->columnWidth(0), 21);
}

// A name longer than its column gets the room the other columns leave, as long as every column's
// texts fit the table; one that could never fit leaves the configured widths.
void TestContactsPage::longNamesWidenTheirColumnWhileAllFit()
{
    // Runs the layout check on the whole window and keeps the findings that name the table, so
    // trouble elsewhere does not fail this test. An empty string means there are none.
    auto tableFindings = [this] {
        QStringList found;
        for (const LayoutFinding &finding : checkLayout(m_table->window())) {
            if (finding.toString().contains(QLatin1String("PHONEBOOK_MAIN_ITEM_TABLE")))
                found << finding.toString();
        }
        return found.join(QLatin1Char('\n'));
    };
    const int configured = m_table->columnWidth(1);
    QCOMPARE(configured, 140);
    m_pc.append(pbItem(2, 3, "Bartholomew Fernandez", "0304"));
    reload();
    QVERIFY(m_table->columnWidth(1) > configured);
    QCOMPARE(tableFindings(), QString());
    QVERIFY(!m_table->horizontalScrollBar()->isVisible());
    QVERIFY(m_table->horizontalHeader()->length() <= m_table->viewport()->width());
    // The others keep room for their own texts.
    QVERIFY(m_table->columnWidth(2) >= QFontMetrics(m_table->font()).horizontalAdvance("0170111"));

    // Replaces the name of the contact appended above. The column must return to its configured
    // width and not keep the one it was widened to a moment ago.
    m_pc.last().fields["Name"] = QString(64, QLatin1Char('W'));
    reload();
    QCOMPARE(m_table->columnWidth(1), configured);
    QVERIFY(!m_table->horizontalScrollBar()->isVisible());

    // Short names after the oversized one: the widths must not depend on what the table held
    // before.
    m_pc = pcContacts();
    reload();
    QCOMPARE(m_table->columnWidth(1), configured);
}

void TestContactsPage::storeColumnSortsSimFirst()
{
    // Descending comes first so that the ascending order checked next is the work of the second
    // sort and not of the order the rows were loaded in.
    m_table->sortByColumn(0, Qt::DescendingOrder);
    QVERIFY(rows().first().startsWith(QLatin1String("2:")));
    m_table->sortByColumn(0, Qt::AscendingOrder);
    QVERIFY(rows().first().startsWith(QLatin1String("0:")));
    QVERIFY(rows().last().startsWith(QLatin1String("2:")));
    // Leaves the table sorted by name. cleanup() does not undo a sort, so a test that depends on
    // the order sorts for itself.
    m_table->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(rows().first(), QStringLiteral("0:Alice"));
}

// A selected row shows its SIM or PC mark as an unselected one does, not tinted into the
// selection's colour.
void TestContactsPage::selectedRowKeepsItsStoreMark()
{
    m_table->sortByColumn(1, Qt::AscendingOrder);
    select({"Alice", "Paula"});
    // A single picture of the whole view: the marks of selected and unselected rows come from the
    // same painting and can be compared pixel by pixel.
    const QImage shown = m_table->viewport()->grab().toImage();
    // The middle of the store cell, where its mark is drawn.
    auto mark = [&](const QString &name) {
        // The cell's rectangle is in viewport coordinates, the same as those of the picture just
        // taken.
        const QRect cell = m_table->visualItemRect(m_table->item(rowOf(name), 0));
        const qreal scale = shown.devicePixelRatio();
        // QImage::copy() counts device pixels, hence the scale. The 12 by 12 square around the
        // middle becomes 24 by 24 on a screen with ratio 2.
        return shown.copy(QRect((cell.center() - QPoint(6, 6)) * scale, QSize(12, 12) * scale));
    };
    QCOMPARE(mark("Alice"), mark("Bob"));
    QCOMPARE(mark("Paula"), mark("Quentin"));
    // Guards the two checks above, which would also pass if the square missed the marks and held
    // only background.
    QVERIFY(mark("Alice") != mark("Paula"));
}

void TestContactsPage::selectionRules_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("expected");  // edit, delete, new message: 1 enabled, 0 not
    QTest::newRow("nothing") << QStringList{} << true << "000";
    QTest::newRow("one row") << QStringList{"Alice"} << true << "111";
    QTest::newRow("two rows") << QStringList{"Alice", "Bob"} << true << "011";
    // Sorted by name, Bob and Cleo lie between these two, so the selection is two ranges of one
    // row each. The rules have to count rows and not ranges.
    QTest::newRow("two ranges") << QStringList{"Alice", "Dina"} << true << "011";
    // A PC contact is used because the SIM contacts are gone without a device. It can still be
    // edited and deleted, but a message cannot be written.
    QTest::newRow("one row, no device") << QStringList{"Paula"} << false << "110";
}

void TestContactsPage::selectionRules()
{
    QFETCH(QStringList, selection);
    QFETCH(bool, available);
    QFETCH(QString, expected);
    // Has to come before the selection, since losing the device refills the table.
    if (!available)
        m_plugin->reset();
    m_table->sortByColumn(1, Qt::AscendingOrder);
    select(selection);
    // Puts the three states into one string, so a failure shows them side by side: "011" means
    // edit is off while delete and new message are on.
    const QString state = QStringLiteral("%1%2%3")
                              .arg(int(control<CButton>("PHONEBOOK_MAIN_EDIT_BTN")->isEnabled()))
                              .arg(int(control<CButton>("PHONEBOOK_MAIN_DEL_BTN")->isEnabled()))
                              .arg(int(control<CButton>("PHONEBOOK_MAIN_NEW_MSG_BTN")->isEnabled()));
    QCOMPARE(state, expected);
    // Adding a contact depends on neither the selection nor the device.
    QVERIFY(control<CButton>("PHONEBOOK_MAIN_NEW_BTN")->isEnabled());
}

void TestContactsPage::contextMenuTargets_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<bool>("available");
    // new, edit, delete, send, copy menu, copy "Local", copy "SIM"
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing selected") << QStringList{} << true << "1000000";
    // The contact is on the SIM already, so only "Local" remains as a target.
    QTest::newRow("one SIM contact") << QStringList{"Alice"} << true << "1111110";
    QTest::newRow("two PC contacts") << QStringList{"Paula", "Quentin"} << true << "1011101";
    // Neither store can be the target for both contacts, so both entries are off although the copy
    // menu itself can still be opened.
    QTest::newRow("SIM and PC mixed") << QStringList{"Alice", "Paula"} << true << "1011100";
    // The last digit is the "SIM" entry's own state. It stays on, but the disabled copy menu above
    // it keeps it out of reach.
    QTest::newRow("no device") << QStringList{"Paula"} << false << "1110001";
}

void TestContactsPage::contextMenuTargets()
{
    QFETCH(QStringList, selection);
    QFETCH(bool, available);
    QFETCH(QString, expected);
    if (!available)
        m_plugin->reset();
    select(selection);
    // Calls the slot directly instead of sending a right click. It returns with the menu open and
    // its entries set, so their states can be read at once.
    m_page->onTableCustomContextMenu(QPoint(5, 5));
    const QList<QAction *> copyEntries = m_page->copyToMenu()->actions();
    QString state;
    for (bool on : {m_page->newAction()->isEnabled(), m_page->editAction()->isEnabled(),
                    m_page->deleteAction()->isEnabled(), m_page->sendAction()->isEnabled(),
                    m_page->copyToMenu()->isEnabled(), copyEntries.at(0)->isEnabled(), copyEntries.at(1)->isEnabled()})
        state += on ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(state, expected);
    QCOMPARE(m_page->moveToMenu()->isEnabled(), m_page->copyToMenu()->isEnabled());
    QCOMPARE(m_page->contextMenu()->actions().size(), 8);
    m_page->contextMenu()->hide();
}

void TestContactsPage::searchRefillsAndResetsButtons()
{
    select({"Alice"});
    auto *search = control<CLineEdit>("PHONEBOOK_MAIN_SEARCH_EDIT");
    // Typed in capitals, and from the middle of a name: the search ignores case and finds the text
    // anywhere in "Paula".
    QTest::keyClicks(search, QStringLiteral("AUL"));
    QCOMPARE(rows(), QStringList{"2:Paula"});
    // Alice was selected before the search. Refilling the table drops the selection, and the
    // buttons have to follow.
    QVERIFY(!control<CButton>("PHONEBOOK_MAIN_EDIT_BTN")->isEnabled());
    // Three key presses remove the three letters; the empty search brings all 7 contacts back.
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(m_table->rowCount(), 7);
}

void TestContactsPage::unplugKeepsTheSearchResult()
{
    // Paula has an "e" only in her e-mail address, so the result below also shows that the search
    // does not look there.
    control<CLineEdit>("PHONEBOOK_MAIN_SEARCH_EDIT")->setText(QStringLiteral("e"));
    m_plugin->reset();
    settle();
    // SIM contacts are gone; the search for "e" still filters the PC list.
    QCOMPARE(rows(), QStringList{"2:Quentin"});
}

void TestContactsPage::messageFromButtonAndMenuUseTheSameNumber()
{
    // One contact from each store, so both kinds take part in collecting the numbers.
    select({"Paula", "Bob"});
    control<CButton>("PHONEBOOK_MAIN_NEW_MSG_BTN")->click();
    m_page->sendAction()->trigger();
    const auto posts = m_messages->postsNamed("MESSAGE_SMS_SEND_FROM_PB");
    QCOMPARE(posts.size(), 2);
    const auto fromButton = fromValue<SmsMessageItem>(posts.at(0).data.mapGet("IPCMSG_RESPONSE_DATA"));
    const auto fromMenu = fromValue<SmsMessageItem>(posts.at(1).data.mapGet("IPCMSG_RESPONSE_DATA"));
    QCOMPARE(fromButton.receivers.size(), 2);
    QStringList a = fromButton.receivers, b = fromMenu.receivers;
    // Sorted because only the set of numbers has to agree, not the order in which they were
    // gathered.
    a.sort();
    b.sort();
    QCOMPARE(a, b);
    QCOMPARE(posts.at(0).data.addressMapGet("parentWidget"),
             reinterpret_cast<quintptr>(m_page));
}

void TestContactsPage::copyShowsProgressAndResult()
{
    scriptAddsAll();
    // Replies now wait for deliverNext(), so the dialog can be examined before the first contact
    // is done.
    m_device->hold(true);
    select({"Alice", "Bob", "Cleo", "Dina", "Emil"});
    // Entry 0 of the copy and move menus is "Local", entry 1 is "SIM".
    m_page->copyToMenu()->actions().at(0)->trigger();
    QProgressBar *bar = m_page->progressDialog()->progressbar();
    QVERIFY(m_page->progressDialog()->isVisible());
    QCOMPARE(bar->maximum(), 5);
    QCOMPARE(bar->value(), 0);
    const auto sent = fromValue<BLPBNewItemReq>(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").first().data);
    QCOMPARE(sent.newItemList.size(), 5);
    // A copy already carries the store it goes to, here the PC. An entry in a move keeps the one
    // it comes from.
    QCOMPARE(sent.newItemList.first().storeType, 2);
    // The copies carry the PC columns, the SIM contact's fields under them.
    QCOMPARE(sent.newItemList.first().fields.value("HomeNumber"), QString());
    // value() also returns an empty text for a missing key, so the check above proves nothing
    // about the columns. contains() shows that the PC columns really are there.
    QVERIFY(sent.newItemList.first().fields.contains("WorkAddress"));
    // Delivers the first report only. The bar moves with the reports and does not wait for the
    // final reply.
    QVERIFY(m_device->deliverNext());
    QCOMPARE(bar->value(), 1);
    m_device->hold(false);
    settle();
    QVERIFY(!m_page->progressDialog()->isVisible());
    // The 7 rows plus 5 copies: a copy leaves the contacts on the SIM.
    QCOMPARE(m_table->rowCount(), 12);
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", 5, 5)});
    QVERIFY(!m_page->messageBox()->isWarning());   // all copied: no warning sign
}

void TestContactsPage::copyIntoAFullStoreOnlyWarns_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("message");
    QTest::newRow("PC full") << QStringList{"Alice"} << "IDS_CONTACT_MSG_BOX_STATIC_LOCAL_MEMORY_IS_FULL";
    QTest::newRow("SIM full") << QStringList{"Paula"} << "IDS_CONTACT_MSG_BOX_STATIC_DEVICE_MEMORY_IS_FULL";
}

void TestContactsPage::copyIntoAFullStoreOnlyWarns()
{
    QFETCH(QStringList, selection);
    QFETCH(QString, message);
    // Both stores are as large as they are full, so either direction is refused. The page sees
    // this only after the reload.
    m_storage = BLPbGetStorageInfoCnf{5, 5, 0, 0, 2, 2};
    reload();
    select(selection);
    // Alice is on the SIM and goes to "Local", Paula is on the PC and goes to "SIM".
    m_page->copyToMenu()->actions().at(selection.first() == QLatin1String("Alice") ? 0 : 1)->trigger();
    QCOMPARE(shownBoxTexts(), QStringList{localizedString(message)});
    QVERIFY(m_page->messageBox()->isWarning());
    QVERIFY(!m_page->progressDialog()->isVisible());
    // Gives a request sent late the chance to arrive before its absence is checked.
    settle();
    QVERIFY(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").isEmpty());
}

void TestContactsPage::sameNumberAsksFirst()
{
    scriptAddsAll();
    // Another name with Alice's number: the question is about the number alone.
    m_pc.append(pbItem(2, 3, "Alice at home", "0170111"));
    reload();
    select({"Alice"});
    m_page->copyToMenu()->actions().at(0)->trigger();
    QCOMPARE(shownBoxTexts(), QStringList{txt("IDS_CONTACT_MSG_BOX_STATIC_SAVE_SAME_CONTACT")});
    QVERIFY(!m_page->messageBox()->isWarning());
    QVERIFY(m_page->messageBox()->getButton(1)->isVisible());
    // Button 1 is No, button 0 is Yes. After No nothing may be sent.
    m_page->messageBox()->getButton(1)->click();
    settle();
    QVERIFY(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").isEmpty());
    QVERIFY(!m_page->progressDialog()->isVisible());

    // Alice is still selected after the refusal, so the same copy can be started again without a
    // new selection.
    m_page->copyToMenu()->actions().at(0)->trigger();
    m_page->messageBox()->getButton(0)->click();
    settle();
    QCOMPARE(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").size(), 1);
    // One contact: the singular form.
    QCOMPARE(shownBoxTexts(), QStringList{"Copy finished: 1 contact selected, 1 copied."});
}

void TestContactsPage::resultsWithoutRecordCountTheReports()
{
    // The link is lost after two contacts: the final reply carries no record.
    m_device->script("MESSAGE_PB_ADD_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &) {
        const auto request = fromValue<BLPBNewItemReq>(r.data);
        // Only the first two of the five contacts are reported as added.
        for (int i = 0; i < 2; ++i) {
            BLPbItem item = request.newItemList.at(i);
            item.index = m_nextIndex++;
            m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{0, item}));
        }
        // The error is returned without filling the output, so the page has no totals and must use
        // the two reports it received.
        return 2001;
    });
    select({"Alice", "Bob", "Cleo", "Dina", "Emil"});
    m_page->copyToMenu()->actions().at(0)->trigger();
    settle();
    QVERIFY(!m_page->progressDialog()->isVisible());
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", 5, 2)});
    QVERIFY(m_page->messageBox()->isWarning());   // three were not copied
}

void TestContactsPage::cancelWaitsForTheFinalReply()
{
    m_device->script("MESSAGE_PB_ADD_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        const auto request = fromValue<BLPBNewItemReq>(r.data);
        for (int i = 0; i < 2; ++i) {
            BLPbItem item = request.newItemList.at(i);
            item.index = m_nextIndex++;
            m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{0, item}));
        }
        out = toValue(BLPbAddItemCnf{2, 0, QString()});
        // A cancelled batch ends with an error code but still carries its totals: two contacts
        // were copied before it stopped.
        return 1036;
    });
    m_device->hold(true);
    select({"Alice", "Bob", "Cleo", "Dina", "Emil"});
    m_page->copyToMenu()->actions().at(0)->trigger();
    // Hands over the two reports. The final reply stays in the queue, so the batch is still
    // running when the exit button is pressed.
    QVERIFY(m_device->deliverNext());
    QVERIFY(m_device->deliverNext());
    CButton *exit = m_page->progressDialog()->exitbutton();
    exit->click();
    // The button stays disabled while the cancel is pending, so it cannot be asked for twice.
    QVERIFY(!exit->isEnabled());
    QVERIFY(m_page->isCancelPending());
    // The cancel request names the message it is meant for, so the service knows which batch to
    // stop.
    QCOMPARE(fromValue<BLCancelMessage>(m_device->requestsNamed("MESSAGE_COMMON_CANCEL").first().data).name,
             QStringLiteral("MESSAGE_PB_ADD_ITEM"));
    m_device->hold(false);
    settle();
    QVERIFY(!m_page->isCancelPending());
    // The same dialog serves the next batch, which must be able to be cancelled as well.
    QVERIFY(exit->isEnabled());
    QVERIFY(!m_page->progressDialog()->isVisible());
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", 5, 2)});
}

void TestContactsPage::cancelTimeoutClosesWithoutResult()
{
    // The delete request gets neither reports nor a final reply, so only the time-out can end the
    // wait after the cancel.
    m_device->scriptSilent("MESSAGE_PB_DELETE_ITEM");
    select({"Alice", "Bob"});
    // Deleting asks first even for a plain selection, unlike a copy, which asks only when a number
    // is held already.
    control<CButton>("PHONEBOOK_MAIN_DEL_BTN")->click();
    QCOMPARE(shownBoxTexts(), QStringList{txt("IDS_CONTACT_MSG_BOX_STATIC_DELETE_PROMPT")});
    QVERIFY(m_page->messageBox()->isWarning());
    m_page->messageBox()->getButton(0)->click();
    QVERIFY(m_page->progressDialog()->isVisible());
    m_page->progressDialog()->exitbutton()->click();
    QVERIFY(m_page->isCancelPending());
    // The scaled 10 s time-out closes the dialog and shows no result.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->progressDialog()->isVisible(), 10000);
    QVERIFY(!m_page->isCancelPending());
    QVERIFY(shownBoxTexts().isEmpty());
    QCOMPARE(fromValue<BLCancelMessage>(m_device->requestsNamed("MESSAGE_COMMON_CANCEL").first().data).name,
             QStringLiteral("MESSAGE_PB_DELETE_ITEM"));
}

void TestContactsPage::exitAtTheEndClosesWithoutCancel()
{
    m_device->script("MESSAGE_PB_DELETE_ITEM", [this](const FakeDeviceHost::Request &, CDataValue &) {
        // Reports Alice, store 0 index 1, as deleted. The final reply, with no totals in it, is
        // held back by the 60000 until deliverAll() below.
        m_device->emitReport("MESSAGE_PB_DELETE_ITEM_RES", toValue(BLPbDeleteSingleItemRes{0, 0, 1}));
        return 0;
    }, 60000);
    select({"Alice"});
    control<CButton>("PHONEBOOK_MAIN_DEL_BTN")->click();
    m_page->messageBox()->getButton(0)->click();
    QTRY_COMPARE(m_page->progressDialog()->progressbar()->value(), 1);
    // The bar stands at 1 of 1: nothing is left to cancel, so the button just closes the dialog.
    m_page->progressDialog()->exitbutton()->click();
    QVERIFY(!m_page->progressDialog()->isVisible());
    QVERIFY(!m_page->isCancelPending());
    QVERIFY(m_device->requestsNamed("MESSAGE_COMMON_CANCEL").isEmpty());
    m_device->deliverAll();
    // A late final result still shows its box.
    QCOMPARE(shownBoxTexts(), QStringList{"Delete finished: 1 contact selected, 1 deleted."});
}

void TestContactsPage::deleteWithAFailure()
{
    m_device->script("MESSAGE_PB_DELETE_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        BLPbDeleteItemCnf result;
        for (const BLPbDeleteItem &item : fromValue<BLPbDeleteItemReq>(r.data).lstItems) {
            // Index 2 is Bob, the one contact the SIM refuses. Alice and Cleo are deleted.
            const BLPbDeleteSingleItemRes one{item.index == 2 ? 1004 : 0, item.storeType, item.index};
            m_device->emitReport("MESSAGE_PB_DELETE_ITEM_RES", toValue(one));
            (one.error ? result.failed : result.done).append(one);
            // The SIM lets the deleted ones go: the list read again after the failure shows that.
            if (!one.error) {
                // Compares store and index, since the index alone does not identify a contact.
                m_sim.erase(std::remove_if(m_sim.begin(), m_sim.end(), [&](const BLPbItem &c) {
                    return c.storeType == one.storeType && c.index == one.index;
                }), m_sim.end());
            }
        }
        // The reason for the failure comes only with the final reply, not with the report, and is
        // added to the result text.
        result.strError = QStringLiteral("the SIM card refused");
        out = toValue(result);
        return 0;
    });
    select({"Alice", "Bob", "Cleo"});
    control<CButton>("PHONEBOOK_MAIN_DEL_BTN")->click();
    m_page->messageBox()->getButton(0)->click();
    settle();
    // The bar counts what was deleted, so it ends at 2 although 3 contacts were selected.
    QCOMPARE(m_page->progressDialog()->progressbar()->value(), 2);
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_DELETE_COMPLETED", 3, 2) + QLatin1Char(' ')
                                          + CTextFormat::fill(txt("IDS_CONTACT_MSG_BOX_STATIC_SAVE_REASON"),
                                                              {QStringLiteral("the SIM card refused")})});
    QVERIFY(m_page->messageBox()->isWarning());
    QVERIFY(rowOf(QStringLiteral("Bob")) >= 0);
    QCOMPARE(rowOf(QStringLiteral("Alice")), -1);
    // Two of the 7 contacts are gone and Bob is still there.
    QCOMPARE(m_table->rowCount(), 5);
    // The failure has the SIM list read again.
    QCOMPARE(m_device->requestsNamed("MESSAGE_PB_INIT_LIST").size(), 1);
}

void TestContactsPage::moveReplacesRows()
{
    scriptMovesAll();
    select({"Paula", "Quentin"});
    m_page->moveToMenu()->actions().at(1)->trigger();
    // Paula's home number and e-mail stay behind: asked first.
    QVERIFY(m_device->requests().isEmpty());
    // Yes sends the request at once, so it can be read before any reply has been delivered.
    m_page->messageBox()->getButton(0)->click();
    const auto sent = fromValue<BLPbMoveItemReq>(m_device->requestsNamed("MESSAGE_PB_MOVE_ITEM").first().data);
    QCOMPARE(sent.fromStoreType, 2);
    QCOMPARE(sent.toStoreType, 0);
    // Move entries keep their source key and carry only the SIM's fields.
    QCOMPARE(sent.items.first().storeType, 2);
    // Paula has four fields on the PC. Only the name and the number go to the SIM.
    QCOMPARE(sent.items.first().fields.keys().size(), 2);
    settle();
    QCOMPARE(m_page->progressDialog()->progressbar()->value(), 2);
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_MOVE_COMPLETED", 2, 2)});
    QVERIFY(rows().contains(QStringLiteral("0:Paula")));
    QVERIFY(!rows().contains(QStringLiteral("2:Paula")));
    // The total stays at 7: each moved row replaces its old one, where a copy would have added a
    // row.
    QCOMPARE(m_table->rowCount(), 7);
}

void TestContactsPage::moveOnAFullDiskTellsWhy()
{
    // Nothing moved: no reports, and the reply names the reason.
    m_device->script("MESSAGE_PB_MOVE_ITEM", [](const FakeDeviceHost::Request &, CDataValue &out) {
        // Neither done nor failed is counted, so the reason text alone tells the user why nothing
        // happened.
        out = toValue(BLPbMoveItemCnf{0, 0, QStringLiteral("the disk is full")});
        return 0;
    });
    select({"Alice"});
    // Alice has only a name and a number, which the PC can hold, so no question comes before the
    // request.
    m_page->moveToMenu()->actions().at(0)->trigger();
    settle();
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_MOVE_COMPLETED", 1, 0) + QLatin1Char(' ')
                                          + CTextFormat::fill(txt("IDS_CONTACT_MSG_BOX_STATIC_SAVE_REASON"),
                                                              {QStringLiteral("the disk is full")})});
    QVERIFY(m_page->messageBox()->isWarning());
    QVERIFY(rowOf(QStringLiteral("Alice")) >= 0);
}

void TestContactsPage::unreadablePcStoreIsTold()
{
    const QString kept = QStringLiteral("/home/u/PhoneBook_Table.xml.unreadable-20261219-060000");
    // Captures the local text kept by reference, so this script must not be used after the test
    // has returned. The call of init() at the end replaces it.
    m_device->script("MESSAGE_PB_INIT_LIST", [&](const FakeDeviceHost::Request &r, CDataValue &out) {
        const bool pc = fromValue<BLPbInitListReq>(r.data).isPC;
        out = listOf(pc ? m_pc : m_sim);
        if (pc)
            out.mapSet("strSetAside", CDataValue(kept));
        return 0;
    });
    // Reads only the PC list again; the SIM contacts and the device stay as they are.
    static_cast<PluginPhoneBook *>(m_plugin)->manager()->initPbPcList();
    settle();
    // In the notice over the main window that every store's notice waits its turn in; the page's
    // own box stays closed.
    QTRY_COMPARE(m_host->shownNotices().size(), 1);
    // A guarded pointer, because the box is deleted after it is closed. It turns null then, which
    // the wait below looks for.
    QPointer<CMMessageBox> told = m_host->shownNotices().first();
    QCOMPARE(told->getTextLabel()->text(), CTextFormat::fill(txt("IDS_CONTACT_MSG_BOX_STORE_SET_ASIDE"), {kept}));
    QVERIFY(told->isWarning());
    QVERIFY(shownBoxTexts().isEmpty());
    told->getButton(2)->click();
    QTRY_VERIFY(!told);
    // The PC list is shown all the same.
    QCOMPARE(m_table->rowCount(), m_sim.size() + m_pc.size());
    init();
}

void TestContactsPage::namesCutForTheSimAreTold()
{
    // The SIM takes names of 14 characters (the constraint's [4]).
    m_pc.append(pbItem(2, 3, "Konstantinos Papadopoulos-Georgiou Junior III", "0304"));
    reload();
    scriptAddsAll();
    select({"Konstantinos Papadopoulos-Georgiou Junior III", "Quentin"});
    m_page->copyToMenu()->actions().at(1)->trigger();
    settle();
    const auto sent = fromValue<BLPBNewItemReq>(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").first().data);
    // "Konstantinos" is 12 characters; the blank and the "P" make 14, and the rest is cut.
    QCOMPARE(sent.newItemList.first().fields.value("Name"), QStringLiteral("Konstantinos P"));
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", 2, 2) + QLatin1Char(' ')
                                          + CTextFormat::fill(txt("IDS_CONTACT_MSG_BOX_NAMES_SHORTENED_ONE"), {"1"})});

    // Names that fit say nothing more.
    closeBoxes();
    // Paula's home number and e-mail do not fit the SIM either, but a copy leaves them on the PC,
    // so the result does not mention them.
    select({"Paula"});
    m_page->copyToMenu()->actions().at(1)->trigger();
    settle();
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", 1, 1)});
    m_pc = pcContacts();
    reload();
}

// A move lets go of the full name: the page asks before anything is written, and No leaves both
// stores as they were. Yes goes on to the next question (a number the SIM holds already).
void TestContactsPage::moveThatShortensNamesAsksFirst()
{
    // The name has only 12 characters and is still too long for the SIM: with the two Chinese ones
    // in it, the limit of 14 is not a plain count of characters. The number is Alice's, which
    // brings up the second question.
    m_pc.append(pbItem(2, 3, "Zhang Wei 张伟", "0170111"));
    reload();
    scriptMovesAll();
    const QStringList before = rows();
    const QStringList question{"1 name is longer than the SIM card takes. Moved, it is shortened and the full name "
                               "is not kept. Move anyway?"};
    select({"Zhang Wei 张伟", "Quentin"});
    m_page->moveToMenu()->actions().at(1)->trigger();
    settle();
    QCOMPARE(shownBoxTexts(), question);
    QVERIFY(m_page->messageBox()->isWarning());
    // Nothing at all may have been sent while the question is open.
    QVERIFY(m_device->requests().isEmpty());
    m_page->messageBox()->getButton(1)->click();
    settle();
    QVERIFY(m_device->requests().isEmpty());
    QVERIFY(shownBoxTexts().isEmpty());
    QVERIFY(!m_page->progressDialog()->isVisible());
    QCOMPARE(rows(), before);

    select({"Zhang Wei 张伟", "Quentin"});
    m_page->moveToMenu()->actions().at(1)->trigger();
    QCOMPARE(shownBoxTexts(), question);
    // Yes to the first question puts the second into the same box at once, still without a
    // request.
    m_page->messageBox()->getButton(0)->click();
    QCOMPARE(shownBoxTexts(), QStringList{txt("IDS_CONTACT_MSG_BOX_STATIC_SAVE_SAME_CONTACT")});
    QVERIFY(m_device->requests().isEmpty());
    m_page->messageBox()->getButton(0)->click();
    settle();
    // The cut falls after "Zhang Wei ", and the blank at its end is removed too.
    const auto sent = fromValue<BLPbMoveItemReq>(m_device->requestsNamed("MESSAGE_PB_MOVE_ITEM").first().data);
    // Cut where a character ends, without the blank before it.
    QCOMPARE(sent.items.first().fields.value("Name"), QStringLiteral("Zhang Wei"));
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_MOVE_COMPLETED", 2, 2) + QLatin1Char(' ')
                                          + CTextFormat::fill(txt("IDS_CONTACT_MSG_BOX_NAMES_SHORTENED_ONE"), {"1"})});
    QVERIFY(rows().contains(QStringLiteral("0:Zhang Wei")));
    m_pc = pcContacts();
    reload();
}

// Everything of a PC contact that the SIM has no room for is named before a move lets go of it,
// also when the name fits; a contact that fits whole is moved without a question.
void TestContactsPage::moveNamesWhatTheSimCannotHold_data()
{
    // Each row replaces the whole PC list, so a question counts only the contacts given there.
    QTest::addColumn<QList<BLPbItem>>("contacts");
    QTest::addColumn<QString>("question");  // empty: none asked
    const QString picture = QStringLiteral("/nowhere/202612250000.png");
    QTest::newRow("only a picture") << QList<BLPbItem>{pbItem(2, 3, "Pia", "0304", {{"Picture", picture}})}
                                    << "1 contact holds more than the SIM card takes. Moved, it loses 1 picture "
                                       "(its file is deleted). Move anyway?";
    QTest::newRow("only an e-mail") << QList<BLPbItem>{pbItem(2, 3, "Pia", "0304", {{"Email2", "p@x.example"}})}
                                    << "1 contact holds more than the SIM card takes. Moved, it loses 1 e-mail "
                                       "address. Move anyway?";
    // Each kind of loss is counted by itself: two e-mail addresses, two numbers besides the main
    // one, and one address, since the empty HomeAddress is nothing to lose.
    QTest::newRow("everything and a long name")
        << QList<BLPbItem>{pbItem(2, 3, "Bartholomew Fernandez", "0304",
                                  {{"Picture", picture}, {"Email1", "b@x.example"}, {"Email2", "f@x.example"},
                                   {"HomeNumber", "0305"}, {"WorkNumber", "0306"}, {"WorkAddress", "Hill 1"},
                                   {"HomeAddress", ""}})}
        << "1 name is longer than the SIM card takes. Moved, it is shortened and the full name is not kept. "
           "1 contact holds more than the SIM card takes. Moved, it loses 1 picture (its file is deleted), "
           "2 e-mail addresses, 2 other numbers, 1 address. Move anyway?";
    // Sam fits whole, so only two of the three contacts are counted, with two pictures and Rea's
    // one address.
    QTest::newRow("several contacts")
        << QList<BLPbItem>{pbItem(2, 3, "Pia", "0304", {{"Picture", picture}}),
                           pbItem(2, 4, "Rea", "0305", {{"Picture", picture}, {"HomeAddress", "Dale 2"}}),
                           pbItem(2, 5, "Sam", "0306")}
        << "2 contacts hold more than the SIM card takes. Moved, they lose 2 pictures (their files are deleted), "
           "1 address. Move anyway?";
    // The number has 22 digits. It is not lost as a whole, so the text speaks of the end of an
    // entry.
    QTest::newRow("a number longer than the SIM's")
        << QList<BLPbItem>{pbItem(2, 3, "Pia", "0123456789012345678901")}
        << "1 contact holds more than the SIM card takes. Moved, it loses the end of 1 entry too long for it. "
           "Move anyway?";
    // A field that exists but is empty does not count as a loss.
    QTest::newRow("nothing to lose") << QList<BLPbItem>{pbItem(2, 3, "Pia", "0304", {{"Email1", ""}})} << QString();
    // The SIM takes none without a number: it stays whole on the PC, its picture file with it.
    QTest::newRow("no number") << QList<BLPbItem>{pbItem(2, 3, "Pia", "", {{"Picture", picture}, {"HomeNumber", "0305"}})}
                               << QString();
    // Only the contact in the middle has a number. The long name of the last one and the picture
    // and e-mail of the first stay on the PC, so the question counts none of them.
    QTest::newRow("no number beside one that moves")
        << QList<BLPbItem>{pbItem(2, 3, "Pia", "", {{"Picture", picture}, {"Email1", "p@x.example"}}),
                           pbItem(2, 4, "Bartholomew Fernandez", "0305", {{"Picture", picture}}),
                           pbItem(2, 5, "Christopher Longfellow", "")}
        << "1 name is longer than the SIM card takes. Moved, it is shortened and the full name is not kept. "
           "1 contact holds more than the SIM card takes. Moved, it loses 1 picture (its file is deleted). "
           "Move anyway?";
}

void TestContactsPage::moveNamesWhatTheSimCannotHold()
{
    QFETCH(QList<BLPbItem>, contacts);
    QFETCH(QString, question);
    m_pc = contacts;
    reload();
    scriptMovesAll();
    QStringList names;
    for (const BLPbItem &contact : contacts)
        names << contact.fields.value("Name");
    select(names);
    m_page->moveToMenu()->actions().at(1)->trigger();
    if (question.isEmpty()) {
        // The box may already show the result, which has no second button. A visible button 1
        // would mean a question was asked.
        QVERIFY(shownBoxTexts().isEmpty() || !m_page->messageBox()->getButton(1)->isVisible());
        // The request goes out without waiting for an answer, also for a contact without a number.
        QCOMPARE(m_device->requestsNamed("MESSAGE_PB_MOVE_ITEM").size(), 1);
    } else {
        QCOMPARE(shownBoxTexts(), QStringList{question});
        QVERIFY(m_page->messageBox()->isWarning());
        QVERIFY(m_page->messageBox()->getButton(1)->isVisible());
        settle();
        QVERIFY(m_device->requests().isEmpty());
    }
    closeBoxes();
    m_pc = pcContacts();
    reload();
}

// No leaves the contact and its picture file on the PC; after Yes they go only with the report that
// the SIM holds the contact, and a move the SIM refuses keeps both.
void TestContactsPage::movedPictureStaysUntilTheSimHoldsTheContact()
{
    // The picture is a real file in the user data folder, so the test can see whether and when it
    // is deleted.
    QVERIFY(QDir().mkpath(m_env.userDataPath() + QStringLiteral("/images")));
    const QString picture = m_env.userDataPath() + QStringLiteral("/images/202612250000.png");
    {
        // The inner block closes the file before the page has to deal with it.
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("picture") > 0);
    }
    m_pc.append(pbItem(2, 3, "Pia", "0304", {{"Picture", picture}}));
    reload();
    const QString question = QStringLiteral("1 contact holds more than the SIM card takes. Moved, it loses "
                                            "1 picture (its file is deleted). Move anyway?");
    select({"Pia"});
    m_page->moveToMenu()->actions().at(1)->trigger();
    QCOMPARE(shownBoxTexts(), QStringList{question});
    QTest::mouseClick(m_page->messageBox()->getButton(1), Qt::LeftButton);
    settle();
    QVERIFY(m_device->requests().isEmpty());
    QVERIFY(QFile::exists(picture));
    QVERIFY(rows().contains(QStringLiteral("2:Pia")));
    auto *manager = static_cast<PluginPhoneBook *>(m_plugin)->manager();
    // The manager's own record is checked as well, since the table does not show the picture.
    QCOMPARE(manager->findPbItem(2, 3)->fields.value("Picture"), picture);

    // The SIM refuses the contact: it stays on the PC with its picture.
    m_device->script("MESSAGE_PB_MOVE_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        const auto request = fromValue<BLPbMoveItemReq>(r.data);
        // Error 1004 for this contact, from the PC to the SIM, with 0 in place of a new index
        // because none was given.
        m_device->emitReport("MESSAGE_PB_MOVE_ITEM_RES",
                             toValue(BLPbMoveSingleItemRes{1004, 2, 0, request.items.first().index, 0}));
        out = toValue(BLPbMoveItemCnf{0, 1, QStringLiteral("the SIM card is full")});
        return 0;
    });
    select({"Pia"});
    m_page->moveToMenu()->actions().at(1)->trigger();
    QTest::mouseClick(m_page->messageBox()->getButton(0), Qt::LeftButton);
    settle();
    QCOMPARE(shownBoxTexts().size(), 1);
    // Only the beginning is compared, since the reason for the refusal follows it.
    QVERIFY(shownBoxTexts().first().startsWith(resultText("IDS_CONTACT_MSG_BOX_MOVE_COMPLETED", 1, 0)));
    QVERIFY(QFile::exists(picture));
    QVERIFY(rows().contains(QStringLiteral("2:Pia")));
    closeBoxes();

    scriptMovesAll();
    m_device->hold(true);
    select({"Pia"});
    m_page->moveToMenu()->actions().at(1)->trigger();
    QTest::mouseClick(m_page->messageBox()->getButton(0), Qt::LeftButton);
    // Two requests by now: the refused move and this one.
    QCOMPARE(m_device->requestsNamed("MESSAGE_PB_MOVE_ITEM").size(), 2);
    // Sent, not yet done: everything is still on the PC.
    QVERIFY(QFile::exists(picture));
    QVERIFY(rows().contains(QStringLiteral("2:Pia")));
    // Delivers the report alone. The file and the row change with it, before the final reply has
    // arrived.
    QVERIFY(m_device->deliverNext());
    QVERIFY(!QFile::exists(picture));
    QVERIFY(rows().contains(QStringLiteral("0:Pia")));
    QVERIFY(!rows().contains(QStringLiteral("2:Pia")));
    m_device->hold(false);
    settle();
    QCOMPARE(shownBoxTexts(), QStringList{resultText("IDS_CONTACT_MSG_BOX_MOVE_COMPLETED", 1, 1)});
    m_pc = pcContacts();
    reload();
}

void TestContactsPage::resultTemplateIsFilledNotFormatted()
{
    // Switches to the language added in initTestCase(); cleanup() goes back to English.
    m_host->changeLanguage(QStringLiteral("xx"));
    m_device->script("MESSAGE_PB_ADD_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        const auto request = fromValue<BLPBNewItemReq>(r.data);
        for (int i = 0; i < 3; ++i) {
            BLPbItem item = request.newItemList.at(i);
            item.index = m_nextIndex++;
            m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{0, item}));
        }
        // Three done and two failed out of five, so the template is filled with 5 and 3.
        out = toValue(BLPbAddItemCnf{3, 2, QString()});
        return 0;
    });
    select({"Alice", "Bob", "Cleo", "Dina", "Emil"});
    m_page->copyToMenu()->actions().at(0)->trigger();
    settle();
    // The %n is still there as plain text and did not use up one of the two values.
    QCOMPARE(shownBoxTexts(), QStringList{QStringLiteral("%n: 5/3")});
}

// Supplies main() with a QApplication, which the widgets need. The .moc file has to be included
// after the class because its Q_OBJECT stands in a source file and not in a header.
QTEST_MAIN(TestContactsPage)
#include "tst_contacts_page.moc"
