/*
 * Checks a page with a title, a function label and a help button, and the web view that shows the
 * help. A click on the button turns the title parts into a key, looks up a layer number in the
 * configured links, writes a copy of the help document with the layers on that path opened and
 * loads it into the view registered in the global control list. A message that selects the help
 * panel goes out as well, even when nothing is loaded. Help tests call configure() before the
 * click, since it writes the links and installs the recorder for that message.
 */
#include "TestTree.h"

#include <CCreateObject.h>
#include <CWebView.h>
#include <CZULFunctionLabel.h>
#include <CZULHelpButton.h>
#include <CZULTitleLabel.h>
#include <CZULWidget.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <QtTest/QtTest>
#include <QtWebKitWidgets/QWebFrame>

#include <memory>

namespace {
// Serves both as the view's object name and as its key in the global control list. The page is
// never handed the view directly, so the key has to match the one the help button looks up.
const char kViewId[] = "PLUGINMAIN_OVERVIEWPAGE_WEBVIEW";

// Layers 2 > 21 > 213 > 2131 and a sibling 3, all closed, each with the marker before it.
QByteArray helpDocument()
{
    // Each layer's div is left open until the loop below closes all four, so the layers are
    // nested, and the marker of layer 21 lies inside layer 2. A layer can therefore be seen only
    // when the ones around it are open too.
    QByteArray html = "<html><body>";
    const char *ids[] = {"2", "21", "213", "2131"};
    for (const char *id : ids)
        html += QByteArray("<span id=\"spLayer") + id + "\">+</span><a name=\"a" + id + "\"></a>"
              + "<div id=\"Layer" + id + "\" style=\"display:none;\">text " + id;
    for (int i = 0; i < 4; ++i)
        html += "</div>";
    html += "<span id=\"spLayer3\">+</span><div id=\"Layer3\" style=\"display:none;\">three</div>";
    html += "</body></html>";
    return html;
}

// Creates missing parent folders first, as QFile does not, and counts a partial write as a
// failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
}

class TestPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void childrenAndGeometry();
    void helpKeepsToTheRightEdge_data();
    void helpKeepsToTheRightEdge();
    void titleComposition_data();
    void titleComposition();
    void webViewSkin();

    void helpOpensExactlyThePathLayers();
    void helpFallsBackToFirstPart();
    void helpWithHashAndBlankInPaths();
    void helpWithoutMatchOrDocument_data();
    void helpWithoutMatchOrDocument();
    void unreadableDocumentLoadsEmptyText();

private:
    void configure(bool withSection = true);
    // An opened layer has no display value, which arrives here as an empty string and compares
    // equal to QString().
    QString js(const QString &script) { return m_view->page()->mainFrame()->evaluateJavaScript(script).toString(); }
    bool clickAndWaitForLoad(CZULWidget &page);

    std::unique_ptr<ScopedCmEnvironment> m_env;
    std::unique_ptr<ServiceRecorder> m_services;
    std::unique_ptr<CWebView> m_view;
};

void TestPage::init()
{
    m_env.reset(new ScopedCmEnvironment);
    QVERIFY(m_env->isValid());
    m_view.reset(new CWebView(QString::fromLatin1(kViewId), nullptr));
    m_view->resize(400, 300);
    // The list holds a plain pointer while m_view keeps ownership, so the entry has to be removed
    // before the view is destroyed.
    globalControlList()->insert(QString::fromLatin1(kViewId), m_view.get());
}

void TestPage::cleanup()
{
    // Runs in the reverse order of setting up: the entry goes before the view it points to, and
    // the environment goes last because the others were made inside it.
    globalControlList()->remove(QString::fromLatin1(kViewId));
    m_view.reset();
    m_services.reset();
    m_env.reset();
}

void TestPage::configure(bool withSection)
{
    // Keys are title parts in lower case without blanks, joined by dots; values are layer numbers.
    // "Set Up", "Settings", "Network" gives setup.settings.network and so layer 213.
    CDataValue links = makeMap({{"setup.settings.network", CDataValue("213")}, {"setup", CDataValue("2")},
                                {"phonebook", CDataValue("3")}});
    CDataValue root = makeMap({{"ProjectInfo", makeMap({})}});
    if (withSection)
        root.mapSet("SYSTEM MODULE", makeMap({{"HelpLinks", links}}));
    QVERIFY(m_env->writeOperatorConfig(root));
    // Writing the configuration resets the process-wide objects, the message centre among them.
    m_services.reset(new ServiceRecorder);
    QVERIFY(m_services->provide("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET"));
}

