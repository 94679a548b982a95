// The recipient chooser driven by a small stand-in for the SMS editor, which asks for recipients,
// takes the list addressed to it and resolves names through the phone book's look-up service.
#include "CPhonebookMainWidget.h"
#include "CSmsContactDlg.h"
#include "ContactsControls.h"
#include "ContactsTestSupport.h"
#include "MainWindowDouble.h"
#include "PluginPhoneBook.h"
#include "PluginTestHost.h"
#include "CPhoneBookManager.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CPersoManager.h>
#include <CRadioButton.h>
#include <CTableWidget.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>

#include <QtGui/QCursor>
#include <QtTest/QtTest>

#include <memory>

// What the phone book sees of the SMS editor: its address, its requests and what it takes back.
class FakeSmsEditor : public QWidget
{
    Q_OBJECT
public:
    // The slot is given by name as a string, so the compiler does not notice when onSendList is
    // renamed or stops being a slot.
    FakeSmsEditor()
    {
        MessageCenter::defaultCenter()->registerModuleMessage("MODULE_MESSAGE_PB_SEND_LIST", "onSendList", this);
    }
    // Sends this widget's address along with the request; the list that comes back carries an
    // address too, and onSendList() compares the two. The request lives on the stack and init()
    // looks at the chooser straight after this call, so the message has to be handled before the
    // post returns.
    void askForRecipients(bool multi)
    {
        CDataValue request(VALUE_TYPE_MAP);
        request.mapSet("isMultiSelect", CDataValue(multi));
        request.addressMapSet("parentWidget", static_cast<const void *>(this));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SELECT_PB_FROM_EXTERNAL", &request);
    }
    // Asks the look-up service and unpacks its reply in the same call. One name is returned per
    // match, so a number kept in two stores gives two names.
    QStringList namesOf(const QString &number) const
    {
        const CDataValue data(number);
        return fromValue<PBFindMessageCnf>(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(
                                                "MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", &data))
            .results;
    }
    QList<PBItemExternal> recipients;
    // Counted before the address is compared, so a list meant for another widget shows up here as
    // well.
    int listsSeen = 0;

public slots:
    void onSendList(CDataValue *data)
    {
        if (!data)
            return;
        ++listsSeen;
        const auto list = fromValue<PBSendListMessageCnf>(*data);
        // The address is only compared as a number, never followed.
        if (list.parentWidget != reinterpret_cast<quintptr>(this))
            return;
        // Recipients are told apart by number alone, also across several lists: two contacts that
        // share a number end up as one recipient.
        for (const PBItemExternal &item : list.items) {
            bool known = false;
            for (const PBItemExternal &have : recipients)
                known = known || have.number == item.number;
            if (!known)
                recipients.append(item);
        }
    }
};

// The plug-in host, the device and the phone book data are set up once and shared by the test
// functions, while the editor is new for each of them. A test therefore starts with the chooser
// already open on a fresh editor, in multiple selection, with nothing ticked and no search text.
class TestContactsChooser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyMainNumberIsARowWithItsKey();
    void eachRowShowsItsStore();
    void ticksFollowThePairAcrossTables();
    void searchIsCaseSensitiveOverNameAndNumber_data();
    void searchIsCaseSensitiveOverNameAndNumber();
    void okSendsTheShownTicksToTheAsker();
    void okWithNothingTickedSendsNothing();
    void singleSelectKeepsOneTick();
    void namesAreResolvedForTheEditor();
    void staleAskerOpensNothing();
    void chooserComesBackFromADeletedAsker();

private:
    void settle();
    void tick(CTableWidget *table, const QString &number);
    QStringList texts(CTableWidget *table, bool checkedOnly = false) const;
    QRadioButton *radio(const char *id) const;

    // Members are destroyed in reverse order: the editor first, then the host with its plug-in,
    // then the device, and the environment last.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    std::unique_ptr<FakeSmsEditor> m_editor;
    // The page and the chooser belong to the plug-in's widgets and are not deleted here. The
    // chooser's parent changes between the page and the asking editor.
    CPhonebookMainWidget *m_page = nullptr;
    CSmsContactDlg *m_chooser = nullptr;
};

