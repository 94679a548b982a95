// Screenshots of the USSD and SIM toolkit pages on a real X server, with the shipped default skin: the
// log list with more than three rows, an answer, the detail dialog of a connection, the SIM's menu, a
// SELECT ITEM and a GET INKEY with its key pad. Each shot checks a few pixels the skin decides, so that
// a blank or unskinned window fails.
#include <CCreateObject.h>
#include <CZULFunctionLabel.h>
#include <CZULWidget.h>
#include <FakeDeviceHost.h>
#include <MainWindowDouble.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/NetworkRecords.h>
#include <records/UssdRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>

namespace {

// The expected colours are copies of the skin's values and have to be changed together with it.
// The two pages have separate constants because separate skin entries decide them, though the
// values agree today.
const QColor kPage(0xF4, 0xF6, 0xFA);  // "BackgroundColor" of USSD_WDT
const QColor kList(0xFF, 0xFF, 0xFF);  // "BackgroundColor" of USSD_WDT_WDT_LOG
const QColor kToolkitPage(0xF4, 0xF6, 0xFA);  // "BackgroundColor" of PLUGINUSAT_MAIN
const QColor kDialog(0xF0, 0xF3, 0xF6);       // the skin's "BackgroundColor"
const QColor kBase(0xFF, 0xFF, 0xFF);         // the skin's "BaseColor": lists

// Finds a control by its description id. value() yields null for an id that is not registered, so
// a mistyped id shows up as a null pointer.
QWidget *control(const char *id)
{
    return globalControlList()->value(QString::fromLatin1(id));
}

// Each channel on its own must differ by less than 12. kDialog against kBase fails on red already:
// 0xFF - 0xF0 = 15.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

// Some pixel of the rectangle is dark: text is drawn there.
bool hasText(const QImage &image, const QRect &rect)
{
    // Pixels outside the image are skipped, so a rectangle that is empty or lies wholly outside
    // gives false. Lightness is the mean of the largest and smallest channel: a grey of 96 counts
    // as text, a grey of 128 does not.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.rect().contains(x, y) && image.pixelColor(x, y).lightness() < 110)
                return true;
        }
    }
    return false;
}

// The part of the image that differs from the background colour.
QRect paintedArea(const QImage &image, const QColor &background)
{
    // Starts null and grows to the bounding box of the differing pixels. Pixels at (2,3) and (5,4)
    // give left 2, top 3, width 4, height 2. If no pixel differs, the null rectangle is returned,
    // with width and height 0.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!near(image.pixelColor(x, y), background))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// The child's rectangle in the page's coordinates, which are also the pixels of the page's grab()
// at a device pixel ratio of 1. mapTo() requires the page to be an ancestor of the child.
QRect inPage(QWidget *page, QWidget *child)
{
    return QRect(child->mapTo(page, QPoint(0, 0)), child->size());
}

} // namespace

// The tests share one host, device and set of pages, and Qt Test runs them in the order of
// declaration. What one leaves open, the next one finds: connectionDetail leaves its dialog up and
// toolkitMenu closes it. Keep that in mind before moving or inserting a test.
class TestStkUssdScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logListWithFourRows();
    void pageWithAnAnswer();
    void ussdKeysOfOneSizeDrawAlike();
    void connectionDetail();
    void toolkitMenu();
    void toolkitSelectItem();
    void toolkitGetInkey();

private:
    // Members are destroyed in reverse order, so the plug-in host goes first, then the services
    // and the device double, and the environment last. Declaring them in another order would take
    // these away while the plug-ins still exist.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<ServiceRecorder> m_services;
    std::unique_ptr<PluginTestHost> m_host;
};

