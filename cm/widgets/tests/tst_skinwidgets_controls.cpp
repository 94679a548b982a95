// The wrapping and eliding controls: the wrap algorithm, widening, growing, constructors,
// language refresh and tool tips.
#include "StyleFixtures.h"

#include <CCoreBase.h>
#include <CElideLabel.h>
#include <CMButton.h>
#include <CMCheckBox.h>
#include <CMLabel.h>
#include <CMRadioButton.h>
#include <CMToolButton.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// Stands in the language file as IDS_TIP and is compared whole with toolTip(), so one added line
// break fails the comparison.
const QString kLongTip = QStringLiteral(
    "This tool tip is long enough to pass the four hundred pixel limit of the framework's own "
    "controls by a wide margin, so any line break would show");

// Takes the font from a polished CMLabel, because polishing may change the font and the expected
// sizes must come from the one the controls really use.
QFontMetrics labelMetrics()
{
    CMLabel probe(QString(), nullptr);
    probe.ensurePolished();
    return QFontMetrics(probe.font());
}

// Expected widths are measured at run time through this, so the tests hold for whatever font the
// machine has.
int advance(const QString &text)
{
    return labelMetrics().horizontalAdvance(text);
}

// Every wrapping class, made by its text constructor where it has one.
QList<QPair<QByteArray, std::function<QWidget *(CDataValue *, const QString &)>>> wrappingFactories()
{
    // Each factory returns a widget without a parent, so the caller owns it; the tests put it in a
    // QScopedPointer. The skin node pointer is handed on to the constructor, which looks up the id
    // "C".
    return {
        {"CMButton", [](CDataValue *n, const QString &t) { return new CMButton(QStringLiteral("C"), n, t, nullptr); }},
        {"CMCheckBox",
         [](CDataValue *n, const QString &t) { return new CMCheckBox(QStringLiteral("C"), n, t, nullptr); }},
        {"CMRadioButton",
         [](CDataValue *n, const QString &t) { return new CMRadioButton(QStringLiteral("C"), n, t, nullptr); }},
        {"CMLabel", [](CDataValue *n, const QString &t) { return new CMLabel(QStringLiteral("C"), n, t, nullptr); }},
        {"CMToolButton",
         [](CDataValue *n, const QString &t) {
             // No text constructor: the text comes after, unless a text id supplies it.
             auto *button = new CMToolButton(QStringLiteral("C"), n, nullptr);
             // A text already present came from the node's text id. Setting t over it would undo
             // the translation that textIdAndToolTip expects.
             if (button->text().isEmpty())
                 button->setText(t);
             return button;
         }},
    };
}

// Gives one way to read the text of labels and buttons. The widget must be a QLabel or a
// QAbstractButton, as the second cast is used without a null check.
QString shownText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    return qobject_cast<QAbstractButton *>(widget)->text();
}

} // namespace

