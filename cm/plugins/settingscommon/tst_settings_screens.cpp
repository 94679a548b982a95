// Screenshots of the settings pages in the real main window with the shipped skin and texts, each
// checked at a few pixels (the page background of the description, a drawn button, text in a label or
// table cell), so that a blank or unskinned page fails.
#include "PluginTestHost.h"

#include <CCreateObject.h>
#include <CPluginBase.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <records/NetworkRecords.h>
#include <records/PinRecords.h>
#include <records/SmsRecords.h>
#include <records/SystemRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QTableWidget>

#include <memory>

namespace {

// Compared through near(), so red may run from 236 to 252. Plain white does not pass: its red of
// 255 is 11 away.
const QColor kPageBackground(0xF4, 0xF6, 0xFA);   // "BackgroundColor" of the four descriptions

// Packs a record into the CDataValue form that the scripted answers and the reports of the fake
// device take.
template<class R>
CDataValue value(const R &record)
{
    CDataValue out;
    GetDataValueFromStruct(record, out);
    return out;
}

// Gives null for an unknown identifier. Callers that use the result unchecked rely on the control
// being registered by then.
QWidget *control(const char *id)
{
    return globalControlList()->value(QString::fromLatin1(id));
}

// Each channel may differ by up to 8, and one channel beyond that is enough to fail.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

// Some pixel of the widget's rectangle in the shot is dark: text is drawn there.
bool hasText(const QImage &image, QWidget *shot, QWidget *widget)
{
    // mapTo needs shot to be an ancestor of the widget, or the widget itself. The result is used
    // directly as pixel positions, so the image must be a grab of shot with one pixel per widget
    // unit.
    const QRect rect(widget->mapTo(shot, QPoint(0, 0)), widget->size());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // The bounds test comes first because a pixel outside the image has no valid colour.
            // Lightness runs from 0 to 255; the page background has (250 + 244) / 2 = 247, so it
            // does not count as text.
            if (image.rect().contains(x, y) && image.pixelColor(x, y).lightness() < 110)
                return true;
        }
    }
    return false;
}

} // namespace

// The slots run in the order of their declaration and share one host and one device.
// pinDialogLayouts takes the SIM from the code prompts to ready, and the page tests after it work
// on the state it leaves, so the order must stay.
class TestSettingsScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pinDialogLayouts();
    void pages_data();
    void pages();
    void searchingDialogAndList();

private:
    QImage shoot(QWidget *widget, const QString &name);
    void settle();
    void select(const char *button);

    // Members are destroyed in reverse order: the host first, then the device it talks to, and the
    // environment last. Keep new members in line with that.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    // The PIN state the device reports at the moment. Tests change it to move the SIM on.
    BLPinCheckState m_sim{2, 3, 10};
};

// Runs once before the other slots. The answers are scripted before the host starts, so that
// requests made during start-up already find them.
void TestSettingsScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_device.reset(new FakeDeviceHost);
    // This answer is computed on each request from the current m_sim, while the others below are
    // fixed values. A test can thus change the state without scripting the message again.
    m_device->script("MESSAGE_PIN_CHECK_STATE", [this](const FakeDeviceHost::Request &, CDataValue &out) {
        out = value(m_sim);
        return 0;
    });
    m_device->script("MESSAGE_PIN_GET_STATE", 0, CDataValue(QStringLiteral("TRUE")));
    m_device->script("MESSAGE_NETWORK_INIT", 0);
    BLNetworkInfo info;
    info.nOperatorFormat = 2;
    info.strOperatorName = QStringLiteral("00101");
    info.nAltNameFlag = 2;
    info.strAltName = QStringLiteral("Simnet");
    info.nSignalLevel = 4;
    info.nServiceType = 5;
    m_device->script("MESSAGE_NETWORK_GET_INFO", 0, value(info));
    m_device->script("NETWORK_GET_MODE", 0, CDataValue(0));
    m_device->script("NETWORK_SET_MODE", 0);
    BLNetworkListCnf list;
    // Each tuple holds status, long name, numeric name and access technology, in the order the
    // std::get calls below read them.
    for (const auto &e : {std::make_tuple(2, "Simnet One", "00101", 7), std::make_tuple(1, "Simnet Two", "00102", 2),
                          std::make_tuple(3, "Far Away", "26201", 0)}) {
        BLNetworkListItem item;
        item.nStatus = std::get<0>(e);
        item.strLongName = QString::fromLatin1(std::get<1>(e));
        item.strNumericName = QString::fromLatin1(std::get<2>(e));
        item.nAccessTech = std::get<3>(e);
        list.lstItems.append(item);
    }
    // Stands until searchingDialogAndList silences the message. Its three entries differ in number
    // from the two reported there.
    m_device->script("MESSAGE_NETWORK_GET_LIST", 0, value(list));
    m_device->script("MESSAGE_SMS_GET_SC", 0, value(BLSmsAddress{QStringLiteral("+15550100001")}));
    m_device->script("MESSAGE_SYSTEM_GET_CUREF", 0, CDataValue(QStringLiteral("SD100-2AALEU1")));
    BLEquipmentInfo equipment;
    equipment.strFirmwareVersion = QStringLiteral("1.2.3");
    equipment.strImei = QStringLiteral("350000000000017");
    m_device->script("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", 0, value(equipment));

    PluginTestHost::Options options;
    options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
    m_host.reset(new PluginTestHost(options));
    for (const char *path : {NETWORK_PLUGIN, PIN_PLUGIN, SMSSETTINGS_PLUGIN, UPDATE_PLUGIN})
        QVERIFY(m_host->addPluginFile(QString::fromLatin1(path)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_host->mainDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host->mainDialog()));
    // The name "x" serves only to learn the folder of the screenshots. It is created here because
    // QPixmap::save does not create missing folders.
    QVERIFY(QDir().mkpath(QFileInfo(PluginTestHost::screenshotPath(QStringLiteral("x"))).path()));
}

