// Screenshots of the profile page with the shipped skin on a real X server: the PPP layout, the ECM
// layout with the modem's PDP type checked, and the advanced dialog while a profile is edited.
#include "ProfilePageWorld.h"

#include <CCoreBase.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULFunctionLabel.h>
#include <PluginTestHost.h>
#include <RecordConverter.h>
#include <records/ConnectionRecords.h>

#include <QtCore/QDir>

namespace {

// More than a handful of colours: something was drawn.
bool drawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 8)
                return true;
        }
    }
    return false;
}

const QList<FixtureProfile> kOperators = {{"Simnet", "internet"}, {"Simnet MMS", "mms.simnet"}};
const QList<FixtureProfile> kUsers = {{"Home", "home.apn"}};

} // namespace

class TestProfileScreens : public QObject
{
    Q_OBJECT

private slots:
    void layouts();

private:
    QImage shoot(ProfilePageWorld &w, QWidget *window, const QString &name);
};

// The shipped English texts, loaded before the page is built, as the main window loads them.
static void loadShippedTexts()
{
    QVERIFY(CCoreBase::loadLanguageFile(QStringLiteral(SHIPPED_LANGUAGE), true));
    QVERIFY(CCoreBase::selectLanguage(QStringLiteral("en")));
}

QImage TestProfileScreens::shoot(ProfilePageWorld &w, QWidget *window, const QString &name)
{
    // The skin's pictures are named relative to the resource folder.
    QDir::setCurrent(w.env.resourcePath());
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return QImage();
    QTest::qWait(50);
    if (!PluginTestHost::saveScreenshot(window, name))
        return QImage();
    return window->grab().toImage();
}

void TestProfileScreens::layouts()
{
    QImage ppp;
    {
        loadShippedTexts();
        ProfilePageWorld w(kOperators, kUsers, "Simnet", "PPP");
        ppp = shoot(w, w.page.get(), QStringLiteral("profile-ppp"));
        QCOMPARE(w.page->functionLabel()->text(), QStringLiteral("Connection profiles"));
    }
    QVERIFY(!ppp.isNull());
    QVERIFY(drawn(ppp));

    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    BLGetPDPContext context;
    context.strPdpId = QStringLiteral("1");
    context.strPdpType = QStringLiteral("IPV4V6");
    CDataValue answer;
    GetDataValueFromStruct(context, answer);
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, answer);
    const CDataValue imsi("001010123456789");
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    QTRY_VERIFY(w.control<QAbstractButton>("IPV_SET_IPV4_AND_IPV6_RADIO")->isChecked());
    const QImage ecm = shoot(w, w.page.get(), QStringLiteral("profile-ecm"));
    QVERIFY(!ecm.isNull());
    QVERIFY(drawn(ecm));
    QVERIFY(QFile::exists(PluginTestHost::screenshotPath(QStringLiteral("profile-ppp"))));
    QVERIFY(QFile::exists(PluginTestHost::screenshotPath(QStringLiteral("profile-ecm"))));
    // The PDP group box is drawn in the ECM layout only.
    QWidget *group = w.control<QWidget>("IP_SET_GROUP");
    const QRect box(group->mapTo(w.page.get(), QPoint(0, 0)), group->size());
    QVERIFY(ppp.copy(box) != ecm.copy(box));

    // The advanced dialog while the user profile is edited, with static name servers.
    w.clickRow(2);
    w.click("EDIT_BTN");
    w.click("ADVANCED_BTN");
    CProfileAdvanced *dialog = w.page->advancedDialog();
    QVERIFY(dialog->isVisible());
    w.control<QAbstractButton>("MACADVANCED_DNS_STATIC_RADIO")->click();
    w.edit("MACADVANCED_DNS_PRI_LINEEDIT")->setText("192.168.1.1");
    QCOMPARE(dialog->titleLabel1()->text(), QStringLiteral("Advanced"));
    const QImage advanced = shoot(w, dialog, QStringLiteral("profile-advanced"));
    QVERIFY(!advanced.isNull());
    QVERIFY(drawn(advanced));
    QVERIFY(QFile::exists(PluginTestHost::screenshotPath(QStringLiteral("profile-advanced"))));
    // The typed name server is drawn in its field, which stands out from the empty part left of OK.
    QWidget *field = w.edit("MACADVANCED_DNS_PRI_LINEEDIT");
    const QPoint at = field->mapTo(dialog, QPoint(2, 2));
    const QImage inField = advanced.copy(QRect(at, QSize(100, 16)));
    QVERIFY(drawn(inField));
    QVERIFY(inField != advanced.copy(QRect(QPoint(20, 335), QSize(100, 16))));
    dialog->onButtonCancel();
}

QTEST_MAIN(TestProfileScreens)
#include "tst_profile_screens.moc"
