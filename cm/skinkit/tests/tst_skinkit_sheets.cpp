/*
 * Builds skinned controls by class name from small attribute maps and compares the style sheet
 * each one ends up with, character by character. The data rows hold a class, its attributes and
 * the expected text, which a few helpers put together from the rule shapes that several controls
 * share. After the comparison each widget is rendered, so that Qt parses the sheet, and the
 * captured log is searched for parser complaints. A final test gives the controls real pictures
 * and also expects no file warnings.
 */
#include "AllControls.h"
#include "MessageLog.h"
#include "SkinTestTree.h"

#include <CTitleBar.h>
#include <QtTest/QtTest>

// The style sheets the controls build from their skins, compared letter for letter, and Qt's own
// parser as the judge of every sheet.
class TestSheets : public QObject
{
    Q_OBJECT
private slots:
    // Registers the classes with the object factory; build() finds them there by name, so this
    // must come before any row runs.
    void initTestCase();
    void sheet_data();
    void sheet();
    void fullSkinLogsNothing();

private:
    QTemporaryDir m_dir;
};

namespace {

// A run of n spaces. The sheets are compared as plain text, so the padding between rules has to
// match too, although it means nothing to the parser.
QString sp(int n) { return QString(n, QLatin1Char(' ')); }

// One base rule and four state rules, with the pressed picture used twice, for pressed and for
// checked. A missing picture does not drop its rule: an empty h gives
// ":hover:!pressed{border-image:url();}".
QString buttonRules(const QString &sel, const QString &n, const QString &h, const QString &p,
                    const QString &d)
{
    return sp(33) + sel + "{border-image:url(" + n + ");}" + sp(34) + sel
         + ":hover:!pressed{border-image:url(" + h + ");}" + sp(34) + sel
         + ":hover:pressed{border-image:url(" + p + ");}" + sp(34) + sel + ":checked{border-image:url("
         + p + ");}" + sp(34) + sel + ":!enabled{border-image:url(" + d + ");}";
}

// Pictures follow the order of the states, unchecked first. Lists may be shorter than eight:
// value() gives an empty string past the end, so {"u.png"} fills the first rule and leaves seven
// with "url()".
QString indicatorRules(const QString &sel, const QStringList &img)
{
    const char *const states[8] = {"unchecked:enabled", "unchecked:hover:enabled",
                                   "unchecked:pressed:enabled", "unchecked:!enabled",
                                   "checked:enabled", "checked:hover:enabled",
                                   "checked:pressed:enabled", "checked:!enabled"};
    QString text;
    for (int i = 0; i < 8; ++i)
        text += sp(i == 0 ? 24 : 25) + sel + "::indicator:" + states[i] + "{image:url(" + img.value(i) + ");}";
    return text;
}

// Wraps the attributes in a tree under the ID "C" and has the factory create that control. The
// tree goes into the caller's variable, which must outlive the widget; the widget has no parent,
// so the caller owns it. An object that is not a widget gives null.
QWidget *build(const QString &className, const CDataValue &attributes, CDataValue *module)
{
    *module = makeMap({{"C", control(className.toUtf8().constData(), attributes)}});
    return qobject_cast<QWidget *>(
        CObjectFactory::getInstance()->createObject(className.toUtf8(), "C", module, nullptr));
}

} // namespace

void TestSheets::initTestCase()
{
    registerHostControls();
    registerViews();
}