// Waits up to 10 seconds for the device's queue to run empty, then lets the event loop run 150 ms
// more so that the widgets can react. On a timeout the failure is recorded but only this function
// returns; the calling test goes on.
void TestSettingsScreens::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QTest::qWait(150);
}

// Opens a page through the main plug-in's message instead of a click, with the button's identifier
// in the map, then runs the event loop so that the page can be laid out and shown.
void TestSettingsScreens::select(const char *button)
{
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("Index", CDataValue(3));
    data.mapSet("ButtonName", CDataValue(QString::fromLatin1(button)));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &data);
    QTest::qWait(200);
}

// Returns a null image both when the grab fails and when the file cannot be written, so the
// callers' isNull check covers the two. The wait before the grab lets pending layout and paint
// events through.
QImage TestSettingsScreens::shoot(QWidget *widget, const QString &name)
{
    QTest::qWait(150);
    const QPixmap shot = PluginTestHost::grabWidget(widget);
    if (shot.isNull() || !shot.save(PluginTestHost::screenshotPath(name), "PNG"))
        return QImage();
    return shot.toImage();
}

void TestSettingsScreens::pinDialogLayouts()
{
    // m_sim still has its initial value {2, 3, 10} here, and this state gives the layout with one
    // code.
    m_device->emitReport("MESSAGE_DEVICE_INIT");
    settle();
    QWidget *dialog = control("PIN_DLG");
    QVERIFY(dialog && dialog->isVisible());
    QImage image = shoot(dialog, QStringLiteral("pin-dialog-one-code"));
    QVERIFY(!image.isNull());
    QVERIFY(hasText(image, dialog, control("PIN_DLG_LBE_MAIN")));
    QVERIFY(hasText(image, dialog, control("PIN_DLG_BTN_OK")));
    // The point lies 8 pixels left of the edit and 30 below its top, so it falls on the dialog
    // beside the edit and shows the dialog's own background.
    QVERIFY(near(image.pixelColor(control("PIN_DLG_EDT_MAIN")->mapTo(dialog, QPoint(-8, 30))), kPageBackground));

    // Set before the report is sent, so that a request made in response to it gets the same state
    // as the report carries.
    m_sim = BLPinCheckState{3, 0, 10};
    m_device->emitReport("MESSAGE_PIN_CHECK_STATE", value(m_sim));
    settle();
    // The same dialog object changes its name with the layout, so the pointer fetched above is
    // still used for the second shot.
    QCOMPARE(dialog->objectName(), QStringLiteral("PIN_DLG2"));
    image = shoot(dialog, QStringLiteral("pin-dialog-two-codes"));
    QVERIFY(!image.isNull());
    QVERIFY(hasText(image, dialog, control("PIN_DLG_LBE_NEW")));
    QVERIFY(hasText(image, dialog, control("PIN_DLG_LBE_CONFIRM")));
    // The edits are drawn white on the page colour.
    QWidget *edit = control("PIN_DLG_EDT_CONFIRM");
    QCOMPARE(image.pixelColor(edit->mapTo(dialog, QPoint(edit->width() / 2, edit->height() / 2))).lightness() > 240,
             true);

    // The SIM is ready: the dialog closes and the pages start.
    m_sim = BLPinCheckState{1, 3, 10};
    m_device->emitReport("MESSAGE_PIN_CHECK_STATE", value(m_sim));
    settle();
    // The pointer is read after closing, so the dialog must only be hidden at this point and not
    // deleted.
    QVERIFY(!dialog->isVisible());
    const CDataValue imsi(QStringLiteral("001019876543210"));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    settle();
}