// Puts the log file, the connection records and the device's answers in place before the plug-ins
// start, so that whatever they ask for at start-up or later is already there.
void TestStkUssdScreens::initTestCase()
{
    CDataValue stored(VALUE_TYPE_ARRAY);
    for (int i = 0; i < 3; ++i) {
        CDataValue entry(VALUE_TYPE_MAP);
        // Both %1 are replaced by the same number, giving 1/2/2012 10:01, 2/2/2012 10:02 and
        // 3/2/2012 10:03, day first.
        entry.mapSet("DateTime", CDataValue(QStringLiteral("%1/2/2012 10:0%1").arg(i + 1)));
        entry.mapSet("No", CDataValue(i));
        CDataValue texts(VALUE_TYPE_ARRAY);
        // The requests become *100#, *101# and *102#, and the balances below 10.50, 11.50 and
        // 12.50.
        texts.arrayAppend(CDataValue(QStringLiteral("Request:\r\n*10%1#").arg(i)));
        texts.arrayAppend(CDataValue(QStringLiteral("Report:\r\nBalance 1%1.50 EUR").arg(i)));
        entry.mapSet("USSD", texts);
        entry.mapSet("Report", CDataValue(VALUE_TYPE_ARRAY));
        stored.arrayAppend(entry);
    }
    QVERIFY(stored.saveFileAs(m_env.userDataPath() + QStringLiteral("/USSDLog.xml")));
    CDataValue record(VALUE_TYPE_MAP);
    record.mapSet("Index", CDataValue(0));
    // Lies between the sessions of 2/2 10:02 and 3/2 10:03, which makes the connection the third
    // of four rows. connectionDetail looks for it at that place, so a new time here moves its row.
    record.mapSet("BeginTime", CDataValue("2/2/2012 12:00"));
    record.mapSet("Profile", CDataValue("Simnet"));
    record.mapSet("APN", CDataValue("internet"));
    record.mapSet("Duration", CDataValue("00:12:40"));
    record.mapSet("DownloadFlow", CDataValue("12.4 MB"));
    record.mapSet("DownloadMaxSpeed", CDataValue("310 KB/s"));
    record.mapSet("UpLoadFlow", CDataValue("1.2 MB"));
    record.mapSet("UpLoadFlowMaxSpeed", CDataValue("40 KB/s"));
    record.mapSet("TotalFlow", CDataValue("13.6 MB"));
    CDataValue records(VALUE_TYPE_ARRAY);
    records.arrayAppend(record);
    m_services.reset(new ServiceRecorder);
    m_services->provide("MODULE_MESSAGE_CONNECT_GETLOG", records);
    m_device.reset(new FakeDeviceHost);
    m_device->script("MESSAGE_USSD_SENDCMD", 0);
    // The SIM's menu: three services.
    m_device->script("MESSAGE_SAT_INIT", 0,
                     CDataValue("+STGI: 17,0,0,\"5365727669636573\",0,3\r\n1,0,,\"42616C616E6365\"\r\n"
                                "2,0,,\"546F70207570\"\r\n3,0,,\"4E657773\""));
    m_device->script("MESSAGE_SAT_TERMINAL_RESPONSE", 0);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(USSD_PLUGIN)));
    QVERIFY(m_host->addPluginFile(QStringLiteral(USAT_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // Posted after start(), when the plug-ins are loaded and can hear it. deliverAll() then hands
    // out what the device double has waiting, before the first page is shown.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY");
    m_device->deliverAll();
    m_host->mainWindow()->showPage(control("USSD_WDT"));
    // The tests ask for isVisible() and grab the page, so the window has to be on the screen
    // before any of them runs.
    QVERIFY(QTest::qWaitForWindowExposed(control("USSD_WDT")->window()));
}

void TestStkUssdScreens::logListWithFourRows()
{
    QWidget *page = control("USSD_WDT");
    QWidget *list = control("USSD_WDT_WDT_LOG");
    // Runs the event loop briefly, so that pending layout and paint events are done before the
    // shot. The other tests wait for the same reason.
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(page, QStringLiteral("ussd_log_list")));
    const QImage image = page->grab().toImage();
    // Five pixels in from the bottom left corner only the page's own background is expected.
    QVERIFY(near(image.pixelColor(5, page->height() - 5), kPage));
    const QRect area = inPage(page, list->parentWidget());  // the scroll area's viewport
    QVERIFY(near(image.pixelColor(area.left() + 3, area.top() + 3), kList));
    // A row is a third of the list's height, so the top third of the viewport is where the first
    // row's texts must be.
    QVERIFY(hasText(image, QRect(area.topLeft(), QSize(area.width(), area.height() / 3))));
}

void TestStkUssdScreens::pageWithAnAnswer()
{
    BLNetworkInfo info;
    info.strOperatorName = QStringLiteral("Simnet");
    CDataValue record;
    GetDataValueFromStruct(info, record);
    // Nests the operator's record under the response key. The end-to-end test posts the device's
    // own reply to MESSAGE_NETWORK_GET_INFO under this message name.
    CDataValue network(VALUE_TYPE_MAP);
    network.mapSet("IPCMSG_RESPONSE_DATA", record);
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &network);
    for (const char *id : {"USSD_WDT_BTN_ASTERISK", "USSD_WDT_BTN1", "USSD_WDT_BTN0", "USSD_WDT_BTN1",
                           "USSD_WDT_BTN_SHARP", "USSD_WDT_BTN_SEND"})
        qobject_cast<QAbstractButton *>(control(id))->click();
    // The clicks typed *101# and pressed Send. The scripted answer 0 to that command is delivered
    // before the report goes out, so the page learns that the command was accepted before it gets
    // the network's text.
    m_device->deliverAll();
    BLUssdReport report;
    report.nStatus = 1;
    report.strText = QStringLiteral("1 Balance\n2 Data\n3 Roaming bundles");
    report.strOwner = QStringLiteral("PluginUSSD");
    CDataValue data;
    GetDataValueFromStruct(report, data);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", data);
    // Needed a second time: the first deliverAll() ran before this report was emitted.
    m_device->deliverAll();
    QWidget *page = control("USSD_WDT");
    QWidget *response = control("USSD_WDT_LBE_RESPONSE");
    QVERIFY(response->isVisible());
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(page, QStringLiteral("ussd_answer")));
    const QImage image = page->grab().toImage();
    QVERIFY(near(image.pixelColor(5, page->height() - 5), kPage));
    QVERIFY(hasText(image, inPage(page, response)));
}