void TestContactsChooser::initTestCase()
{
    QVERIFY(m_env.isValid());
    // The home number counts as a main number too, so one contact can give two rows.
    CDataValue config;
    QVERIFY(config.readFile(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
    // A reference into config, so the change made through it is part of what is written out below.
    CDataValue &pc = config.mapGet("CONTACT MODULE").mapGet("PB_COLUMN_CONFIG").mapGet("PB_LOCAL_COLUMN");
    for (unsigned int i = 0; i < pc.arrayCount(); ++i) {
        if (pc.arrayGet(i).mapGet("COLUMN_NAME").asQString() == QLatin1String("HomeNumber"))
            pc.arrayGet(i).mapSet("IS_KEY_COLUMN", CDataValue(true));
    }
    QVERIFY(m_env.writeOperatorConfig(config));
    // The changed columns have to be on disk and loaded before the host starts the plug-in.
    CPersoManager::reloadForTesting();

    m_device.reset(new FakeDeviceHost);
    // One script answers for both stores and picks the list by the request's isPC flag: store 2
    // for the PC, store 0 for the SIM. The data holds one contact with two numbers, one without a
    // number and one present in both stores.
    m_device->script("MESSAGE_PB_INIT_LIST", [](const FakeDeviceHost::Request &r, CDataValue &out) {
        out = fromValue<BLPbInitListReq>(r.data).isPC
                  ? listOf({pbItem(2, 1, "Maria", "0301", {{"HomeNumber", "0302"}}), pbItem(2, 2, "Anna", "0170111"),
                            pbItem(2, 3, "Nobody", "")})
                  : listOf({pbItem(0, 1, "Anna", "0170111"), pbItem(0, 2, "Ben", "+4917012345678")});
        return 0;
    });
    m_device->script("MESSAGE_PB_GET_STORAGE_INFO", 0, toValue(BLPbGetStorageInfoCnf{10, 2, 0, 0, 100, 3}));
    m_device->script("MESSAGE_PB_GET_CONSTRAINT", 0, toValue(BLPbGetConstraintCnf{{1, 0, 0, 20, 14, 0, 0, 0}}));
    m_device->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0);
    // The answers are scripted first, so no request of the starting plug-in meets a device without
    // them.
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONTACTS_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The page classes live in the plug-in and in this program, so qobject_cast cannot match them.
    m_page = dynamic_cast<CPhonebookMainWidget *>(globalControlList()->value(QStringLiteral("PHONEBOOK_MAIN_WIDGET")));
    m_chooser = dynamic_cast<CSmsContactDlg *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG")));
    QVERIFY(m_page && m_chooser);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    settle();
    // Waits until both lists are in: three PC records and two SIM records.
    QTRY_COMPARE(m_page->table()->rowCount(), 5);
}

// Opens the chooser the way the SMS editor does. While it is lent out the chooser is a child of
// the editor, which decides the order in cleanup().
void TestContactsChooser::init()
{
    m_editor.reset(new FakeSmsEditor);
    m_editor->show();
    m_editor->askForRecipients(true);
    QVERIFY(m_chooser->isVisible());
    QCOMPARE(m_chooser->parentWidget(), m_editor.get());
}

void TestContactsChooser::cleanup()
{
    // Text left in the search field would start the next test on the search results instead of the
    // All table.
    if (auto *search = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_LINEEDIT_SEARCH"))))
        search->clear();
    // Closing comes before the editor is deleted. It hands the chooser back to the page; still a
    // child of the editor, it would be deleted along with it and m_chooser would dangle.
    m_chooser->onBtnClose();
    m_editor.reset();
}

// Waits up to ten seconds for the device's queue to empty, then runs the event loop once so that
// what the answers posted is handled too. A timeout records a failure but returns only from this
// function; the calling test goes on.
void TestContactsChooser::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
}

QRadioButton *TestContactsChooser::radio(const char *id) const
{
    return qobject_cast<QRadioButton *>(globalControlList()->value(QString::fromLatin1(id)));
}

// Clicks the first row with this number and no other. In the All table 0170111 occurs twice, so
// the tests tick numbers that occur once. The table has to be on display, since a real click is
// sent to its viewport.
void TestContactsChooser::tick(CTableWidget *table, const QString &number)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 1)->text() != number)
            continue;
        // A click right of the check box, with the cursor where the click is.
        const QPoint point = table->visualItemRect(table->item(row, 1)).center();
        QCursor::setPos(table->viewport()->mapToGlobal(point));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
        return;
    }
    // Marks the test as failed but leaves only this helper, so later checks of the caller still
    // run.
    QFAIL(qPrintable(number));
}

// Gives the rows as "name number". They are sorted so that a comparison does not depend on the
// order the table shows; the tick is read from column 0, which carries the check box.
QStringList TestContactsChooser::texts(CTableWidget *table, bool checkedOnly) const
{
    QStringList list;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!checkedOnly || table->item(row, 0)->checkState() == Qt::Checked)
            list.append(table->item(row, 0)->text() + QLatin1Char(' ') + table->item(row, 1)->text());
    }
    list.sort();
    return list;
}

