// Screenshots of the profile page with the shipped skin on a real X server: the PPP layout, and the
// ECM layout with the modem's PDP type checked.
#include "ProfilePageWorld.h"

#include <CCoreBase.h>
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
    QImage shoot(ProfilePageWorld &w, const QString &name);
};

// The shipped English texts, as the main window loads them, given to every control.
static void loadShippedTexts(ProfilePageWorld &w)
{
    QVERIFY(CCoreBase::loadLanguageFile(QStringLiteral(SHIPPED_LANGUAGE), true));
    QVERIFY(CCoreBase::selectLanguage(QStringLiteral("en")));
    for (QWidget *control : w.controls) {
        if (auto *skinned = dynamic_cast<CCoreBase *>(control))
            skinned->refreshLanguage();
    }
}

QImage TestProfileScreens::shoot(ProfilePageWorld &w, const QString &name)
{
    // The skin's pictures are named relative to the resource folder.
    QDir::setCurrent(w.env.resourcePath());
    w.page->show();
    if (!QTest::qWaitForWindowExposed(w.page.get()))
        return QImage();
    QTest::qWait(50);
    if (!PluginTestHost::saveScreenshot(w.page.get(), name))
        return QImage();
    return w.page->grab().toImage();
}

void TestProfileScreens::layouts()
{
    QImage ppp;
    {
        ProfilePageWorld w(kOperators, kUsers, "Simnet", "PPP");
        loadShippedTexts(w);
        ppp = shoot(w, QStringLiteral("profile-ppp"));
    }
    QVERIFY(!ppp.isNull());
    QVERIFY(drawn(ppp));

    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    loadShippedTexts(w);
    BLGetPDPContext context;
    context.strPdpId = QStringLiteral("1");
    context.strPdpType = QStringLiteral("IPV4V6");
    CDataValue answer;
    GetDataValueFromStruct(context, answer);
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, answer);
    const CDataValue imsi("001010123456789");
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    QTRY_VERIFY(w.control<QAbstractButton>("IPV_SET_IPV4_AND_IPV6_RADIO")->isChecked());
    const QImage ecm = shoot(w, QStringLiteral("profile-ecm"));
    QVERIFY(!ecm.isNull());
    QVERIFY(drawn(ecm));
    QVERIFY(QFile::exists(PluginTestHost::screenshotPath(QStringLiteral("profile-ppp"))));
    QVERIFY(QFile::exists(PluginTestHost::screenshotPath(QStringLiteral("profile-ecm"))));
    // The PDP group box is drawn in the ECM layout only.
    QWidget *group = w.control<QWidget>("IP_SET_GROUP");
    const QRect box(group->mapTo(w.page.get(), QPoint(0, 0)), group->size());
    QVERIFY(ppp.copy(box) != ecm.copy(box));
}

QTEST_MAIN(TestProfileScreens)
#include "tst_profile_screens.moc"