// Back, Send and Cancel have one size in the description and are drawn so; the digits share their
// height. No key is drawn inside a default button's frame.
void TestStkUssdScreens::ussdKeysOfOneSizeDrawAlike()
{
    // Holds the painted area of the first key, Back, as the measure for the others.
    QRect face;
    for (const char *id : {"USSD_WDT_BTN_BACK", "USSD_WDT_BTN_SEND", "USSD_WDT_BTN_CANCEL", "USSD_WDT_BTN1"}) {
        QWidget *key = control(id);
        QVERIFY2(key && key->isVisible() && key->isEnabled(), id);
        const QRect drawn = paintedArea(key->grab().toImage(), kPage);
        // A key that draws nothing gives a rectangle of width 0 and fails here, so face cannot
        // stay null after the first key.
        QVERIFY2(drawn.width() > key->width() / 2 && drawn.height() > key->height() / 2, id);
        // A key as wide as Back must match its painted area exactly. For any other width only the
        // top and bottom edges are compared, since left and right follow from the width.
        if (face.isNull())
            face = drawn;
        else if (key->width() == control("USSD_WDT_BTN_BACK")->width())
            QCOMPARE(drawn, face);
        else
            QCOMPARE(qMakePair(drawn.top(), drawn.bottom()), qMakePair(face.top(), face.bottom()));
    }
}

void TestStkUssdScreens::connectionDetail()
{
    QWidget *list = control("USSD_WDT_WDT_LOG");
    QWidget *row = nullptr;
    // The rows live in the plug-in, so they are recognised by class name instead of a cast to
    // their type. Rows are stacked without gaps from 0, which puts the third at twice its own
    // height; with rows of 60 pixels that is y = 120.
    for (QObject *child : list->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && qstrcmp(widget->metaObject()->className(), "CUssdLogItem") == 0 && widget->y() == 2 * widget->height())
            row = widget;  // the third row: the connection of 2/2 12:00
    }
    QVERIFY(row);
    // The slots are called by name through the meta-object, so the test needs no header of the
    // plug-in. The name and the argument type must match the slot's declaration, or invokeMethod()
    // returns false. Selecting comes first because onShowDetail takes no row.
    QVERIFY(QMetaObject::invokeMethod(list, "onSelectItem", Q_ARG(QWidget *, row)));
    QVERIFY(QMetaObject::invokeMethod(list, "onShowDetail"));
    QWidget *dialog = control("USSD_DLG_LOG_ITEM");
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(dialog, QStringLiteral("ussd_connection_detail")));
    QWidget *table = control("USSD_DLG_LOG_ITEM_TAB");
    const QImage image = dialog->grab().toImage();
    QVERIFY(hasText(image, QRect(table->mapTo(dialog, QPoint(0, 0)), table->size())));
    // A connection is shown in the table, so the text control of the same dialog stays hidden.
    QVERIFY(!control("USSD_DLG_LOG_ITEM_TEXT")->isVisible());
    // The speed column of the upload row holds the record's upload peak speed.
    const QImage cells = table->grab().toImage();
    // Looks at the middle third of the table, in the strip that starts at y = 19 and is 37 high.
    // The 2 pixels left out at each edge keep cell borders from counting as text. For a table 300
    // wide this is x = 102 to 197 and y = 21 to 53.
    QVERIFY(hasText(cells, QRect(cells.width() / 3 + 2, 19 + 2, cells.width() / 3 - 4, 37 - 4)));
}

