// What the operator ships beside the plug-in: the terms document named by "Term" (relative to the
// resource folder or absolute, as this program is built), shown in the real web view with its
// links handed to the system, and translations whose formats carry stray "%" sequences.
#include "MainWindowDouble.h"
#include <NetworkState.h>
#include "PluginTestHost.h"

#include <CCreateObject.h>
#include <CLabel.h>
#include <CPersoManager.h>
#include <CWebView.h>
#include <CWidget.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/UssdRecords.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDesktopServices>
#include <QtTest/QtTest>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKitWidgets/QWebPage>

#include <memory>

namespace {

template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id), nullptr));
}

// Takes the URLs the system would open, so that no outside program starts.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class TestBalanceConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void termsViewLoadsTheDocumentAndDelegatesLinks();
    void formatsWithStrayPercentSequences();

private:
    ScopedCmEnvironment m_env{0.01};
    QTemporaryDir m_outside;  // a folder outside the resource folder, for the absolute "Term"
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    QString m_termsFile;
};

void TestBalanceConfig::initTestCase()
{
    QVERIFY(m_env.isValid() && m_outside.isValid());
    QVERIFY(QDir::setCurrent(m_env.resourcePath()));
    QString term;
    if (TERM_ABSOLUTE) {
        m_termsFile = m_outside.filePath(QStringLiteral("Terms.html"));
        term = m_termsFile;
    } else {
        m_termsFile = m_env.dataPath() + QStringLiteral("/Terms.html");
        term = QStringLiteral("Data/Terms.html");
    }
    QVERIFY(QFile::copy(QStringLiteral(SHIPPED_TERMS), m_termsFile));
    CDataValue config;
    CDataValue system;
    system.mapSet("Term", CDataValue(term));
    config.mapSet("SYSTEM MODULE", system);
    QVERIFY(m_env.writeOperatorConfig(config));

    // The shipped texts, with the two formats that take outside text given stray sequences.
    QFile shipped(QStringLiteral(SHIPPED_LANGUAGE));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray texts = shipped.readAll();
    for (const QByteArray key : {"IDS_SELFSERVICE_BILLING_CONTENT02_LABEL", "IDS_SELFSERVICE_INTERNETFURTHER_AVERAGEVALUE_LABEL"}) {
        const QByteArray open = "<string key=\"" + key + "\">";
        const int from = texts.indexOf(open);
        QVERIFY2(from >= 0, key.constData());
        const int to = texts.indexOf("</string>", from);
        texts.replace(from + open.size(), to - from - open.size(), "%n: %s");
    }
    const QString languageFile = m_outside.filePath(QStringLiteral("Language.xml"));
    QFile language(languageFile);
    QVERIFY(language.open(QIODevice::WriteOnly) && language.write(texts) == texts.size());
    language.close();

    m_device.reset(new FakeDeviceHost);
    m_device->script("MESSAGE_USSD_SENDCMD", IpcReplyCode::Success);
    PluginTestHost::Options options;
    options.languageFile = languageFile;
    m_host.reset(new PluginTestHost(options));
    QVERIFY(m_host->addPluginFile(QStringLiteral(BALANCE_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    postNetworkState();  // the modem has found the network
}

void TestBalanceConfig::termsViewLoadsTheDocumentAndDelegatesLinks()
{
    CWebView *view = control<CWebView>("PLUGINBALANCE_TERM_CONTENT_WEBVIEW");
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl::fromLocalFile(m_termsFile), 20000);
    QCOMPARE(view->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
    QTRY_VERIFY_WITH_TIMEOUT(view->page()->mainFrame()->toPlainText().contains(QStringLiteral("Terms and conditions")),
                             20000);

    UrlCatcher handler;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &handler, "open");
    view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('more').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(handler.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.com/terms"))}, 20000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(view->url(), QUrl::fromLocalFile(m_termsFile));
}

void TestBalanceConfig::formatsWithStrayPercentSequences()
{
    // The billing line: "%n" stays as it is and the one "%s" takes the billed unit.
    CWidget *billing = control<CWidget>("PLUGINBALANCE_BILLING_PAGE");
    billing->showOperation();
    m_device->deliverAll();
    BLUssdReport report{0, QStringLiteral("W'iffo, you are currently billed in Seconds"),
                        QStringLiteral("SelfService_Billing")};
    CDataValue value;
    GetDataValueFromStruct(report, value);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", value);
    m_device->deliverAll();
    QCOMPARE(control<CLabel>("PLUGINBALANCE_BILLING_CONTENT02_LABEL")->text(), QStringLiteral("%n: Seconds"));

    // The advisor's average, the same way.
    ServiceRecorder usage;
    QVERIFY(usage.provide("MODULE_MESSAGE_STATISTICS_MONTH_AVERAGE", CDataValue("1.50 GB")));
    CDataValue select;
    select.mapSet("Page", CDataValue(4));
    select.mapSet("TitleID", CDataValue("IDS_SELFSERVICE_INTERNETFURTHER_STATIC_WIZARD_TITLE"));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_BALANCEPLUGIN_SELECTINTERNETPAGE",
                                                                 &select);
    QCOMPARE(control<CLabel>("PLUGINBALANCE_INTERNETFURTHER_AVERAGEVALUE_LABEL")->text(), QStringLiteral("%n: 1.50 GB"));
}

QTEST_MAIN(TestBalanceConfig)
#include "tst_balance_config.moc"