void TestSheets::sheet_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<QString>("expected");

    // Drop-down rules are repeated in several rows, so their common selector is kept here.
    const QString dd = QStringLiteral("QComboBox::drop-down:");
    // Push button and tool button share their rule shape.
    for (const char *cls : {"CButton", "CToolButton"}) {
        const QString sel = QString(cls) == "CButton" ? "QPushButton" : "QToolButton";
        QTest::addRow("%s only normal", cls) << cls << makeMap({{"Normal", "n.png"}})
                                             << buttonRules(sel, "n.png", "", "", "");
        QTest::addRow("%s all", cls)
            << cls
            << makeMap({{"HoverColor", "FF0000"}, {"Disable", "d.png"}, {"Normal", "n.png"},
                        {"Hover", "h.png"}, {"Press", "p.png"}, {"NormalColor", "FFFFFF"}})
            << buttonRules(sel, "n.png", "h.png", "p.png", "d.png") + sel + "{color:#FFFFFF;}" + sel
                   + ":hover:enabled{color:#FF0000;}";
        // The key's presence counts, not its value: an empty "Press" still brings out all five
        // rules, while the next row, without any picture key, gives an empty sheet.
        QTest::addRow("%s empty picture still writes rules", cls)
            << cls << makeMap({{"Press", ""}}) << buttonRules(sel, "", "", "", "");
        QTest::addRow("%s nothing", cls) << cls << makeMap({{"X", 3}}) << "";
    }
    // "Color" ends up as the background colour of the label, not as its text colour.
    QTest::newRow("label colour and picture")
        << "CLabel" << makeMap({{"Image", "i.png"}, {"Color", "112233"}})
        << "QLabel{background-color:#112233;}QLabel{border-image:url(i.png);}";
    QTest::newRow("label nothing") << "CLabel" << makeMap({{"Align", "84"}}) << "";

    QTest::newRow("combo only normal")
        << "CComboBox" << makeMap({{"Normal", "n.png"}})
        << sp(24) + dd + "enabled:!hover{border-image:url(n.png);}" + sp(25) + dd
               + "enabled:hover:!pressed{border-image:url();}" + sp(25) + dd
               + "enabled:hover:pressed{border-image:url();}" + sp(25) + dd + "!enabled{border-image:url();}";
    // The colour rules follow the pictures in the order selection, menu, background, whatever
    // order the keys are listed in.
    QTest::newRow("combo pictures and colours")
        << "CComboBox"
        << makeMap({{"BackgroundColor", "0000FF"}, {"Normal", "n.png"}, {"Hover", "h.png"},
                    {"Press", "p.png"}, {"Disable", "d.png"}, {"MenuColor", "00FF00"},
                    {"SelectColor", "FF0000"}})
        << sp(24) + dd + "enabled:!hover{border-image:url(n.png);}" + sp(25) + dd
               + "enabled:hover:!pressed{border-image:url(h.png);}" + sp(25) + dd
               + "enabled:hover:pressed{border-image:url(p.png);}" + sp(25) + dd
               + "!enabled{border-image:url(d.png);}"
               + "QComboBox QAbstractItemView {selection-background-color: #FF0000;}"
                 "QComboBox QAbstractItemView {background-color: #00FF00;}"
                 "QComboBox {background-color: #0000FF;}";

    // The fifth place in the list is "checked:enabled"; the other seven rules are written with
    // empty pictures.
    QTest::newRow("check box only checked")
        << "CCheckBox" << makeMap({{"Checked", "c.png"}})
        << indicatorRules("QCheckBox", {"", "", "", "", "c.png"});
    // Giving one side is enough for the size rule; the missing one becomes 13px.
    QTest::newRow("check box only width")
        << "CCheckBox" << makeMap({{"IndicatorWidth", 20}})
        << sp(26) + "QCheckBox::indicator {width: 20px;height: 13px;}" + sp(27);
    QTest::newRow("radio all pictures and size")
        << "CRadioButton"
        << makeMap({{"CheckedDisable", "8.png"}, {"Unchecked", "1.png"}, {"UncheckedHover", "2.png"},
                    {"UncheckedPress", "3.png"}, {"UncheckedDisable", "4.png"}, {"Checked", "5.png"},
                    {"CheckedHover", "6.png"}, {"CheckedPress", "7.png"}, {"IndicatorHeight", 9},
                    {"IndicatorWidth", 11}})
        << indicatorRules("QRadioButton", {"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png"})
               + sp(26) + "QRadioButton::indicator {width: 11px;height: 9px;}" + sp(27);
    // Any picture key brings a fixed 16 x 16 indicator rule for the group box, which the check box
    // and radio button rows do not have.
    QTest::newRow("group box pictures get the fixed indicator")
        << "CGroupBox" << makeMap({{"Unchecked", "u.png"}})
        << indicatorRules("QGroupBox", {"u.png"}) + sp(25)
               + "QGroupBox::indicator {width: 16px;height: 16px;}" + sp(25);
    // The size from the skin comes after the fixed rule. Both have the same selector, so the later
    // one wins in Qt's cascade and the indicator is 13 x 20.
    QTest::newRow("group box size after the fixed rule")
        << "CGroupBox" << makeMap({{"Checked", "c.png"}, {"IndicatorHeight", 20}})
        << indicatorRules("QGroupBox", {"", "", "", "", "c.png"}) + sp(25)
               + "QGroupBox::indicator {width: 16px;height: 16px;}" + sp(25) + sp(26)
               + "QGroupBox::indicator {width: 13px;height: 20px;}" + sp(27);
    QTest::newRow("check box nothing") << "CCheckBox" << makeMap({{"TextID", "IDS_X"}}) << "";

    QTest::newRow("line edit radius") << "CLineEdit" << makeMap({{"Radius", 4}})
                                      << "QLineEdit{border-radius: 4px;}";
    // Only a positive radius writes a rule; 0 and negative numbers leave the sheet empty.
    QTest::newRow("line edit radius 0") << "CLineEdit" << makeMap({{"Radius", 0}}) << "";
    QTest::newRow("line edit negative radius") << "CLineEdit" << makeMap({{"Radius", -3}}) << "";

    // All progress bar sheets with style keys start like this, before the optional background
    // colour.
    const QString trough = sp(26) + "QProgressBar{";
    // One style key is enough for both rules. Missing numbers become 0px, but a missing colour
    // leaves its declaration out, so the trough has no background here.
    QTest::newRow("progress chunk colour only")
        << "CProgressBar" << makeMap({{"ChunkColor", "00FF00"}})
        << trough + "border-radius: 0px; text-align: center;}" + sp(27)
               + "QProgressBar::chunk{background-color: #00FF00; width: 0px; margin: 0px; margin-right: 0px;}";
    // "BorderWidth" becomes the margin of the chunk, and "Spacer" overrides it on the right,
    // because margin-right comes later. Fractions are kept, so 1.5 gives 1.5px.
    QTest::newRow("progress all, border 1.5")
        << "CProgressBar"
        << makeMap({{"Spacer", 2}, {"BackgroundColor", "101010"}, {"Radius", 5},
                    {"ChunkColor", "00FF00"}, {"RectWidth", 10}, {"BorderWidth", 1.5}})
        << trough + "background-color: #101010; border-radius: 5px; text-align: center;}" + sp(27)
               + "QProgressBar::chunk{background-color: #00FF00; width: 10px; margin: 1.5px; margin-right: 2px;}";
    // A whole number is written without decimals: 2.0 gives 2px, not 2.0px.
    QTest::newRow("progress border 2")
        << "CProgressBar" << makeMap({{"BackgroundColor", "101010"}, {"BorderWidth", 2.0}})
        << trough + "background-color: #101010; border-radius: 0px; text-align: center;}" + sp(27)
               + "QProgressBar::chunk{width: 0px; margin: 2px; margin-right: 0px;}";
    QTest::newRow("progress without style keys") << "CProgressBar" << makeMap({{"Show", true}}) << "";

    const CDataValue colours = makeMap({{"GridColor", "333333"}, {"BackgroundColor", "222222"},
                                        {"SelectColor", "111111"}});
    // The selector names the view class, which also matches the item widget derived from it, so
    // both controls share one expected text.
    for (const char *cls : {"CTableWidget", "CTableView"})
        QTest::addRow("%s three colours", cls)
            << cls << colours
            << "QTableView{selection-background-color: #111111;}QTableView{background-color: #222222;}"
               "QTableView{gridline-color: #333333;}";
    for (const char *cls : {"CListWidget", "CListView"})
        QTest::addRow("%s ignores the grid", cls)
            << cls << colours
            << "QListView{selection-background-color: #111111;}QListView{background-color: #222222;}";
    // The same colours go in, but the tree controls write no sheet for them.
    for (const char *cls : {"CTreeWidget", "CTreeView"})
        QTest::addRow("%s has no colour keys", cls) << cls << colours << "";
    // An empty colour is left out, unlike an empty button picture, and keys are case-sensitive, so
    // "gridcolor" is not taken for "GridColor".
    QTest::newRow("table: empty colour, wrong case")
        << "CTableWidget" << makeMap({{"SelectColor", ""}, {"gridcolor", "333333"}, {"BackgroundColor", "222222"}})
        << "QTableView{background-color: #222222;}";

    // The picture goes to the menu itself and the two colours to its items, in the order
    // background, selection, picture.
    QTest::newRow("menu all three")
        << "CMenu" << makeMap({{"BackgroundImage", "m.png"}, {"SelectColor", "00BB00"}, {"BackgroundColor", "AA0000"}})
        << "QMenu::item{background-color: #AA0000;}QMenu::item{selection-background-color: #00BB00;}"
           "QMenu {border-width: 1px;border-image: url(m.png) 1 1 1 1 stretch stretch;}";
    QTest::newRow("menu nothing") << "CMenu" << makeMap({{"X", 5}}) << "";
}