bool TestPage::clickAndWaitForLoad(CZULWidget &page)
{
    // The spy has to exist before the click, because the load may finish while click() is still
    // running. wait() reacts only to a new signal, so such an early one is found by the count. The
    // result says that loading ended, not that it succeeded.
    QSignalSpy loaded(m_view.get(), &QWebView::loadFinished);
    page.helpButton()->click();
    return loaded.wait(10000) || loaded.count() > 0;
}

void TestPage::childrenAndGeometry()
{
    CZULWidget page(QStringLiteral("PAGE"), nullptr, nullptr);
    page.resize(600, 420);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // On a page 600 wide the title covers x 20 to 551 and the help button 562 to 579, which leaves
    // 10 pixels between them and 20 at the right edge.
    QCOMPARE(page.titleLabel()->geometry(), QRect(20, 20, 532, 25));
    QCOMPARE(page.helpButton()->geometry(), QRect(562, 11, 18, 18));
    QCOMPARE(page.functionLabel()->geometry(), QRect(20, 51, 350, 30));
    QCOMPARE(page.titleLabel()->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(page.titleLabel()->text().isEmpty());
    QCOMPARE(QByteArray(page.titleLabel()->metaObject()->className()), QByteArray("CZULTitleLabel"));
    page.setFunctionTitleID(QStringLiteral("IDS_FUNCTION"));
    QCOMPARE(page.functionLabel()->textID(), QStringLiteral("IDS_FUNCTION"));
    // The label keeps the text ID and shows the localized string for it.
    QCOMPARE(page.functionLabel()->text(), localizedString(QStringLiteral("IDS_FUNCTION")));
}

void TestPage::helpKeepsToTheRightEdge_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("the old 560 px panel") << 560;
    QTest::newRow("the 600 px panel") << 600;
    QTest::newRow("a wider panel") << 780;
}

// The help button sits at the page's right edge with the margin the title keeps on the left, on
// whatever width the skin gives the page and after a later resize too; the title stops short of it.
void TestPage::helpKeepsToTheRightEdge()
{
    QFETCH(int, width);
    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    page.resize(width, 420);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The first pass checks the width given before the page was shown, the second a page that
    // grows by 40 while visible.
    for (const int shown : {width, width + 40}) {
        if (shown != width) {
            page.resize(shown, 420);
            QCoreApplication::processEvents();
        }
        const QRect help = page.helpButton()->geometry();
        // QRect::right() is the last pixel inside, hence the extra 1: for a width of 600, 600 - 1
        // - 579 = 20, the title's x.
        QCOMPARE(shown - 1 - help.right(), page.titleLabel()->x());
        QVERIFY(page.titleLabel()->geometry().right() < help.left());
        QVERIFY(help.top() >= 0 && help.bottom() < page.titleLabel()->geometry().bottom());
    }
}

void TestPage::titleComposition_data()
{
    // Calls in order: "g" general (three ids), "s<index>" specified.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("title");
    QTest::newRow("three parts") << QStringList{"g:A:B:C"} << "A | B | C";
    // A second general call does not replace a third part that is already set; as the last row
    // shows, a specified call with index 2 does.
    QTest::newRow("third kept once set") << QStringList{"g:A:B:C", "g:A:B:D"} << "A | B | C";
    QTest::newRow("no third part") << QStringList{"g:A:B:"} << "A | B";
    // The first separator is there even between two empty parts, while the second appears only
    // with a third part.
    QTest::newRow("empty parts keep separator") << QStringList{"g:::"} << " | ";
    // An index outside 0 to 2 is not ignored but acts on the first part, both above the range and
    // below it.
    QTest::newRow("index 7 sets first") << QStringList{"g:A:B:", "s7:X"} << "X | B";
    QTest::newRow("index -1 sets first") << QStringList{"g:A:B:", "s-1:X"} << "X | B";
    QTest::newRow("index 2 sets third") << QStringList{"g:A:B:C", "s2:Z"} << "A | B | Z";
}