// One row per page: the button that opens it, the page that must then be visible, a button whose
// frame is probed and a control that must show text. The column names and types must match the
// QFETCH lines in pages().
void TestSettingsScreens::pages_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("drawnButton");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("network") << QByteArray("NETWORK_BTN_PAGE") << QByteArray("NETWORK_WDT_MAIN")
                             << QByteArray("NETWORK_BTN_REF") << QByteArray("NETWORK_LBE_TYPE");
    QTest::newRow("pin") << QByteArray("PIN_BTN_PAGE") << QByteArray("PIN_WDT") << QByteArray("PIN_WDT_BTN_MDY")
                         << QByteArray("PIN_WDT_RBT_ACT");
    QTest::newRow("sms-settings") << QByteArray("SETTING_SMS_GROUP_CHILD_BUTTON") << QByteArray("SMS_SETTING_MAIN_WIDGET")
                                  << QByteArray("SMS_SETTING_BUTTON_TEST")
                                  << QByteArray("SMS_SETTING_CHECKBOX_SHOW_NEW_MESSAGES");
    QTest::newRow("update") << QByteArray("PLUGINUPDATE_UPDATES_MENU_BTN") << QByteArray("PLUGINUPDATE_UPDATES_WIDGET")
                            << QByteArray("PLUGINUPDATE_UPDATES_WIDGET_UPDATENOW_BTN")
                            << QByteArray("PLUGINUPDATE_UPDATES_WIDGET_ENABLEAUTO_RADIO");
}

void TestSettingsScreens::pages()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, drawnButton);
    QFETCH(QByteArray, label);
    // The update button is outside the settings group, so it is clicked directly; the other three
    // pages are opened by message.
    if (button == "PLUGINUPDATE_UPDATES_MENU_BTN") {
        qobject_cast<QAbstractButton *>(control(button.constData()))->click();
        QTest::qWait(200);
    } else {
        select(button.constData());
    }
    QWidget *window = m_host->mainDialog();
    QWidget *pageWidget = control(page.constData());
    QVERIFY(pageWidget && pageWidget->isVisible());
    // The row's tag doubles as the name of the screenshot, so tags must stay unique and usable as
    // file names.
    const QImage image = shoot(window, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(!image.isNull());
    QVERIFY(near(image.pixelColor(pageWidget->mapTo(window, QPoint(6, 200))), kPageBackground));
    // The button's frame is drawn where the page would show its background.
    QWidget *drawn = control(drawnButton.constData());
    // Takes the darkest of the first three pixels at half height, so the frame may begin at x 0, 1
    // or 2. The start value 255 is the highest lightness; bare background at 247 would miss the
    // limit of 215.
    int frame = 255;
    for (int x = 0; x < 3; ++x)
        frame = qMin(frame, image.pixelColor(drawn->mapTo(window, QPoint(x, drawn->height() / 2))).lightness());
    QVERIFY2(frame < 215, qPrintable(QString::number(frame)));
    QVERIFY(hasText(image, window, control(label.constData())));
}

void TestSettingsScreens::searchingDialogAndList()
{
    select("NETWORK_BTN_PAGE");
    // Replaces the list scripted in initTestCase, so the search started by the click stays
    // unanswered and the waiting dialog remains open for its shot.
    m_device->scriptSilent("MESSAGE_NETWORK_GET_LIST");
    qobject_cast<QAbstractButton *>(control("NETWORK_RBT_MANUAL"))->click();
    QWidget *wait = control("NETWORK_DLG_WAIT");
    // There is no wait before this check: the dialog must be visible as soon as click() returns.
    QVERIFY(wait->isVisible());
    QImage image = shoot(wait, QStringLiteral("network-searching"));
    QVERIFY(!image.isNull());
    QVERIFY(hasText(image, wait, control("NETWORK_DLG_WAIT_LBE")));

    BLNetworkListCnf list;
    BLNetworkListItem item;
    item.nStatus = 2;
    item.strLongName = QStringLiteral("Simnet One");
    item.strNumericName = QStringLiteral("00101");
    item.nAccessTech = 7;
    // The list takes a copy, so the same item can be filled again for the second network.
    list.lstItems = {item};
    item.nStatus = 1;
    item.strLongName = QStringLiteral("Simnet Two");
    item.strNumericName = QStringLiteral("00102");
    item.nAccessTech = 2;
    list.lstItems.append(item);
    // Delivers the result the silent request left open, which must close the waiting dialog and
    // fill the table.
    m_device->emitReport("MESSAGE_NETWORK_GET_LIST", value(list));
    settle();
    QVERIFY(!wait->isVisible());
    auto *table = qobject_cast<QTableWidget *>(control("NETWORK_TAB_NETWORK"));
    // Two rows show that the table holds this report and not the three networks scripted at the
    // start.
    QCOMPARE(table->rowCount(), 2);
    QWidget *window = m_host->mainDialog();
    image = shoot(window, QStringLiteral("network-list"));
    QVERIFY(!image.isNull());
    // A cell is no widget, so hasText() cannot be used. The rectangle is in viewport coordinates,
    // which leave out the headers, so the mapping below starts from the viewport and not from the
    // table.
    const QRect cell = table->visualItemRect(table->item(0, 0));
    QWidget *viewport = table->viewport();
    bool text = false;
    // Both loops end at the first dark pixel, with the same limit of 110 as hasText().
    for (int y = cell.top(); y <= cell.bottom() && !text; ++y) {
        for (int x = cell.left(); x <= cell.right() && !text; ++x)
            text = image.pixelColor(viewport->mapTo(window, QPoint(x, y))).lightness() < 110;
    }
    QVERIFY(text);
}

QTEST_MAIN(TestSettingsScreens)
#include "tst_settings_screens.moc"