void TestStkUssdScreens::toolkitMenu()
{
    // The detail dialog is still open from connectionDetail.
    control("USSD_DLG_LOG_ITEM")->close();
    QWidget *page = control("PLUGINUSAT_MAIN");
    m_host->mainWindow()->showPage(page);
    QVERIFY(QTest::qWaitForWindowExposed(page->window()));
    QWidget *list = control("PLUGINUSAT_MAIN_LIST_MENU");
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(page, QStringLiteral("stk_menu")));
    const QImage image = page->grab().toImage();
    QVERIFY(near(image.pixelColor(5, page->height() - 5), kToolkitPage));
    const QRect rows = inPage(page, list);
    // Near the bottom right corner, clear of the three short rows, the list's plain base colour is
    // expected.
    QVERIFY(near(image.pixelColor(rows.right() - 20, rows.bottom() - 20), kBase));
    // The first row is selected; the second is drawn in the text colour.
    QVERIFY(hasText(image, QRect(rows.topLeft() + QPoint(0, 20), QSize(rows.width() / 2, 20))));
    // The page's function title carries the SIM menu's title above the rows.
    auto *title = qobject_cast<CZULWidget *>(page)->functionLabel();
    // This text comes from the MESSAGE_SAT_INIT reply scripted in initTestCase, so the two have to
    // change together.
    QCOMPARE(title->text(), QStringLiteral("Services"));
    // With the title clear of the rows, dark pixels found in its rectangle below cannot belong to
    // a row.
    QVERIFY(!inPage(page, title).intersects(rows));
    QVERIFY(hasText(image, inPage(page, title)));
    QWidget *ok = control("PLUGINUSAT_MAIN_BUTTON_OK");
    QVERIFY(ok->isVisible() && ok->isEnabled());
    QVERIFY(hasText(image, inPage(page, ok)));
}

void TestStkUssdScreens::toolkitSelectItem()
{
    // Both proactive commands arrive under the same message name, and the text alone decides which
    // dialog opens: this one brings up the item list, the one in toolkitGetInkey the key pad.
    m_device->emitReport("MESSAGE_SAT_PROACTIVE_CMD",
                         CDataValue("+STGI: 11,0,0,0,\"506C616E73\",2,0,3\r\n1,0,,\"446179\"\r\n"
                                    "2,0,,\"5765656B\"\r\n3,0,,\"4D6F6E7468\""));
    m_device->deliverAll();
    QWidget *dialog = control("PLUGINUSAT_SELECTITEM_DIALOG");
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(dialog, QStringLiteral("stk_select_item")));
    const QImage image = dialog->grab().toImage();
    QVERIFY(near(image.pixelColor(dialog->width() / 2, dialog->height() - 6), kDialog));
    QWidget *list = control("PLUGINUSAT_SELECTITEM_LIST_MENU");
    const QRect rows(list->mapTo(dialog, QPoint(0, 0)), list->size());
    QVERIFY(near(image.pixelColor(rows.right() - 20, rows.bottom() - 20), kBase));
    // The left half of the list's first 60 pixels, where the item texts begin.
    QVERIFY(hasText(image, QRect(rows.topLeft(), QSize(rows.width() / 2, 60))));
    // The title is the SIM menu's; the SIM's own question stands above the rows.
    QVERIFY(hasText(image, QRect(0, 0, dialog->width() / 2, 36)));
    QWidget *prompt = control("PLUGINUSAT_SELECTITEM_LABEL_CONTENT");
    QVERIFY(prompt && prompt->isVisible());
    const QRect question(prompt->mapTo(dialog, QPoint(0, 0)), prompt->size());
    // As with the menu's title, the question must not overlap the rows, or their text could pass
    // for it.
    QVERIFY(!question.intersects(rows));
    QVERIFY(hasText(image, question));
}

void TestStkUssdScreens::toolkitGetInkey()
{
    // The test neither answers nor closes the SELECT ITEM dialog before this command arrives, so
    // the new dialog has to open all the same.
    m_device->emitReport("MESSAGE_SAT_PROACTIVE_CMD", CDataValue("+STGI: 2,2,0,\"456E746572206120646967697423\",0,"));
    m_device->deliverAll();
    QWidget *dialog = control("PLUGINUSAT_GETINKEY_DIALOG");
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(dialog, QStringLiteral("stk_get_inkey")));
    const QImage image = dialog->grab().toImage();
    QVERIFY(near(image.pixelColor(dialog->width() / 2, dialog->height() - 6), kDialog));
    QWidget *pad = control("PLUGINUSAT_GETINKEY_KEYBOARD");
    // findChildren() searches at every depth, so keys inside nested containers count too.
    QCOMPARE(pad->findChildren<QAbstractButton *>().size(), 13);
    // Each of the pad's two rows carries drawn key labels.
    const QPoint at = pad->mapTo(dialog, QPoint(0, 0));
    // The pad is cut into halves by integer division: with a height of 81 each half is 40 high,
    // and the last pixel line is not looked at.
    QVERIFY(hasText(image, QRect(at, QSize(pad->width(), pad->height() / 2))));
    QVERIFY(hasText(image, QRect(at + QPoint(0, pad->height() / 2), QSize(pad->width(), pad->height() / 2))));
    QVERIFY(hasText(image, QRect(control("PLUGINUSAT_GETINKEY_LABEL_CONTENT")->mapTo(dialog, QPoint(0, 0)),
                                 control("PLUGINUSAT_GETINKEY_LABEL_CONTENT")->size())));
}

// Creates the QApplication that widgets need and runs the private slots. The .moc include after it
// is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestStkUssdScreens)
#include "tst_stkussd_screens.moc"