void TestPage::titleComposition()
{
    QFETCH(QStringList, calls);
    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    for (const QString &call : calls) {
        // Empty fields are kept by split(), so "g:A:B:" still gives four parts and parts[3]
        // exists. For "s-1:X" the text after the s is "-1", a negative index.
        const QStringList parts = call.split(QLatin1Char(':'));
        if (parts[0] == "g")
            page.setGeneralTitleID(parts[1], parts[2], parts[3]);
        else
            page.setSpecifiedTitleID(parts[0].mid(1).toInt(), parts[1]);
    }
    QTEST(page.titleLabel()->text(), "title");
}

void TestPage::webViewSkin()
{
    // Y is left out on purpose: a missing coordinate has to come out as 0.
    CDataValue tree = describe("VIEW", "CWebView", makeMap({{"X", 10}, {"Width", 300}, {"Show", false}}));
    CWebView view(QStringLiteral("VIEW"), &tree);
    QCOMPARE(view.objectName(), QStringLiteral("VIEW"));
    QCOMPARE(view.x(), 10);
    QCOMPARE(view.width(), 300);
    QCOMPARE(view.y(), 0);
    QVERIFY(view.isHidden());

    view.setGeometry(5, 6, 70, 80);
    CWebView bare(QStringLiteral("BARE"), nullptr);
    bare.setGeometry(5, 6, 70, 80);
    // Without a description there is nothing to apply: loadSkin() reports false and the geometry
    // set by hand must not be reset to zeros.
    QVERIFY(!bare.loadSkin());
    QCOMPARE(bare.geometry(), QRect(5, 6, 70, 80));
}

void TestPage::helpOpensExactlyThePathLayers()
{
    configure();
    QVERIFY(writeFile(m_env->dataPath() + "/Help/index.html", helpDocument()));
    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    page.setGeneralTitleID("Set Up", "Settings", "Network");
    QVERIFY(clickAndWaitForLoad(page));

    // Link 213 opens each layer whose number is a prefix of it: 2, 21 and 213. Layer 2131 lies
    // deeper and 3 is a sibling, so both stay closed, and the markers have to agree with the
    // layers.
    for (const char *open : {"2", "21", "213"}) {
        QCOMPARE(js(QStringLiteral("document.getElementById('Layer%1').style.display").arg(open)), QString());
        QCOMPARE(js(QStringLiteral("document.getElementById('spLayer%1').textContent").arg(open)), QStringLiteral("-"));
    }
    for (const char *closed : {"2131", "3"}) {
        QCOMPARE(js(QStringLiteral("document.getElementById('Layer%1').style.display").arg(closed)),
                 QStringLiteral("none"));
        QCOMPARE(js(QStringLiteral("document.getElementById('spLayer%1').textContent").arg(closed)), QStringLiteral("+"));
    }

    const QUrl url = m_view->url();
    // The fragment is the link key without its dots.
    QCOMPARE(url.fragment(), QStringLiteral("setupsettingsnetwork"));
    // The edited copy belongs in the user's data folder; the shared data folder must receive no
    // file.
    const QString copy = m_env->userDataPath() + "/Help/tmp.html";
    QCOMPARE(url.toLocalFile(), copy);
    QVERIFY(QFile::exists(copy));
    QVERIFY(!QFile::exists(m_env->dataPath() + "/Help/tmp.html"));
    // The shipped document itself is untouched.
    QFile original(m_env->dataPath() + "/Help/index.html");
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), helpDocument());

    const auto calls = m_services->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET");
    // Has to hold before calls[0] is read below.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].data.mapGet("Index").asInt(), 4);
    QVERIFY(calls[0].data.mapGet("Index").isInt());
    QCOMPARE(calls[0].data.mapGet("ButtonName").asQString(), QStringLiteral("PLUGINMAIN_OVERVIEWBUTTON"));

    // The same address again is loaded anew.
    QSignalSpy started(m_view.get(), &QWebView::loadStarted);
    QVERIFY(clickAndWaitForLoad(page));
    // The address is the same as before, so a view that treated it as already open would start no
    // load, and a changed copy would not show.
    QVERIFY(started.count() >= 1);
    QCOMPARE(m_services->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size(), 2);
}

