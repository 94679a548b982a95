// Where the keyboard goes when a skinned dialog closes, on an X server without a window manager,
// where nothing else hands it on.
#include <CButton.h>
#include <CDialog.h>

#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>

class TestDialogKeyboard : public QObject
{
    Q_OBJECT

    // Qt's own wait for an active window takes a dialog over the active window for active too:
    // the window the X server reports focused is asked for instead.
    static bool holdsKeyboard(QWidget *control)
    {
        return QTest::qWaitFor([control] {
            return QGuiApplication::focusWindow() == control->window()->windowHandle()
                && QApplication::focusWidget() == control;
        });
    }

    static bool hasKeyboard(QWidget *window)
    {
        return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); });
    }

    static void raise(QWidget *window)
    {
        window->show();
        window->activateWindow();
    }

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // Each dialog of a stack, closed in turn, gives the keyboard to the control under it.
    void backDownTheStack()
    {
        CDialog window(QString(), nullptr);
        auto *text = new QLineEdit(&window);
        raise(&window);
        text->setFocus();
        QVERIFY(holdsKeyboard(text));

        CDialog dialog(QString(), nullptr, &window);
        dialog.setModal(true);
        auto *field = new QLineEdit(&dialog);
        raise(&dialog);
        field->setFocus();
        QVERIFY(holdsKeyboard(field));

        CDialog question(QString(), nullptr, &dialog);
        question.setModal(true);
        raise(&question);
        QVERIFY(hasKeyboard(&question));

        question.reject();
        QVERIFY(holdsKeyboard(field));
        dialog.reject();
        QVERIFY(holdsKeyboard(text));
    }

    // A question whose answer closes the dialog under it too ("No" drops the message): the
    // keyboard goes down to the window, whichever of the two goes first.
    void dialogGoesWithItsQuestion_data()
    {
        QTest::addColumn<bool>("questionFirst");
        QTest::newRow("question first") << true;
        QTest::newRow("dialog first") << false;
    }

    void dialogGoesWithItsQuestion()
    {
        QFETCH(bool, questionFirst);
        CDialog window(QString(), nullptr);
        auto *text = new QLineEdit(&window);
        raise(&window);
        text->setFocus();
        QVERIFY(holdsKeyboard(text));
        CDialog dialog(QString(), nullptr, &window);
        auto *field = new QLineEdit(&dialog);
        raise(&dialog);
        field->setFocus();
        QVERIFY(holdsKeyboard(field));
        CDialog question(QString(), nullptr, &dialog);
        question.setModal(true);
        raise(&question);
        QVERIFY(hasKeyboard(&question));

        if (questionFirst) {
            question.hide();
            dialog.hide();
        } else {
            dialog.hide();
            question.hide();
        }
        QVERIFY(holdsKeyboard(text));
    }

    // A click on a button takes the keyboard only by the way: the question it opens gives the
    // keyboard back to the text the user was typing in. A button reached by the keyboard gets it.
    void questionOpenedByAButton_data()
    {
        QTest::addColumn<bool>("clicked");
        QTest::newRow("clicked") << true;
        QTest::newRow("Tab and Return") << false;
    }

    void questionOpenedByAButton()
    {
        QFETCH(bool, clicked);
        CDialog window(QString(), nullptr);
        auto *text = new QLineEdit(&window);
        auto *button = new CButton(QString(), nullptr, QStringLiteral("Close"), &window);
        button->setGeometry(0, 40, 80, 24);
        CDialog question(QString(), nullptr, &window);
        question.setModal(true);
        connect(button, &QAbstractButton::clicked, &question, [&question] {
            question.show();
            question.activateWindow();
        });
        raise(&window);
        text->setFocus();
        QVERIFY(holdsKeyboard(text));

        if (clicked) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
            QVERIFY(button->hasFocus());
            QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        }
        QVERIFY(hasKeyboard(&question));
        question.reject();
        QVERIFY(holdsKeyboard(clicked ? static_cast<QWidget *>(text) : button));
    }

    // The control that had the keyboard went while the dialog was up: its window takes it.
    void controlGoneWindowTakesIt()
    {
        CDialog window(QString(), nullptr);
        auto *text = new QLineEdit(&window);
        auto *other = new QLineEdit(&window);
        raise(&window);
        text->setFocus();
        QVERIFY(holdsKeyboard(text));

        CDialog dialog(QString(), nullptr, &window);
        raise(&dialog);
        QVERIFY(hasKeyboard(&dialog));
        delete text;
        dialog.hide();
        QVERIFY(holdsKeyboard(other));
    }

    // A dialog the program deletes while it is up (its owner went, a later delete after a
    // time-out) gives the keyboard back as a closed one does.
    void deletedWhileShown_data()
    {
        QTest::addColumn<bool>("later");
        QTest::newRow("delete") << false;
        QTest::newRow("deleteLater") << true;
    }

    void deletedWhileShown()
    {
        QFETCH(bool, later);
        CDialog window(QString(), nullptr);
        auto *text = new QLineEdit(&window);
        raise(&window);
        text->setFocus();
        QVERIFY(holdsKeyboard(text));

        QPointer<CDialog> dialog = new CDialog(QString(), nullptr, &window);
        new QLineEdit(dialog);
        raise(dialog);
        QVERIFY(hasKeyboard(dialog));
        if (later)
            dialog->deleteLater();
        else
            delete dialog;
        QVERIFY(QTest::qWaitFor([&dialog] { return dialog.isNull(); }));
        QVERIFY(holdsKeyboard(text));
    }

    // A control the program focused in the window while the dialog was up (the field to type
    // again after a notice) gets the keyboard, not the one the user had.
    void programsChoiceStands()
    {
        CDialog window(QString(), nullptr);
        auto *text = new QLineEdit(&window);
        auto *again = new QLineEdit(&window);
        raise(&window);
        text->setFocus();
        QVERIFY(holdsKeyboard(text));

        CDialog notice(QString(), nullptr, &window);
        raise(&notice);
        QVERIFY(hasKeyboard(&notice));
        again->setFocus();
        notice.hide();
        QVERIFY(holdsKeyboard(again));
    }

    // A dialog closed while the user types in another window leaves the keyboard there.
    void closedBehindTheUserTakesNothing()
    {
        CDialog window(QString(), nullptr);
        auto *text = new QLineEdit(&window);
        raise(&window);
        text->setFocus();
        QVERIFY(holdsKeyboard(text));
        CDialog dialog(QString(), nullptr, &window);
        raise(&dialog);
        QVERIFY(hasKeyboard(&dialog));

        QWidget elsewhere;
        auto *typing = new QLineEdit(&elsewhere);
        raise(&elsewhere);
        typing->setFocus();
        QVERIFY(holdsKeyboard(typing));
        dialog.hide();
        // A window mapped after the hide is exposed once the X server has carried out what the
        // program asked before: a focus taken by then has been reported too.
        QWidget probe;
        probe.setAttribute(Qt::WA_ShowWithoutActivating);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        QCoreApplication::processEvents();
        QVERIFY(holdsKeyboard(typing));
    }
};

QTEST_MAIN(TestDialogKeyboard)
#include "tst_skinkit_keyboard.moc"
