// Skin, font and language of the whole application, in-process through the shared host code.
#include "CHostLook.h"
#include "CPluginSet.h"

#include <CCoreBase.h>
#include <CCustomStyle.h>
#include <CDataValue.h>
#include <CDialog.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CPluginBase.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

namespace {

// Checks CHostLook by what it leaves behind: the application's style sheet and style, CDialog's
// static title, the translated strings, and the order in which plug-ins, controls and the main
// dialog are called. The recording classes below append one line per call to this shared list, so
// a test clears it just before the step it measures and then compares the sequence. Skin and
// language files are written into a ScopedCmEnvironment first and loaded from there. The style
// sheet belongs to the application and outlives a test, so the tests that set one empty it again
// at their end.
QStringList g_calls;

class RecordingPlugin : public CPluginBase
{
    Q_OBJECT
public:
    explicit RecordingPlugin(const QString &name) : m_name(name) {}
    void init() override {}
    void loadLanguage() override { g_calls.append(m_name + " loadLanguage"); }
    QString getGUIFileName() override
    {
        g_calls.append(m_name + " getGUIFileName");
        return "/" + m_name + ".xml";
    }
    void loadSkin(CDataValue *skin) override
    {
        // A null pointer and a null tree are recorded alike, so "loadSkin null" does not tell
        // which of the two arrived.
        g_calls.append(m_name + (skin && !skin->isNull() ? " loadSkin" : " loadSkin null"));
    }

private:
    QString m_name;
};

// Only the QWidget base is given the parent; CCoreBase gets just the id and a null pointer. The
// place in the widget tree therefore comes from Qt alone.
class RecordingControl : public QWidget, public CCoreBase
{
public:
    RecordingControl(const QString &id, QWidget *parent) : QWidget(parent), CCoreBase(id, nullptr) {}
    void refreshLanguage() override { g_calls.append(getID() + " refreshLanguage"); }
};

// A short write counts as failure, as does a folder that does not exist, because QFile creates no
// folders.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestHubLook : public QObject
{
    Q_OBJECT

private slots:
    void missingStyleSheetStillAppliesStyleAndDialogLook();
    void styleSheetIsDecodedAndFontNameFixed();
    void fontRule_data();
    void fontRule();
    void fontChangesReplaceEachOther();
    void startLanguageTakesOnlyAString_data();
    void startLanguageTakesOnlyAString();
    void languageRefreshReachesControlsThenPlugins();
    void skinReloadReachesPluginsAndMainDialog();
};

// Records the main dialog's hide and show around a skin reload.
class VisibilityRecorder : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Other events pass unrecorded, since the expected sequences name only these two.
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
            g_calls.append(event->type() == QEvent::Hide ? "dialog hidden" : "dialog shown");
        // False lets the event go on to the dialog, which must really hide and show.
        return false;
    }
};

void TestHubLook::missingStyleSheetStillAppliesStyleAndDialogLook()
{
    ScopedCmEnvironment env;
    // A sheet is in force beforehand, so the empty one found after the load proves that it was
    // replaced and not just never set.
    qApp->setStyleSheet("QWidget{color: red;}");
    CDataValue skin(VALUE_TYPE_MAP);
    // This file is never written. A skin that names an unreadable sheet empties the application's
    // sheet, while a skin with no QssFile entry, further down, leaves it alone.
    skin.mapSet("QssFile", CDataValue("Skin/default/missing.qss"));
    CDataValue dialogLook(VALUE_TYPE_MAP);
    dialogLook.mapSet("GlobalTitle", CDataValue("IDS_FROM_SKIN"));
    skin.mapSet("DialogGlobalParam", dialogLook);
    const QString file = env.resourcePath() + "/Skin/default/ExternConfig.xml";
    QVERIFY(skin.saveFileAs(file));

    // There is no plug-in set and no main dialog here: loadSkin has to manage without either.
    CHostLook look(nullptr);
    look.loadSkin(file);
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(look.styleSheet(), QString());
    QVERIFY(qobject_cast<CCustomStyle *>(QApplication::style()));
    QCOMPARE(CDialog::m_strGlobalTitle, QString("IDS_FROM_SKIN"));

    // A skin without a sheet keeps the one in force.
    qApp->setStyleSheet("QWidget{color: blue;}");
    CDataValue bare(VALUE_TYPE_MAP);
    QVERIFY(bare.saveFileAs(file));
    look.loadSkin(file);
    QCOMPARE(qApp->styleSheet(), QString("QWidget{color: blue;}"));
    qApp->setStyleSheet(QString());
}