void TestSheets::sheet()
{
    QFETCH(QString, className);
    QFETCH(CDataValue, attributes);
    QFETCH(QString, expected);
    // Declared before the widget and so destroyed after it, as the widget was built from this
    // tree.
    CDataValue module;
    // Created before the widget, so that messages from its construction can be checked as well.
    MessageLog log;
    QScopedPointer<QWidget> widget(build(className, attributes, &module));
    QVERIFY(widget);
    QCOMPARE(widget->styleSheet(), expected);
    widget->resize(120, 60);
    // Qt parses a sheet when the widget is polished, which normally waits until it is shown.
    // Polishing and rendering here force that without opening a window.
    widget->ensurePolished();
    widget->grab();
    // Most rows name pictures that do not exist, so only parser messages are judged here; file
    // messages are left to fullSkinLogsNothing().
    QVERIFY2(log.matching("Could not parse stylesheet").isEmpty(), qPrintable(log.messages.join('\n')));
}

// Every picture given and present: neither the parser nor the file engine has anything to say.
void TestSheets::fullSkinLogsNothing()
{
    // Writes an 8 x 8 picture to the temporary directory and returns its full path, which the
    // sheets then use as a URL.
    const auto picture = [&](const QString &name) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(qRgb(40, 80, 120));
        const QString path = m_dir.filePath(name);
        image.save(path);
        return path;
    };
    const QString n = picture("n.png"), h = picture("h.png"), p = picture("p.png"), d = picture("d.png");
    const CDataValue four = makeMap({{"Normal", n}, {"Hover", h}, {"Press", p}, {"Disable", d}});
    CDataValue check = makeMap({});
    // All eight states get a picture, since a missing one would be written as an empty url().
    for (const char *key : {"Unchecked", "UncheckedHover", "UncheckedPress", "UncheckedDisable",
                            "Checked", "CheckedHover", "CheckedPress", "CheckedDisable"})
        check.mapSet(key, CDataValue(n));
    check.mapSet("IndicatorWidth", CDataValue(8));

    const QList<QPair<QString, CDataValue>> skins{
        {"CButton", four}, {"CToolButton", four}, {"CComboBox", four},
        {"CLabel", makeMap({{"Image", n}, {"Color", "00FF00"}})},
        {"CCheckBox", check}, {"CRadioButton", check}, {"CGroupBox", check},
        {"CMenu", makeMap({{"BackgroundImage", n}, {"SelectColor", "00FF00"}, {"BackgroundColor", "0000FF"}})},
        {"CProgressBar", makeMap({{"BackgroundColor", "FFFFFF"}, {"ChunkColor", "00FF00"}, {"RectWidth", 4}})},
        {"CTableWidget", makeMap({{"SelectColor", "FF0000"}, {"BackgroundColor", "00FF00"}, {"GridColor", "0000FF"}})}};
    MessageLog log;
    for (const auto &skin : skins) {
        CDataValue module;
        QScopedPointer<QWidget> widget(build(skin.first, skin.second, &module));
        QVERIFY2(widget, qPrintable(skin.first));
        if (QAbstractButton *button = qobject_cast<QAbstractButton *>(widget.data()))
            button->setCheckable(true);
        // A group box draws its indicator only when it is checkable, so without this its picture
        // rules would not be used in the rendering.
        if (QGroupBox *box = qobject_cast<QGroupBox *>(widget.data()))
            box->setCheckable(true);
        widget->resize(120, 60);
        widget->grab();
    }
    CDialog dialog("SHEET_DIALOG", nullptr);
    for (int i = 0; i < 3; ++i)
        dialog.titleBar()->setButtonImage(0, {n, h, p, d});
    // grab() leaves out hidden children, so the button has to be visible for its pictures to be
    // loaded and painted.
    dialog.titleBar()->GetTitleBarButton(0)->setVisible(true);
    dialog.resize(200, 100);
    dialog.grab();
    QVERIFY2(log.matching("Could not parse stylesheet").isEmpty(), qPrintable(log.messages.join('\n')));
    // Qt's file engine warns under this name, for example when it is asked to open a file with an
    // empty name.
    QVERIFY2(log.matching("QFSFileEngine").isEmpty(), qPrintable(log.messages.join('\n')));
}

QTEST_MAIN(TestSheets)
#include "tst_skinkit_sheets.moc"