void TestContactsChooser::everyMainNumberIsARowWithItsKey()
{
    CTableWidget *all = m_chooser->storeTable(3);
    // Table 3 is All, 2 the PC's and 0 the SIM's. Maria gives two rows, Nobody with the empty
    // number gives none, and Anna appears once for each store, which makes five.
    QCOMPARE(texts(all), (QStringList{"Anna 0170111", "Anna 0170111", "Ben +4917012345678", "Maria 0301", "Maria 0302"}));
    QCOMPARE(texts(m_chooser->storeTable(2)), (QStringList{"Anna 0170111", "Maria 0301", "Maria 0302"}));
    QCOMPARE(texts(m_chooser->storeTable(0)), (QStringList{"Anna 0170111", "Ben +4917012345678"}));
    // Each pair has one key, present once in the All table and once in its store's table.
    QSet<int> keys;
    for (int row = 0; row < all->rowCount(); ++row)
        keys.insert(all->item(row, 1)->data(Qt::UserRole).toInt());
    // As many different keys as rows, so no two rows share one, not even the two equal Anna rows.
    QCOMPARE(keys.size(), 5);
    QVERIFY(all->isVisible());
    QCOMPARE(m_chooser->currentStore(), 3);
}

void TestContactsChooser::eachRowShowsItsStore()
{
    // QIcon has no equality operator, so icons are compared by the image they draw at 16 x 16.
    const auto picture = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
    const QImage sim = picture(storeIcon(PB_STORE_SIM));
    const QImage pc = picture(storeIcon(PB_STORE_PC));
    // The comparisons below mean something only if both marks exist and differ.
    QVERIFY(!sim.isNull() && !pc.isNull() && sim != pc);
    // The two "Anna 0170111" rows of All: one with the SIM's mark, one with the PC's.
    CTableWidget *all = m_chooser->storeTable(PB_STORE_ALL);
    QStringList marks;
    for (int row = 0; row < all->rowCount(); ++row) {
        const QImage shown = picture(all->item(row, 0)->icon());
        marks.append(all->item(row, 0)->text() + (shown == sim ? " SIM" : shown == pc ? " PC" : " none"));
    }
    marks.sort();
    QCOMPARE(marks, (QStringList{"Anna PC", "Anna SIM", "Ben SIM", "Maria PC", "Maria PC"}));
    // Search results keep the mark.
    auto *search = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_LINEEDIT_SEARCH")));
    search->setText(QStringLiteral("Anna"));
    QTRY_VERIFY(m_chooser->isSearching());
    CTableWidget *found = m_chooser->searchTable();
    // The two results are Anna from the SIM and Anna from the PC, so their marks have to differ.
    QCOMPARE(found->rowCount(), 2);
    QVERIFY(picture(found->item(0, 0)->icon()) != picture(found->item(1, 0)->icon()));
}

// Maria's 0302 is a PC pair: ticked in All, it shows as ticked in table 2 and leaves table 0
// alone. The way back is then tried from the SIM table to All.
void TestContactsChooser::ticksFollowThePairAcrossTables()
{
    tick(m_chooser->storeTable(3), QStringLiteral("0302"));
    QCOMPARE(texts(m_chooser->storeTable(2), true), QStringList{"Maria 0302"});
    QCOMPARE(texts(m_chooser->storeTable(0), true), QStringList{});
    // The SIM table has to be the visible one before tick() can click in it.
    radio("SMS_CONTACT_DIALOG_RADIO_SIM")->click();
    QCOMPARE(m_chooser->currentStore(), 0);
    QVERIFY(m_chooser->storeTable(0)->isVisible());
    tick(m_chooser->storeTable(0), QStringLiteral("+4917012345678"));
    QCOMPARE(texts(m_chooser->storeTable(3), true), (QStringList{"Ben +4917012345678", "Maria 0302"}));
    // Unticking follows as well.
    tick(m_chooser->storeTable(0), QStringLiteral("+4917012345678"));
    QCOMPARE(texts(m_chooser->storeTable(3), true), QStringList{"Maria 0302"});
}

void TestContactsChooser::searchIsCaseSensitiveOverNameAndNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    // "Anna" contains "Ann" but not "ann".
    QTest::newRow("lower case does not find Anna") << "ann" << QStringList{};
    // Name and number are searched as one text without a blank between them: "a0" is found in
    // "Anna0170111" and "Maria0301", but not in "Ben+4917012345678".
    QTest::newRow("name joined to number") << "a0" << QStringList{"Anna 0170111", "Anna 0170111", "Maria 0301", "Maria 0302"};
    QTest::newRow("number") << "+49" << QStringList{"Ben +4917012345678"};
}

void TestContactsChooser::searchIsCaseSensitiveOverNameAndNumber()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    auto *search = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_LINEEDIT_SEARCH")));
    // Real key strokes, with the result checked at once: the search has to follow the typing
    // without a delay. Clearing the field leads back to the All table.
    QTest::keyClicks(search, text);
    QVERIFY(m_chooser->isSearching());
    QVERIFY(m_chooser->searchTable()->isVisible());
    QCOMPARE(texts(m_chooser->searchTable()), found);
    search->clear();
    QVERIFY(!m_chooser->isSearching());
    QVERIFY(m_chooser->storeTable(3)->isVisible());
}