void TestHubLook::styleSheetIsDecodedAndFontNameFixed()
{
    ScopedCmEnvironment env;
    // A relative path is taken against the resource folder; the text ends at the first NUL.
    const QByteArray sheet = "QLabel{font-family: \"Myriad Pro Semi bold\";}\n"
                             "QPushButton{font-family: \"Myriad Pro Semi bold\"; content: \"\xc3\xa9\";}\n"
                             "QCheckBox{font-family: \"myriad pro semi bold\";}\n";
    // The length is given because the literal starts with a NUL: 1 NUL plus 19 characters make 20.
    // Without it QByteArray would stop at once and append nothing, and the cut at the NUL would go
    // untested.
    QVERIFY(writeFile(env.resourcePath() + "/look.qss", sheet + QByteArray("\0QLabel{color: red;}", 20)));
    CDataValue skin(VALUE_TYPE_MAP);
    skin.mapSet("QssFile", CDataValue("look.qss"));
    const QString file = env.resourcePath() + "/skin.xml";
    QVERIFY(skin.saveFileAs(file));

    CHostLook look(nullptr);
    look.loadSkin(file);
    // Both rules spelt "Semi bold" are changed, so the replacement does not stop at the first hit,
    // and the lower-case one stays, so it is case-sensitive. The bytes c3 a9 come back as the
    // single character U+00E9, which shows the file is read as UTF-8.
    const QString expected = QStringLiteral("QLabel{font-family: \"Myriad Pro Semibold\";}\n"
                                            "QPushButton{font-family: \"Myriad Pro Semibold\"; content: \"\u00e9\";}\n"
                                            "QCheckBox{font-family: \"myriad pro semi bold\";}\n");
    QCOMPARE(look.styleSheet(), expected);
    QCOMPARE(qApp->styleSheet(), expected);
    qApp->setStyleSheet(QString());
}

void TestHubLook::fontRule_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("rule");
    // The rows sit on either side of the limit: weight 50 is still normal, 51 is already bold.
    // QFont takes its size in points, yet the rule writes the same number as pixels, so 12 becomes
    // 12px.
    QFont normal("Sans", 12, 50);
    QTest::newRow("weight 50") << normal
                               << "QWidget{font-family: \"Sans\"; font-size: 12px; font-style: normal; font-weight: normal;}\n";
    QFont heavier("Sans", 9, 51);
    // Oblique has no word of its own in the rule; it is written as italic.
    heavier.setStyle(QFont::StyleOblique);
    QTest::newRow("weight 51, oblique")
        << heavier << "QWidget{font-family: \"Sans\"; font-size: 9px; font-style: italic; font-weight: bold;}\n";
}

void TestHubLook::fontRule()
{
    QFETCH(QFont, font);
    QFETCH(QString, rule);
    QCOMPARE(CHostLook::fontRule(font), rule);
}

void TestHubLook::fontChangesReplaceEachOther()
{
    ScopedCmEnvironment env;
    QVERIFY(writeFile(env.resourcePath() + "/look.qss", "QLabel{color: red;}\n"));
    CDataValue skin(VALUE_TYPE_MAP);
    skin.mapSet("QssFile", CDataValue("look.qss"));
    const QString file = env.resourcePath() + "/skin.xml";
    QVERIFY(skin.saveFileAs(file));
    CHostLook look(nullptr);
    look.loadSkin(file);
    const QString sheet = qApp->styleSheet();
    QCOMPARE(sheet, QString("QLabel{color: red;}\n"));

    const QFont first("Alpha", 10), second("Beta", 14, QFont::Bold);
    look.changeFont(&first);  // no main dialog yet
    QCOMPARE(qApp->styleSheet(), sheet);

    CDialog dialog("MAIN", nullptr);
    look.setMainDialog(&dialog);
    // With a dialog set, a null font is the remaining case that must change nothing.
    look.changeFont(nullptr);
    QCOMPARE(qApp->styleSheet(), sheet);
    look.changeFont(&first);
    QCOMPARE(qApp->styleSheet(), sheet + CHostLook::fontRule(first));
    // The rule is added to the skin's sheet and not to the sheet in force. After Alpha and then
    // Beta the result is the QLabel line plus Beta's rule, with nothing of Alpha left.
    look.changeFont(&second);
    QCOMPARE(qApp->styleSheet(), sheet + CHostLook::fontRule(second));
    // The stored sheet stays free of font rules, which is what lets each font change start afresh
    // from it.
    QCOMPARE(look.styleSheet(), sheet);
    qApp->setStyleSheet(QString());
}

