/*
 * Checks the text, icon, movie, event and focus behaviour of skinned buttons, the label and the
 * menu against skins built in code. initTestCase() first writes the pictures, the animated GIF and
 * a two-language file to a temporary folder, and later tests share the picture paths. Tests that
 * need a skin build a small tree with makeMap() and control(), pass it to a control whose ID is a
 * key of that tree, and may re-skin the control through setDataValue(). The selected language is
 * shared by the controls, so texts() puts it back to English.
 */
#include "SkinTestTree.h"
#include "TinyGif.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CGroupBox.h>
#include <CLabel.h>
#include <CRadioButton.h>
#include <CMenu.h>
#include <CTitleBar.h>
#include <CToolButton.h>
#include <QtGui/QMovie>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolTip>

// Push button, label, tool button and menu: texts, events and what they own.
class TestButtons : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the tests, and each _data slot before the test of the same
    // name.
    void initTestCase();
    void pressIgnore_data();
    void pressIgnore();
    void spaceSwallowed();
    void labelDoubleClick();
    void texts_data();
    void texts();
    void icons();
    void toolButtonSettings();
    void labelMovieOwnership();
    void labelAlign();
    void menuIgnoresCommonKeys();
    void focusMark_data();
    void focusMark();

private:
    QTemporaryDir m_dir;
    QString m_gif;
    QString m_png;
    QString m_face;
};