// The cases share the language loaded in initTestCase. Most of them set a size first and the text
// second, since the text is wrapped or cut against the size the control has at that moment.
class TestControls : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, and Qt Test skips them if a check here fails. It writes a
    // language file with a two-word text and the long tool tip, which replaces the %1, and makes
    // "en" the current language.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString language = m_dir.filePath(QStringLiteral("Language.xml"));
        QFile file(language);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datavalue version=\"1\"><map>"
                                  "<map key=\"en\"><string key=\"IDS_TWO\">alpha beta</string>"
                                  "<string key=\"IDS_TIP\">%1</string></map></map></datavalue>\n")
                       .arg(kLongTip)
                       .toUtf8());
        // Closing flushes the buffered text to disk, so the loader below reads a complete file.
        file.close();
        QVERIFY(CCoreBase::loadLanguageFile(language, true));
        QVERIFY(CCoreBase::selectLanguage(QStringLiteral("en")));
    }

    // The width and lines columns give the label's starting size, the shown and size columns what
    // it must have after setText. Heights are whole multiples of the line height lh.
    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QSize>("size");
        const int lh = labelMetrics().height();
        const int pair = advance(QStringLiteral("alpha beta"));
        // A break needs a blank. This word has none, so it stays in one piece and the control
        // keeps its 20 pixels although the text is wider.
        QTest::newRow("no blank, too wide") << QStringLiteral("Supercalifragilistic") << 20 << 1
                                            << QStringLiteral("Supercalifragilistic") << QSize(20, lh);
        QTest::newRow("empty") << QString() << 20 << 1 << QString() << QSize(20, lh);
        // One pixel more than the text is enough to keep it on one line; the exact width is not,
        // as a later row shows.
        QTest::newRow("fits on one line") << QStringLiteral("alpha beta") << pair + 1 << 1
                                          << QStringLiteral("alpha beta") << QSize(pair + 1, lh);
        // The blank stays at the end of the first line and the newline follows it. The control was
        // one line high and grows to two.
        QTest::newRow("two words break") << QStringLiteral("alpha beta") << pair - 1 << 1
                                         << QStringLiteral("alpha \nbeta") << QSize(pair - 1, 2 * lh);
        // A line must be strictly narrower than the control: with a text 70 pixels wide, 70 breaks
        // and 71 does not.
        QTest::newRow("exact width breaks") << QStringLiteral("alpha beta") << pair << 1
                                            << QStringLiteral("alpha \nbeta") << QSize(pair, 2 * lh);
        // Two lines need 2 * lh and the control already has 3 * lh, so its height stays.
        QTest::newRow("tall enough already") << QStringLiteral("alpha beta") << pair - 1 << 3
                                             << QStringLiteral("alpha \nbeta") << QSize(pair - 1, 3 * lh);
        const int word = advance(QStringLiteral("enormousword"));
        // Wide enough for "a b" but narrower than the long word, so the control must widen to
        // exactly that word's width. Neither "a" nor "b" fits beside the word, which gives three
        // lines.
        const int narrow = advance(QStringLiteral("a b")) + 2;
        QTest::newRow("over-wide word widens") << QStringLiteral("a enormousword b") << narrow << 1
                                               << QStringLiteral("a \nenormousword \nb") << QSize(word, 3 * lh);
        // The narrower of the two word pairs. Since an exact fit breaks, neither "one two" nor
        // "two three" fits on a line and each word gets its own.
        const int three = qMin(advance(QStringLiteral("one two")), advance(QStringLiteral("two three")));
        QTest::newRow("three lines") << QStringLiteral("one two three") << three << 1
                                     << QStringLiteral("one \ntwo \nthree") << QSize(three, 3 * lh);
        // With four times the needed width nothing wraps, and the text must come back with both
        // blanks.
        QTest::newRow("double blank survives") << QStringLiteral("alpha  beta") << 4 * pair << 1
                                               << QStringLiteral("alpha  beta") << QSize(4 * pair, lh);
        // Only blanks separate words, so the text counts as a single word at width 5. The control
        // does not grow for the newline already in it.
        QTest::newRow("newline is no separator") << QStringLiteral("alpha\nbeta") << 5 << 1
                                                 << QStringLiteral("alpha\nbeta") << QSize(5, lh);
    }

    void wrapping()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, lines);
        QFETCH(QString, shown);
        QFETCH(QSize, size);
        CMLabel label(QString(), nullptr);
        // The font has to be final before its line height is used for the starting size.
        label.ensurePolished();
        // The size must be set before the text, because setText wraps against the current size.
        label.resize(width, lines * label.fontMetrics().height());
        label.setText(text);
        QCOMPARE(label.text(), shown);
        QCOMPARE(label.size(), size);

        // A shorter text that fits afterwards never shrinks the control.
        if (size.width() > advance(QStringLiteral("a b"))) {
            // Run only where "a b" is strictly narrower than the control, as it would break
            // otherwise. The old line breaks must be gone while the grown size stays.
            label.setText(QStringLiteral("a b"));
            QCOMPARE(label.text(), QStringLiteral("a b"));
            QCOMPARE(label.size(), size);
        }
    }

    // Shows how two controls differ when two words in a row are too wide. With start 10 and words
    // of 60 and 80 pixels, the label ends at 80, while the tool button adds 50 and then 70 to its
    // 10 and ends at 130.
    void toolButtonMeasuresOnce()
    {
        const QString text = QStringLiteral("a wideword1 widerword22");
        const int first = advance(QStringLiteral("wideword1"));
        const int second = advance(QStringLiteral("widerword22"));
        const int start = advance(QStringLiteral("a")) + 4;
        // The sums below need the later word to be the wider one, so that it widens the label a
        // second time.
        QVERIFY(second > first);

        CMLabel label(QString(), nullptr);
        label.resize(start, 100);
        label.setText(text);
        QCOMPARE(label.width(), second);

        CMToolButton tool(QString(), nullptr);
        // The word widths were measured in the label's font, so the button must use the same one.
        tool.setFont(label.font());
        tool.resize(start, 100);
        tool.setText(text);
        // Each over-wide word is compared with, and widens from, the area measured before widening.
        QCOMPARE(tool.width(), start + (first - start) + (second - start));
        QCOMPARE(tool.text(), QStringLiteral("a \nwideword1 \nwiderword22"));
    }

    void toolButtonTextArea()
    {
        CMToolButton tool(QString(), nullptr);
        tool.resize(100, 30);
        tool.setIconSize(QSize(16, 16));
        QCOMPARE(tool.getTextWidthArea(), 100);
        tool.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // 100 less 16 for the icon leaves 84, and a further 8 pixels are kept free, giving 76. The
        // icon takes width only when it stands beside the text.
        QCOMPARE(tool.getTextWidthArea(), 76);
        tool.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        QCOMPARE(tool.getTextWidthArea(), 100);
    }

    // Every wrapping class wraps to the size its skin node gives, within its own text area.
    void everyClassWraps()
    {
        for (const auto &factory : wrappingFactories()) {
            CDataValue node = controlNode("C", {{"Width", CDataValue(120)}, {"Height", CDataValue(20)}});
            QScopedPointer<QWidget> widget(
                factory.second(&node, QStringLiteral("alpha beta gamma delta epsilon zeta eta theta")));
            QVERIFY2(shownText(widget.data()).contains(QLatin1Char('\n')), factory.first);
            // No single word needs more than 120 pixels, so the control grows in height alone.
            QCOMPARE(widget->width(), 120);
            QVERIFY2(widget->height() > 20, factory.first);
            // className() gives the nearest class with its own Q_OBJECT, so a wrapping class that
            // lacked the macro would report its base class here.
            QVERIFY(QString(widget->metaObject()->className()) == QString::fromLatin1(factory.first));
        }
        // The constructor with an icon has to wrap as well, here at a node width of 70.
        CDataValue node = controlNode("C", {{"Width", CDataValue(70)}, {"Height", CDataValue(20)}});
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        CMButton withIcon(QStringLiteral("C"), &node, QIcon(pixmap), QStringLiteral("alpha beta gamma delta"), nullptr);
        QVERIFY(!withIcon.icon().isNull());
        QVERIFY(withIcon.text().contains(QLatin1Char('\n')));
    }

    // Creates each control through its meta-object, as code that knows only a class name would.
    // The three-argument constructor must come first among the invokable ones, and its parameter
    // names are part of what is checked.
    void creatableConstructors()
    {
        const QList<const QMetaObject *> classes = {&CMButton::staticMetaObject,     &CMCheckBox::staticMetaObject,
                                                    &CMRadioButton::staticMetaObject, &CMLabel::staticMetaObject,
                                                    &CMToolButton::staticMetaObject,  &CElideLabel::staticMetaObject};
        // Owns the made widgets and deletes them when the test ends.
        QWidget parent;
        for (const QMetaObject *meta : classes) {
            QVERIFY(meta->constructorCount() >= 1);
            QCOMPARE(meta->constructor(0).parameterNames(),
                     (QList<QByteArray>{"strID", "pdvModule", "parent"}));
            // The width of 400 keeps "alpha beta" on one line, so the text can be compared
            // unchanged.
            CDataValue node = controlNode("MADE", {{"TextID", CDataValue("IDS_TWO")}, {"Width", CDataValue(400)}});
            // newInstance matches the argument types against the invokable constructors and
            // returns null when none fits.
            QObject *made = meta->newInstance(Q_ARG(QString, QStringLiteral("MADE")), Q_ARG(CDataValue *, &node),
                                              Q_ARG(QWidget *, &parent));
            QVERIFY2(made, meta->className());
            auto *widget = qobject_cast<QWidget *>(made);
            QCOMPARE(widget->objectName(), QStringLiteral("MADE"));
            QCOMPARE(shownText(widget), QStringLiteral("alpha beta"));
        }
    }

    // A node without an "Attribute" map, or not a map at all, leaves the control plain.
    void nodesWithoutAttributes()
    {
        CDataValue bare(VALUE_TYPE_MAP);
        bare.mapSet("B", CDataValue(VALUE_TYPE_MAP));
        CDataValue text("not a map");
        for (CDataValue *node : {&bare, &text}) {
            for (const auto &factory : wrappingFactories()) {
                QScopedPointer<QWidget> widget(factory.second(node, QStringLiteral("plain")));
                QCOMPARE(shownText(widget.data()), QStringLiteral("plain"));
            }
            CElideLabel elide(QStringLiteral("B"), node, QStringLiteral("plain"), nullptr);
            // Makes room first and then sets the text again, because the constructor may already
            // have cut it to a smaller size.
            elide.resize(400, 20);
            elide.setText(QStringLiteral("plain"));
            QCOMPARE(elide.text(), QStringLiteral("plain"));
        }
    }

    void textIdAndToolTip()
    {
        // The translation replaces the constructor's text and is wrapped; the tool tip stays one line.
        CDataValue node = controlNode(
            "C", {{"TextID", CDataValue("IDS_TWO")}, {"ToolTipID", CDataValue("IDS_TIP")},
                  {"Width", CDataValue(advance(QStringLiteral("alpha beta")) - 1)}, {"Height", CDataValue(10)}});
        // The node is one pixel too narrow for the translation, so a break may follow "alpha". The
        // checks therefore look at the start of the text rather than the whole.
        for (const auto &factory : wrappingFactories()) {
            QScopedPointer<QWidget> widget(factory.second(&node, QStringLiteral("given text")));
            QVERIFY2(!shownText(widget.data()).contains(QStringLiteral("given")), factory.first);
            QVERIFY2(shownText(widget.data()).startsWith(QStringLiteral("alpha")), factory.first);
            QCOMPARE(widget->toolTip(), kLongTip);
        }
        CElideLabel elide(QStringLiteral("C"), &node, QStringLiteral("given text"), nullptr);
        QCOMPARE(elide.toolTip(), kLongTip);

        // Without a text id the constructor's text stays.
        CDataValue plain = controlNode("C", {{"Width", CDataValue(400)}});
        CMLabel label(QStringLiteral("C"), &plain, QStringLiteral("kept text"), nullptr);
        QCOMPARE(label.text(), QStringLiteral("kept text"));
        QVERIFY(label.toolTip().isEmpty());
    }

    // The cut text must be a true beginning of the original plus one ellipsis character, and
    // together they must fit in the node's 60 pixels.
    void elide()
    {
        CDataValue node = controlNode("E", {{"Width", CDataValue(60)}, {"Height", CDataValue(20)}});
        const QString text = QStringLiteral("A status text far wider than sixty pixels");
        CElideLabel label(QStringLiteral("E"), &node, text, nullptr);
        const QString shown = label.text();
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Drops the ellipsis, which is one QChar, before comparing with the original text.
        QVERIFY(text.startsWith(shown.left(shown.size() - 1)));
        QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= 60);
        QCOMPARE(label.size(), QSize(60, 20));
        // Only the cut text is kept: widening shows no more of it.
        label.resize(600, 20);
        QCOMPARE(label.text(), shown);
        // Setting the full text again measures it against the new 600 pixels, where it fits uncut.
        label.setText(text);
        QCOMPARE(label.text(), text);
    }

private:
    QTemporaryDir m_dir;
};

// Supplies a main() with a QApplication, which must exist before a widget is made.
QTEST_MAIN(TestControls)
#include "tst_skinwidgets_controls.moc"