void TestPage::helpFallsBackToFirstPart()
{
    configure();
    QVERIFY(writeFile(m_env->dataPath() + "/Help/index.html", helpDocument()));
    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    // No link matches this title as a whole, so the first part alone decides: "SET UP" becomes
    // setup, which gives layer 2. Layer 21 inside it stays closed.
    page.setGeneralTitleID("SET UP", "Unknown Entry", "");
    QVERIFY(clickAndWaitForLoad(page));
    QCOMPARE(m_view->url().fragment(), QStringLiteral("setup"));
    QCOMPARE(js("document.getElementById('Layer2').style.display"), QString());
    QCOMPARE(js("document.getElementById('Layer21').style.display"), QStringLiteral("none"));
}

void TestPage::helpWithHashAndBlankInPaths()
{
    configure();
    // Both the shared data and the user's folder hold "#", "%", "?" and blanks.
    const QString resource = m_env->rootPath() + "/res #1 100% ?";
    const QString user = m_env->rootPath() + "/user #2 data";
    // Names the configuration file directly, so that the links can still be found once the
    // resource path points to a folder that has no configuration.
    m_env->setEnv("CM_OPERATOR_CONFIG", QFile::encodeName(m_env->dataPath() + "/OperatorConfig.xml"));
    m_env->setEnv("CM_RESOURCE_PATH", QFile::encodeName(resource));
    m_env->setEnv("CM_USER_DATA_PATH", QFile::encodeName(user));
    QVERIFY(writeFile(resource + "/Data/Help/index.html", helpDocument()));
    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    page.setGeneralTitleID("Phone Book", "", "");
    QVERIFY(clickAndWaitForLoad(page));
    // In a URL an unescaped "#" starts the fragment. An address glued together from the plain path
    // would end at "/user " and carry the rest as its fragment, so both the full file path and the
    // bare key are checked.
    QCOMPARE(m_view->url().toLocalFile(), user + "/Help/tmp.html");
    QCOMPARE(m_view->url().fragment(), QStringLiteral("phonebook"));
    QCOMPARE(js("document.getElementById('Layer3').style.display"), QString());
    QCOMPARE(js("document.getElementById('Layer2').style.display"), QStringLiteral("none"));
}

void TestPage::helpWithoutMatchOrDocument_data()
{
    QTest::addColumn<bool>("section");
    QTest::addColumn<bool>("document");
    QTest::addColumn<QString>("first");
    // Each row breaks a different step: the links are absent, the title matches none of them, or
    // the link is found but there is no document to copy.
    QTest::newRow("no configuration section") << false << true << "Set Up";
    QTest::newRow("no key matches") << true << true << "Elsewhere";
    QTest::newRow("no help document") << true << false << "Set Up";
}

void TestPage::helpWithoutMatchOrDocument()
{
    QFETCH(bool, section);
    QFETCH(bool, document);
    QFETCH(QString, first);
    configure(section);
    if (document)
        QVERIFY(writeFile(m_env->dataPath() + "/Help/index.html", helpDocument()));
    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    page.setGeneralTitleID(first, "Settings", "");
    QSignalSpy started(m_view.get(), &QWebView::loadStarted);
    page.helpButton()->click();
    // Gives a load that was merely queued the chance to start, so that the count of zero means
    // something.
    QCoreApplication::processEvents();
    QCOMPARE(started.count(), 0);
    QVERIFY(!QFile::exists(m_env->userDataPath() + "/Help/tmp.html"));
    // The help panel is selected all the same.
    QCOMPARE(m_services->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size(), 1);
}

void TestPage::unreadableDocumentLoadsEmptyText()
{
    configure();
    // A folder in place of the file: it exists but cannot be read, whoever runs the test.
    QVERIFY(QDir().mkpath(m_env->dataPath() + "/Help/index.html"));
    CZULWidget page(QStringLiteral("PAGE"), nullptr);
    page.setGeneralTitleID("Set Up", "", "");
    // Unlike a missing document, one that exists but cannot be read still leads to a load, with an
    // empty copy.
    QVERIFY(clickAndWaitForLoad(page));
    QFile copy(m_env->userDataPath() + "/Help/tmp.html");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.size(), qint64(0));
    // The mask leaves only the read flags of group and others, so the comparison fails if either
    // may read the user's Help folder.
    QCOMPARE(QFileInfo(m_env->userDataPath() + "/Help").permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QCOMPARE(m_services->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size(), 1);
}

QTEST_MAIN(TestPage)
#include "tst_ow_page.moc"