namespace {

// Counts the events that reach it from its children.
class Counter : public QWidget
{
public:
    // The handlers neither ignore the event nor call the base, so an event a child passes up is
    // counted once and goes no further.
    int presses = 0, releases = 0, moves = 0, keys = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// Delivers the event straight to the widget, which need not be on screen. button is the one that
// changed and held those down afterwards, so a left press has Left in both and its release has
// none held.
void send(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(5, 5), w->mapToGlobal(QPoint(5, 5)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Single blanks only, so that the wrapped tip can be compared after simplified(). It must be wider
// than 400 in the tool-tip font, or texts() finds no line break.
const char *const kLongTip = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
                             "omicron pi rho sigma tau upsilon phi chi psi omega alpha beta gamma delta";

} // namespace

void TestButtons::initTestCase()
{
    m_gif = m_dir.filePath("spin.gif");
    QVERIFY(writeTinyGif(m_gif));
    // The 6 x 4 size is what icons() expects back as the icon size.
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(qRgb(0, 0, 255));
    m_png = m_dir.filePath("icon.png");
    QVERIFY(image.save(m_png));
    // One flat colour, so that focusMark() can tell the ring from the face by a single pixel.
    QImage face(24, 24, QImage::Format_ARGB32);
    face.fill(qRgb(0, 0, 160));
    m_face = m_dir.filePath("face.png");
    QVERIFY(face.save(m_face));
    const QString language = m_dir.filePath("Language.xml");
    QFile file(language);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // IDS_LONG exists in English only; %1 in its entry takes the long tip.
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datavalue version=\"1\"><map>"
                              "<map key=\"en\"><string key=\"IDS_OK\">OK</string>"
                              "<string key=\"IDS_LONG\">%1</string></map>"
                              "<map key=\"de\"><string key=\"IDS_OK\">Gut</string></map></map></datavalue>\n")
                   .arg(kLongTip).toUtf8());
    file.close();
    QVERIFY(CCoreBase::loadLanguageFile(language, true));
    QVERIFY(CCoreBase::selectLanguage("en"));
}

void TestButtons::pressIgnore_data()
{
    QTest::addColumn<bool>("toolButton");
    QTest::addColumn<bool>("fromSkin");
    QTest::addColumn<bool>("ignore");
    // Three rows for each kind: no ignoring, ignoring set by the setter, ignoring set by the skin.
    for (bool tool : {false, true}) {
        const char *kind = tool ? "tool button" : "push button";
        QTest::addRow("%s, plain", kind) << tool << false << false;
        QTest::addRow("%s, setter", kind) << tool << false << true;
        QTest::addRow("%s, skin", kind) << tool << true << true;
    }
}

void TestButtons::pressIgnore()
{
    QFETCH(bool, toolButton);
    QFETCH(bool, fromSkin);
    QFETCH(bool, ignore);
    Counter parent;
    // The skin always carries PressIgnore, equal to fromSkin, so in the setter rows the setter has
    // to override a false from the skin.
    CDataValue module = makeMap({{"B", control(nullptr, makeMap({{"PressIgnore", fromSkin}}))}});
    QAbstractButton *button = nullptr;
    if (toolButton) {
        CToolButton *b = new CToolButton("B", &module, &parent);
        if (!fromSkin)
            b->setPressEventIgnore(ignore);
        button = b;
    } else {
        CButton *b = new CButton("B", &module, &parent);
        if (!fromSkin)
            b->setPressEventIgnore(ignore);
        button = b;
    }
    // Large enough for the point (5, 5) that send() uses; a release outside the button would not
    // count as a click.
    button->setGeometry(0, 0, 40, 20);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    send(button, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(button, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    send(button, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(clicked.count(), 1);  // the button reacts either way
    // An ignored mouse event goes on to the parent widget, so each of the three arrives there
    // once; an accepted one stops at the button.
    const int expected = ignore ? 1 : 0;
    QCOMPARE(parent.presses, expected);
    QCOMPARE(parent.moves, expected);
    QCOMPARE(parent.releases, expected);
}

void TestButtons::spaceSwallowed()
{
    Counter parent;
    CButton button("SPACE", nullptr, "Go", &parent);
    QSignalSpy pressed(&button, &QAbstractButton::pressed);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // A plain push button would click on Space. The parent seeing no key shows that the press is
    // accepted and dropped, not passed up.
    QTest::keyClick(&button, Qt::Key_Space);
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(parent.keys, 0);
    QTest::keyClick(&button, Qt::Key_A);  // other keys go their usual way, up to the parent
    QCOMPARE(parent.keys, 1);
}

void TestButtons::labelDoubleClick()
{
    CLabel label("DBL", nullptr, "x", nullptr);
    label.resize(40, 20);
    QStringList order;
    connect(&label, &CLabel::click, [&](QWidget *w) { order << (w == &label ? "click" : "click?"); });
    connect(&label, &CLabel::doubleclick, [&](QWidget *w) { order << (w == &label ? "double" : "double?"); });
    send(&label, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(&label, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    send(&label, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    send(&label, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    // The first press and release give one click, the double-click event gives double and then
    // another click, and the right button's press gives the last click.
    QCOMPARE(order, QStringList({"click", "double", "click", "click"}));
}

// Texts by ID: a null ID leaves the constructor's text, a missing translation shows the ID, and a
// long tool tip is wrapped for the tool-tip font.
void TestButtons::texts_data()
{
    QTest::addColumn<QString>("className");
    // texts() picks the class by these names, and one it does not know ends up in its CToolButton
    // branch.
    for (const char *name : {"CButton", "CLabel", "CToolButton", "CCheckBox", "CRadioButton", "CGroupBox"})
        QTest::newRow(name) << name;
}

void TestButtons::texts()
{
    QFETCH(QString, className);
    QWidget holder;
    // Attributes are present but hold no ID, which is another case than having no attributes at
    // all.
    CDataValue noIds = makeMap({{"T", control(nullptr, makeMap({{"X", 1}}))}});
    CDataValue ids = makeMap({{"T", control(nullptr, makeMap({{"TextID", "IDS_OK"}, {"ToolTipID", "IDS_LONG"}}))}});
    CDataValue missing = makeMap({{"T", control(nullptr, makeMap({{"TextID", "IDS_NOWHERE"}}))}});
    CCoreBase *core = nullptr;
    // The classes are read in different ways, so these wrap the access: a group box answers with
    // title(), and setTextID stays empty for the check controls.
    std::function<QString()> text;
    std::function<void(QString)> setTextID;
    if (className == "CButton") {
        auto *w = new CButton("T", &noIds, "Given", &holder);
        core = w;
        text = [w] { return w->text(); };
        setTextID = [w](QString id) { w->setTextID(id); };
    } else if (className == "CLabel") {
        auto *w = new CLabel("T", &noIds, "Given", &holder);
        core = w;
        text = [w] { return w->text(); };
        setTextID = [w](QString id) { w->setTextID(id); };
    } else if (className == "CCheckBox") {
        auto *w = new CCheckBox("T", &noIds, "Given", &holder);
        core = w;
        text = [w] { return w->text(); };
    } else if (className == "CRadioButton") {
        auto *w = new CRadioButton("T", &noIds, "Given", &holder);
        core = w;
        text = [w] { return w->text(); };
    } else if (className == "CGroupBox") {
        auto *w = new CGroupBox("T", &noIds, "Given", &holder);
        core = w;
        text = [w] { return w->title(); };
    } else {
        auto *w = new CToolButton("T", &noIds, &holder);
        w->setText("Given");
        core = w;
        text = [w] { return w->text(); };
        setTextID = [w](QString id) { w->setTextID(id); };
    }
    QWidget *widget = dynamic_cast<QWidget *>(core);
    QCOMPARE(text(), QString("Given"));
    CCoreBase::selectLanguage("de");
    // Without an ID a language change must not touch the given text.
    core->refreshLanguage();
    QCOMPARE(text(), QString("Given"));
    QVERIFY(widget->toolTip().isEmpty());

    // German is still selected, so the new skin shows Gut at once, without a separate refresh.
    core->setDataValue(&ids);
    QCOMPARE(text(), QString("Gut"));
    // Back to English, the only language with IDS_LONG, so the tool tip below is the long text.
    CCoreBase::selectLanguage("en");
    core->refreshChildLanguage();
    QCOMPARE(text(), QString("OK"));
    const QString tip = widget->toolTip();
    QVERIFY(tip.count('\n') >= 1);
    QCOMPARE(tip.simplified(), QString(kLongTip));  // lines may keep their trailing blank
    const QFontMetrics metrics(QToolTip::font());
    for (const QString &line : tip.split('\n'))
        QVERIFY2(metrics.horizontalAdvance(line.trimmed()) < 400, qPrintable(line));

    // The IDs stay when a later skin leaves them out.
    core->setDataValue(&noIds);
    QCOMPARE(text(), QString("OK"));
    core->setDataValue(&missing);
    QCOMPARE(text(), QString("IDS_NOWHERE"));
    CDataValue emptyId = makeMap({{"T", control(nullptr, makeMap({{"TextID", ""}}))}});
    core->setDataValue(&emptyId);  // an empty ID is not a null one
    QCOMPARE(text(), QString(""));
    if (setTextID) {  // the check controls have no setter
        setTextID(QStringLiteral("IDS_OK"));
        QCOMPARE(text(), QString("OK"));
    }
}

void TestButtons::icons()
{
    CDataValue good = makeMap({{"B", control(nullptr, makeMap({{"Icon", m_png}}))}});
    CDataValue bad = makeMap({{"B", control(nullptr, makeMap({{"Icon", m_dir.filePath("none.png")}}))}});
    CButton button("B", &good);
    QCOMPARE(button.iconSize(), QSize(6, 4));
    QVERIFY(!button.icon().isNull());
    // The failed load must clear the old icon and its size, not keep them.
    button.setDataValue(&bad);
    QCOMPARE(button.iconSize(), QSize(0, 0));
    QVERIFY(button.icon().isNull());
}

void TestButtons::toolButtonSettings()
{
    // The numbers are Qt's own enum values: 2 is InstantPopup, 3 is ToolButtonTextUnderIcon, and 9
    // lies beyond the arrow types, which end at 4.
    CDataValue module = makeMap({{"T", control(nullptr, makeMap({{"IconOff", m_png}, {"Icon", m_dir.filePath("none.png")},
                                                                 {"AutoRaise", true}, {"PopupMode", 2},
                                                                 {"ToolButtonStyle", 3}, {"ArrowType", 9}}))}});
    CToolButton button("T", &module);
    QCOMPARE(button.iconSize(), QSize(0, 0));  // the unreadable "Icon" sizes, "IconOff" still adds
    QVERIFY(!button.icon().pixmap(QSize(6, 4), QIcon::Selected, QIcon::Off).isNull());
    QVERIFY(button.autoRaise());
    QCOMPARE(button.popupMode(), QToolButton::InstantPopup);
    QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(int(button.arrowType()), 9);  // out of range, handed on as it is
    // Paints the button once, so the odd arrow type goes through drawing as well.
    button.grab();

    // A re-skin without icons clears a page's icon; the Qt settings stay.
    CDataValue plain = makeMap({{"T", control(nullptr, makeMap({{"X", 0}}))}});
    button.setIcon(QIcon(m_png));
    button.setDataValue(&plain);
    QVERIFY(button.icon().isNull());
    QVERIFY(button.autoRaise());
    QCOMPARE(int(button.arrowType()), 9);
}

void TestButtons::labelMovieOwnership()
{
    CDataValue withMovie = makeMap({{"L", control(nullptr, makeMap({{"Movie", m_gif}}))}});
    CDataValue without = makeMap({{"L", control(nullptr, makeMap({{"X", 0}}))}});

    // A QPointer turns null when its movie is deleted, which makes the deletion visible here.
    QPointer<QMovie> first;
    {
        CLabel label("L", &withMovie);
        first = label.movie();
        QVERIFY(first);
        QCOMPARE(first->state(), QMovie::Running);
        QCOMPARE(first->cacheMode(), QMovie::CacheAll);
        label.setDataValue(&withMovie);  // a re-skin replaces and frees the label's own movie
        // No event loop runs in between, so the old movie has to be deleted at once; deleteLater()
        // would leave the pointer set.
        QVERIFY(!first);
        first = label.movie();
        QVERIFY(first);
        QCOMPARE(first->state(), QMovie::Running);
    }
    QVERIFY(!first);  // freed with the label

    // A page's own movie is stopped by a re-skin but stays the page's.
    QMovie pageMovie(m_gif);
    CLabel label("L", &without);
    label.setMovie(&pageMovie);
    pageMovie.start();
    label.setDataValue(&withMovie);
    QVERIFY(label.movie() != &pageMovie);
    QCOMPARE(pageMovie.state(), QMovie::NotRunning);
    QCOMPARE(label.movie()->state(), QMovie::Running);
}

void TestButtons::labelAlign()
{
    // Align is a hexadecimal sum of Qt's alignment flags: 84 is 0x80 for the vertical centre plus
    // 0x4 for the horizontal one, 22 is 0x20 for top plus 0x2 for right.
    CDataValue centre = makeMap({{"L", control(nullptr, makeMap({{"Align", "84"}}))}});
    CDataValue bad = makeMap({{"L", control(nullptr, makeMap({{"Align", "zz"}}))}});
    CDataValue topRight = makeMap({{"L", control(nullptr, makeMap({{"Align", "22"}}))}});
    CLabel label("L", &centre);
    QCOMPARE(label.alignment(), Qt::Alignment(Qt::AlignCenter));
    QVERIFY(label.wordWrap());
    label.setDataValue(&bad);
    // zz is no hexadecimal number, so the alignment set before stays.
    QCOMPARE(label.alignment(), Qt::Alignment(Qt::AlignCenter));
    label.setDataValue(&topRight);
    QCOMPARE(label.alignment(), Qt::Alignment(Qt::AlignTop | Qt::AlignRight));
}

void TestButtons::menuIgnoresCommonKeys()
{
    CDataValue module = makeMap({{"M", control(nullptr, makeMap({{"X", 50}, {"Width", 300}, {"Show", true},
                                                                 {"SelectColor", "00FF00"}}))}});
    CMenu menu("M", &module);
    // Set after construction, so the second loadSkin() would move or resize the menu if it used X
    // or Width.
    menu.setGeometry(5, 6, 70, 80);
    QVERIFY(menu.loadSkin());
    QCOMPARE(menu.geometry(), QRect(5, 6, 70, 80));
    QVERIFY(!menu.isVisible());
    QCOMPARE(menu.styleSheet(), QString("QMenu::item{selection-background-color: #00FF00;}"));
    // No Attribute entry at all: the menu keeps its style sheet, and loadSkin() reports false.
    CDataValue bare = makeMap({{"M", control(nullptr, CDataValue())}});
    menu.setDataValue(&bare);
    QCOMPARE(menu.styleSheet(), QString("QMenu::item{selection-background-color: #00FF00;}"));
    QVERIFY(!menu.loadSkin());
}

void TestButtons::focusMark_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("keyboardInUse");
    QTest::addColumn<bool>("marked");
    const char *const kinds[] = {"push button", "tool button", "title bar button"};
    // Seven rows for each kind. Tab appears twice: after a key it marks the button, after a click
    // it does not, so the reason alone does not decide.
    for (int kind = 0; kind < 3; ++kind) {
        QTest::addRow("%s, Tab", kinds[kind]) << kind << int(Qt::TabFocusReason) << true << true;
        QTest::addRow("%s, Shift+Tab", kinds[kind]) << kind << int(Qt::BacktabFocusReason) << true << true;
        QTest::addRow("%s, shortcut", kinds[kind]) << kind << int(Qt::ShortcutFocusReason) << true << true;
        QTest::addRow("%s, given by the program", kinds[kind]) << kind << int(Qt::OtherFocusReason) << true << true;
        QTest::addRow("%s, click", kinds[kind]) << kind << int(Qt::MouseFocusReason) << false << false;
        // Handed on as Tab is, when a click hides the control that held the keyboard.
        QTest::addRow("%s, handed on after a click", kinds[kind]) << kind << int(Qt::TabFocusReason) << false << false;
        QTest::addRow("%s, given by the program after a click", kinds[kind])
            << kind << int(Qt::OtherFocusReason) << false << false;
    }
}

// A button holding the keyboard draws a ring in its text colour over its face, inside its edge,
// while the user works with the keyboard; focus from a click, or handed on after one, draws none.
// The ring goes with the focus and comes back as it was with the window.
void TestButtons::focusMark()
{
    QFETCH(int, kind);
    QFETCH(int, reason);
    QFETCH(bool, keyboardInUse);
    QFETCH(bool, marked);
    const QStringList faces{m_face, m_face, m_face, m_face};
    // All four states use one picture, so hovering or pressing cannot change the grabbed image and
    // only the ring can. The white text colour is also the ring's.
    CDataValue module = makeMap({{"B", control(nullptr, makeMap({{"Normal", m_face}, {"Hover", m_face},
                                                                 {"Press", m_face}, {"Disable", m_face},
                                                                 {"NormalColor", "FFFFFF"}}))}});
    QWidget window;
    window.resize(200, 80);
    // Holds the keyboard before and after, so that the button can be grabbed without focus for
    // comparison.
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(0, 50, 100, 24);
    CTitleBar *bar = nullptr;
    QAbstractButton *button = nullptr;
    if (kind == 0) {
        button = new CButton("B", &module, &window);
    } else if (kind == 1) {
        button = new CToolButton("B", &module, &window);
    } else {
        bar = new CTitleBar(&window);
        bar->setGeometry(0, 0, 200, 30);
        // The help button: a click on close or minimise would take the window away.
        bar->setButtonImage(4, faces);
        button = bar->GetTitleBarButton(4);
        // The title bar's button is not built from the module and its NormalColor, so its white
        // text colour is added here.
        button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton{color:#FFFFFF;}"));
    }
    if (!bar)
        button->setGeometry(0, 0, 40, 24);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus(Qt::TabFocusReason);
    const QImage plain = button->grab().toImage();
    // The ring starts 2 pixels in: on a 40 x 24 button its left side is at x = 2, and the point
    // (2, 12) lies on it at half height.
    const QPoint edge(2, plain.height() / 2);
    QCOMPARE(QColor(plain.pixel(edge)), QColor(0, 0, 160));

    // The user's last input: a key (Shift adds nothing to the field), or a click on the window's
    // empty part.
    if (keyboardInUse)
        QTest::keyClick(edit, Qt::Key_Shift);
    else
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 40));
    // The mouse case goes through a real click, so the press itself brings the focus; the other
    // reasons are handed to setFocus().
    if (reason == Qt::MouseFocusReason) {
        button->setFocusPolicy(Qt::StrongFocus);  // a tool button takes none from a click by itself
        QTest::mouseClick(button, Qt::LeftButton);
    }
    else
        button->setFocus(Qt::FocusReason(reason));
    QVERIFY(button->hasFocus());
    const QImage focused = button->grab().toImage();
    QCOMPARE(QColor(focused.pixel(edge)), marked ? QColor(Qt::white) : QColor(0, 0, 160));
    QCOMPARE(focused == plain, !marked);

    // Another window in front and gone again: the button has the focus back, marked as before.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The button is still its window's focus widget, but while that window is not active it draws
    // no ring.
    QVERIFY(button->grab().toImage() == plain);
    other.hide();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(button->hasFocus());
    // The focus returns with the active-window reason, for which buttonFocusIn() answers with the
    // mark shown before.
    QVERIFY(button->grab().toImage() == focused);

    edit->setFocus(Qt::TabFocusReason);
    QVERIFY(button->grab().toImage() == plain);
}

QTEST_MAIN(TestButtons)
#include "tst_skinkit_buttons.moc"
