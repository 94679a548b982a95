/*
 * Shows the stored start-up settings as check boxes and writes them back when Apply is clicked.
 * init() finds the controls by id, connects them and calls applyParam(), which copies the stored
 * group into m_bValues and the boxes. From then on m_bValues is the baseline: onchkChange()
 * compares the boxes with it to switch Apply, and onbtnApply() moves it forward only after a
 * successful save.
 */
#include "CStartUpWidget.h"

#include "MainSettings.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>

#include <algorithm>

namespace {
const char *const kKeys[CStartUpWidget::kSettingCount] = {"StartWithOS", "Shrink", "MinAfterConnect", "AutoDialup",
                                                          "AutoRedial"};
// Runs parallel to kKeys, m_pBoxes and m_bValues: one index means the same setting in all four. A
// change of order must be made in both tables and in kAutoDialup and kAutoRedial, which are
// positions in them.
const char *const kBoxIds[CStartUpWidget::kSettingCount] = {
    "PLUGINMAIN_STARTUP_STARTWITHOS", "PLUGINMAIN_STARTUP_SHRINK", "PLUGINMAIN_STARTUP_MINAFTERCONNECT",
    "PLUGINMAIN_STARTUP_AUTODIALUP", "PLUGINMAIN_STARTUP_AUTOREDIAL"};
const int kAutoDialup = 3;
const int kAutoRedial = 4;
const int kOkButtonStyle = 4;
const QString kGeneral = QStringLiteral("General");
} // namespace

CStartUpWidget::CStartUpWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setFunctionTitleID(QStringLiteral("IDS_SETTINGS_GENERAL_STATIC_STARTUP_TITLE"));
}

CStartUpWidget::~CStartUpWidget() = default;

void CStartUpWidget::init()
{
    m_bEcmMode = MainSettings::isEcmMode();
    QHash<QString, QWidget *> *table = globalControlList();
    m_pApply = qobject_cast<CButton *>(table->value(QStringLiteral("PLUGINMAIN_STARTUP_APPLY")));
    for (int i = 0; i < kSettingCount; ++i) {
        m_pBoxes[i] = qobject_cast<CCheckBox *>(table->value(QString::fromLatin1(kBoxIds[i])));
        if (m_pBoxes[i]) {
            // Set before the signal is connected, so this first assignment does not run
            // onchkChange().
            m_pBoxes[i]->setChecked(m_bValues[i]);
            connect(m_pBoxes[i].data(), &QCheckBox::stateChanged, this, &CStartUpWidget::onchkChange);
        }
    }
    if (m_pApply) {
        m_pApply->setEnabled(false);
        connect(m_pApply.data(), &QAbstractButton::clicked, this, &CStartUpWidget::onbtnApply);
    }
    if (MainSettings::offersEcmAutoConnect() && m_pBoxes[kAutoDialup]) {
        // The device's own auto-connect page replaces the dial-up option.
        m_pBoxes[kAutoDialup]->hide();
        if (m_pBoxes[kAutoRedial])
            m_pBoxes[kAutoRedial]->move(m_pBoxes[kAutoDialup]->pos());
    }
    applyParam();
}

void CStartUpWidget::applyParam()
{
    const CDataValue &group = CMainAppGlobal::systemMapGet(kGeneral, QString());
    // Walking the keys that are present leaves a setting absent from the group at its earlier
    // value, which is false on the first run.
    const QVector<QByteArray> keys = group.mapGetKeys();
    for (const QByteArray &key : keys) {
        for (int i = 0; i < kSettingCount; ++i) {
            if (key != kKeys[i])
                continue;
            // The baseline is set before the box, because setChecked() can run onchkChange() at
            // once and that compares the two.
            m_bValues[i] = group.mapGet(key).asBool();
            if (m_pBoxes[i])
                m_pBoxes[i]->setChecked(m_bValues[i]);
        }
    }
}

void CStartUpWidget::onchkChange(int)
{
    bool changed = false;
    for (int i = 0; i < kSettingCount; ++i) {
        if (m_pBoxes[i] && m_pBoxes[i]->isChecked() != m_bValues[i])
            changed = true;
    }
    if (m_pApply)
        m_pApply->setEnabled(changed);
}

void CStartUpWidget::onbtnApply()
{
    QVector<QPair<QString, CDataValue>> entries;
    bool next[kSettingCount];
    for (int i = 0; i < kSettingCount; ++i) {
        // A setting without a box keeps its baseline value here and is not added to the entries to
        // be saved.
        next[i] = m_pBoxes[i] ? m_pBoxes[i]->isChecked() : m_bValues[i];
        if (m_pBoxes[i])
            entries.append({QString::fromLatin1(kKeys[i]), CDataValue(next[i])});
    }
    QString reason;
    const bool saved = CMainAppGlobal::saveSystemGroup(kGeneral, entries, &reason);
    // A file in the way that could not be read is kept aside before the write, saved or not.
    MainSettings::tellSettingsSetAside();
    if (!saved) {
        // Nothing is applied: the boxes keep the change and Apply stays on for another try.
        showSaveFailed(reason);
        return;
    }
    std::copy(next, next + kSettingCount, m_bValues);
    if (m_pApply)
        m_pApply->setEnabled(false);
}

void CStartUpWidget::showSaveFailed(const QString &reason)
{
    // The box is built on the first failure and reused later, with only its text replaced. The
    // QPointer turns null if the box is destroyed, and then a new one is made.
    if (!m_pMessageBox) {
        m_pMessageBox = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(), this);
        m_pMessageBox->setButtonStyle(kOkButtonStyle);
        m_pMessageBox->setWarning(true);
    }
    m_pMessageBox->setText(
        CTextFormat::fill(localizedString(QStringLiteral("IDS_SETTINGS_GENERAL_MSG_BOX_SAVE_FAILED")), {reason}));
    m_pMessageBox->show();
    m_pMessageBox->center();
}