void TestHubLook::startLanguageTakesOnlyAString_data()
{
    QTest::addColumn<CDataValue>("stored");
    QTest::addColumn<QString>("title");
    // The test selects "de" first, so "Title" means the stored value was taken and "Titel" means
    // it was ignored and the language stayed as it was.
    QTest::newRow("string") << CDataValue("en") << "Title";
    QTest::newRow("number") << CDataValue(7) << "Titel";
    QTest::newRow("null") << CDataValue() << "Titel";
}

void TestHubLook::startLanguageTakesOnlyAString()
{
    QFETCH(CDataValue, stored);
    QFETCH(QString, title);
    ScopedCmEnvironment env;
    QVERIFY(writeFile(env.dataPath() + "/Language.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datavalue version=\"1\"><map>"
                      "<map key=\"en\"><string key=\"IDS_T\">Title</string></map>"
                      "<map key=\"de\"><string key=\"IDS_T\">Titel</string></map>"
                      "</map></datavalue>\n"));
    QVERIFY(CCoreBase::loadLanguageFile(env.dataPath() + "/Language.xml", false));
    // Without this known starting language, a refused value could not be told from one that was
    // applied.
    QVERIFY(CCoreBase::selectLanguage("de"));
    CMainAppGlobal::systemMapSet("General", "CurrentLanguage", stored);
    CHostLook::loadStartLanguage();
    QCOMPARE(localizedString("IDS_T"), title);
}

void TestHubLook::languageRefreshReachesControlsThenPlugins()
{
    ScopedCmEnvironment env;
    CPluginSet plugins;
    RecordingPlugin first("first"), second("second");
    plugins.add(&first, nullptr);
    plugins.add(&second, nullptr);
    // Dropped here so that the count of four below covers the refresh alone.
    g_calls.clear();
    QWidget top;
    new RecordingControl("outer", &top);
    RecordingControl hidden("loose", nullptr);  // not shown, still a widget of the application

    CHostLook look(&plugins);
    look.refreshLanguage();
    // Two controls and two plug-ins, each reached exactly once.
    QCOMPARE(g_calls.size(), 4);
    QCOMPARE(g_calls.mid(2), (QStringList{"first loadLanguage", "second loadLanguage"}));
    // The order among top-level widgets is not fixed, so the two controls are only looked for
    // within the first two entries, while the plug-ins after them must keep the order in which
    // they were added.
    QVERIFY(g_calls.mid(0, 2).contains("outer refreshLanguage"));
    QVERIFY(g_calls.mid(0, 2).contains("loose refreshLanguage"));

    // A tree: children before their parent.
    g_calls.clear();
    RecordingControl parent("parent", nullptr);
    // Owned by its Qt parent, which deletes it at the end of the test.
    new RecordingControl("child", &parent);
    CHostLook::refreshChildLanguage(&parent);
    QCOMPARE(g_calls, (QStringList{"child refreshLanguage", "parent refreshLanguage"}));
}

void TestHubLook::skinReloadReachesPluginsAndMainDialog()
{
    ScopedCmEnvironment env;
    CDataValue skin(VALUE_TYPE_MAP);
    skin.mapSet("UseStyleParam", CDataValue(true));
    const QString file = env.resourcePath() + "/skin.xml";
    QVERIFY(skin.saveFileAs(file));
    CPluginSet plugins;
    RecordingPlugin first("first"), second("second");
    plugins.add(&first, nullptr);
    plugins.add(&second, nullptr);
    CDialog dialog("MAIN", nullptr);
    // Shown before the recorder is installed, so this first show does not get into the list.
    dialog.show();
    VisibilityRecorder recorder;
    dialog.installEventFilter(&recorder);
    CHostLook look(&plugins);
    look.setMainDialog(&dialog);

    g_calls.clear();
    look.loadSkin(file);
    // The skin goes to both plug-ins before the dialog is touched. The dialog is then hidden while
    // they are asked for their GUI files, and comes back only after the last one.
    QCOMPARE(g_calls, (QStringList{"first loadSkin", "second loadSkin", "dialog hidden", "first getGUIFileName",
                                   "second getGUIFileName", "dialog shown"}));
    QVERIFY(dialog.isVisible());
    // Loading a skin also moves the process's working directory to the resource folder, so
    // relative paths resolve there afterwards. The canonical path is compared because the system
    // reports the directory with links resolved.
    QCOMPARE(QDir::currentPath(), QDir(env.resourcePath()).canonicalPath());

    // A missing skin file still hands its null tree on.
    g_calls.clear();
    look.loadSkin(env.resourcePath() + "/missing.xml");
    // Only the first two entries are compared; what follows them after a failed read is left open.
    QCOMPARE(g_calls.mid(0, 2), (QStringList{"first loadSkin null", "second loadSkin null"}));
}

QTEST_MAIN(TestHubLook)
#include "tst_hub_look.moc"