// Follows ticks from the All table into the search results and back, then sends. Three pairs are
// ticked at the end, but only the two on display reach the editor.
void TestContactsChooser::okSendsTheShownTicksToTheAsker()
{
    CTableWidget *all = m_chooser->storeTable(3);
    tick(all, QStringLiteral("0301"));
    tick(all, QStringLiteral("+4917012345678"));
    auto *search = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_LINEEDIT_SEARCH")));
    QTest::keyClicks(search, QStringLiteral("Maria"));
    // The ticks made before the search show in its results; ticks there reach the All table.
    QCOMPARE(texts(m_chooser->searchTable(), true), QStringList{"Maria 0301"});
    tick(m_chooser->searchTable(), QStringLiteral("0302"));
    QCOMPARE(texts(all, true), (QStringList{"Ben +4917012345678", "Maria 0301", "Maria 0302"}));
    // Only the table on display is read: Ben, hidden by the search, is not sent.
    qobject_cast<CButton *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_BUTTON_OK")))->click();
    QVERIFY(!m_chooser->isVisible());
    // Both numbers differ, so the editor's own filter for repeated numbers does not lower this
    // count.
    QCOMPARE(m_editor->recipients.size(), 2);
    QCOMPARE(m_editor->recipients.at(0).name, QStringLiteral("Maria"));
    // Sorted first, since the order of the two rows in the list is not part of what is checked.
    QStringList numbers{m_editor->recipients.at(0).number, m_editor->recipients.at(1).number};
    numbers.sort();
    QCOMPARE(numbers, (QStringList{"0301", "0302"}));
    // The chooser is the page's again.
    QCOMPARE(m_chooser->parentWidget(), static_cast<QWidget *>(m_page));
}

void TestContactsChooser::okWithNothingTickedSendsNothing()
{
    qobject_cast<CButton *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_BUTTON_OK")))->click();
    QVERIFY(!m_chooser->isVisible());
    // The counter also takes in lists for other widgets, so 0 means that no list was posted at
    // all.
    QCOMPARE(m_editor->listsSeen, 0);
}

void TestContactsChooser::singleSelectKeepsOneTick()
{
    // init() has opened the chooser for several recipients; it is closed and asked for again with
    // a single choice.
    m_chooser->onBtnClose();
    m_editor->askForRecipients(false);
    CTableWidget *all = m_chooser->storeTable(3);
    tick(all, QStringLiteral("0301"));
    tick(all, QStringLiteral("0302"));
    // The second tick takes the place of the first: after 0301 and then 0302 only 0302 is left.
    QCOMPARE(texts(all, true), QStringList{"Maria 0302"});
}

void TestContactsChooser::namesAreResolvedForTheEditor()
{
    // Both stores hold Anna's number; a national form finds the international one by its tail.
    QCOMPARE(m_editor->namesOf(QStringLiteral("0170111")), (QStringList{"Anna", "Anna"}));
    // "017012345678" and "+4917012345678" share the tail "17012345678"; only the leading 0 and +49
    // differ.
    QCOMPARE(m_editor->namesOf(QStringLiteral("017012345678")), QStringList{"Ben"});
    // An empty number matches no one, although the contact Nobody is stored with an empty number.
    QCOMPARE(m_editor->namesOf(QString()), QStringList{});
}

void TestContactsChooser::staleAskerOpensNothing()
{
    // The chooser is open from init(), so without this the last check could not tell whether the
    // stale request opened it.
    m_chooser->onBtnClose();
    auto *gone = new FakeSmsEditor;
    // The address is taken as a number while the widget still exists. After the delete it belongs
    // to no widget, and the request must be dropped without following it.
    const quintptr stale = reinterpret_cast<quintptr>(gone);
    delete gone;
    CDataValue request(VALUE_TYPE_MAP);
    request.mapSet("isMultiSelect", CDataValue(true));
    request.addressMapSet("parentWidget", stale);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SELECT_PB_FROM_EXTERNAL", &request);
    QVERIFY(!m_chooser->isVisible());
}

void TestContactsChooser::chooserComesBackFromADeletedAsker()
{
    m_chooser->onBtnClose();
    // Back with the page before its asker goes, so the chooser outlives the editor deleted next.
    QCOMPARE(m_chooser->parentWidget(), static_cast<QWidget *>(m_page));
    // A separate reset, because reset(new ...) would build the new editor before deleting the old
    // one. Here the old asker is gone before the next one exists.
    m_editor.reset();
    m_editor.reset(new FakeSmsEditor);
    m_editor->askForRecipients(true);
    QVERIFY(m_chooser->isVisible());
}

QTEST_MAIN(TestContactsChooser)
#include "tst_contacts_chooser.moc"
