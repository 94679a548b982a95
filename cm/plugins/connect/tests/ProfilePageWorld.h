// The profile page built from the shipped "PluginProfile.xml" over a Profile.xml written by the test,
// with the operator-widget classes registered as the main window registers them.
#pragma once

#include "pluginconnect.h"
#include "profilemanage.h"
#include "profilewidget.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CCreateObject.h>
#include <CGroupBox.h>
#include <CHostControls.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CRadioButton.h>
#include <CTableWidget.h>
#include <CToolButton.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <OperatorWidgetClasses.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

#include <memory>

// A profile of the fixture; users get their Index from their position, as operators do.
struct FixtureProfile {
    QString name;
    // Also decides AutoApn in the record: an empty string gives true, a text such as "internet"
    // gives false.
    QString apn;  // empty: dynamic APN
};

// Builds one stored record. Only index, name and APN vary; the other fields are fixed, so a test
// can compare against known values such as the number "*99#".
inline CDataValue fixtureRecord(const FixtureProfile &p, int index)
{
    CDataValue r(VALUE_TYPE_MAP);
    r.mapSet("Index", CDataValue(index));
    r.mapSet("Account", CDataValue(p.name));
    r.mapSet("AutoApn", CDataValue(p.apn.isEmpty()));
    r.mapSet("APN", CDataValue(p.apn));
    r.mapSet("Number", CDataValue("*99#"));
    r.mapSet("UserName", CDataValue(""));
    r.mapSet("Password", CDataValue(""));
    // Off, so the fixed address below belongs to the record, while DNS stays automatic.
    r.mapSet("AutoIP", CDataValue(false));
    r.mapSet("IP", CDataValue("10.0.0.5"));
    r.mapSet("AutoDns", CDataValue(true));
    r.mapSet("PAP", CDataValue(true));
    return r;
}

// The constructor writes the profile file and the mode setting, then builds the page from the
// skin. Tests work on the page through short control names, without the common
// "PLUGINCONNECT_PROFILE_" prefix.
class ProfilePageWorld
{
public:
    // defaultName empty: no default record. mode: the "MacConnectionType" setting, empty for none.
    ProfilePageWorld(const QList<FixtureProfile> &operators, const QList<FixtureProfile> &users,
                     const QString &defaultName, const QString &mode = QStringLiteral("PPP"))
    {
        // A failed check in here only leaves the constructor. The test function goes on, with page
        // still null if the failure came before the page was made.
        QVERIFY(env.isValid());
        // The classes are registered before createControl() runs, because the skin's widgets are
        // made from them.
        registerHostControls();
        registerOperatorWidgetClasses();
        CPluginConnect().registerObject();
        CDataValue root(VALUE_TYPE_MAP);
        CDataValue ops(VALUE_TYPE_ARRAY), own(VALUE_TYPE_ARRAY);
        for (int i = 0; i < operators.size(); ++i) {
            ops.arrayAppend(fixtureRecord(operators[i], i + 1));
            // The default is stored as a position plus a list flag. The second of the operators
            // gives IndexOfProfile 2 with IsUserDefined false.
            if (operators[i].name == defaultName)
                root.mapSet("Config", config(i + 1, false));
        }
        for (int i = 0; i < users.size(); ++i) {
            // Numbering starts at 1 again, so an index alone does not identify a profile;
            // IsUserDefined tells the two lists apart. When a name is in both lists, the user's
            // entry is written to "Config" last.
            own.arrayAppend(fixtureRecord(users[i], i + 1));
            if (users[i].name == defaultName)
                root.mapSet("Config", config(i + 1, true));
        }
        root.mapSet("RuvoruProfile", ops);
        root.mapSet("UserProfile", own);
        // The file and the mode setting must both be written before createControl() builds the
        // page below.
        QVERIFY(root.saveFileAs(env.userDataPath() + QStringLiteral("/Profile.xml")));
        // The shipped system defaults say "ECM"; an empty mode stands for a setting without a value.
        CMainAppGlobal::systemMapSet(QStringLiteral("General"), QStringLiteral("MacConnectionType"),
                                     mode.isEmpty() ? CDataValue() : CDataValue(mode));
        device.reset(new FakeDeviceHost(MessageCenter::defaultCenter()));
        createControl(&tree, QStringLiteral(SHIPPED_PROFILE_SKIN), globalControlList(), &controls);
        // The cast gives null when the skin has no such id or the widget is of another class; the
        // QVERIFY below catches both.
        page.reset(qobject_cast<CProfileWidget *>(controls.value(QStringLiteral("PLUGINCONNECT_PROFILE_WIDGET"))));
        // Held separately from the page. It is declared after page and so destroyed before it,
        // which stays correct even if the page were its parent.
        menuButton.reset(controls.value(QStringLiteral("PLUGINCONNECT_PROFILE_MENU_BUTTON")));
        QVERIFY(page);
    }

    static CDataValue config(int index, bool user)
    {
        CDataValue c(VALUE_TYPE_MAP);
        c.mapSet("IndexOfProfile", CDataValue(index));
        c.mapSet("IsUserDefined", CDataValue(user));
        return c;
    }

    template <class T>
    T *control(const char *suffix) const
    {
        // Null when the id is missing or the widget is not a T, so a caller that dereferences the
        // result relies on the skin containing that control.
        return qobject_cast<T *>(controls.value(QStringLiteral("PLUGINCONNECT_PROFILE_") + QLatin1String(suffix)));
    }
    CTableWidget *table() const { return control<CTableWidget>("NAME_TABLE"); }
    QAbstractButton *row(int r) const { return qobject_cast<QAbstractButton *>(table()->cellWidget(r, 0)); }
    QStringList rowTexts() const
    {
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r)
            out << (row(r) ? row(r)->text() : QStringLiteral("<none>"));
        return out;
    }
    void click(const char *suffix) const { control<QAbstractButton>(suffix)->click(); }
    void clickRow(int r) const { row(r)->click(); }
    CLineEdit *edit(const char *suffix) const { return control<CLineEdit>(suffix); }
    QString boxText(CMMessageBox *box) const { return box->getTextLabel()->text(); }

    // The enabled state of the controls as a word per control, for table comparisons.
    QString enabling() const
    {
        // The order here fixes the order of the words in the result: with only add, edit and apply
        // enabled it is "add edit apply". A control inside a disabled parent counts as disabled,
        // and a missing one is left out.
        static const char *const ids[][2] = {
            {"ADDPROFILE_BTN", "add"}, {"DELETE_BTN", "delete"}, {"EDIT_BTN", "edit"}, {"SAVE_BTN", "save"},
            {"DEFAULT_CHECKBOX", "default"}, {"APPLY_BTN", "apply"}, {"CANCEL_BTN", "cancel"},
            {"APN_LINEEDIT", "apn"}, {"USERNAME_LINEEDIT", "user"}};
        QStringList on;
        for (const auto &id : ids) {
            QWidget *w = controls.value(QStringLiteral("PLUGINCONNECT_PROFILE_") + QLatin1String(id[0]));
            if (w && w->isEnabled())
                on << QLatin1String(id[1]);
        }
        return on.join(QLatin1Char(' '));
    }

    void postConnectState(int state, bool withState = true) const
    {
        // With withState false the map is sent empty, which tests a broadcast that lacks its
        // state. Events are processed afterwards, so queued reactions are done when the call
        // returns.
        CDataValue data(VALUE_TYPE_MAP);
        if (withState)
            data.mapSet("state", CDataValue(state));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &data);
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, after the page, the controls map and the device.
    ScopedCmEnvironment env{0.01};
    // A pointer, so that the device can be made in the constructor body once the settings are
    // written.
    std::unique_ptr<FakeDeviceHost> device;
    CDataValue tree;
    QHash<QString, QWidget *> controls;
    std::unique_ptr<CProfileWidget> page;
    std::unique_ptr<QWidget> menuButton;
};
