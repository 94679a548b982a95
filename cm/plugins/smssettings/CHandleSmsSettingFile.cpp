/*
 * Holds the SMS settings as one value tree in memory and mirrors it to an XML file. Loading takes
 * the tree from that file, or writes the operator's defaults to it and reads them back. Getters
 * look their key up through entry(), and setters hand key and value pairs to set(), which saves a
 * changed copy and then adopts it. Until LoadSmsSettingFile() has run, the getters have no stored
 * values to report. profileOf() stands apart: it turns a validity index into a device request
 * without touching the tree.
 */
#include "CHandleSmsSettingFile.h"

#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CPersoManager.h>

#include <QtCore/QFileInfo>

namespace {
const char kSource[] = "chandlesmssettingfile";
}

// The tree starts as the plain value 0 and not as a map, which is why entry() and set() test
// isObject() before they use it.
CHandleSmsSettingFile::CHandleSmsSettingFile() : m_settings(0)
{
}

QString CHandleSmsSettingFile::filePath()
{
    return CMainAppGlobal::getUserDataPath() + QStringLiteral("/SmsSetting.xml");
}

BLSmsSetProfileReq CHandleSmsSettingFile::profileOf(int validity, bool deliveryReport)
{
    static const BLSmsSetProfileReq table[] = {{1, 0, 0, 12, false}, {1, 0, 0, 24, false},
                                                {1, 0, 30, 0, false}, {1, 255, 0, 0, false}};
    // The range test keeps the lookup inside the four rows. Index 1 gives {1, 0, 0, 24}, while -1
    // (a combo box without a selection) and 4 both take row 3.
    BLSmsSetProfileReq request = table[validity >= 0 && validity <= 3 ? validity : 3];
    // The table is shared and constant, so the report flag goes into the copy; the false in each
    // row is only a placeholder.
    request.blDeliveryReport = deliveryReport;
    return request;
}

void CHandleSmsSettingFile::LoadSmsSettingFile()
{
    const QString path = filePath();
    CDataValue tree;
    if (QFileInfo::exists(path)) {
        // Reading goes into a local tree, so a file that fails to read or fails the shape check
        // leaves m_settings as it was.
        if (tree.readFileOfShape(path, &CDataValue::isMapShape)) {
            m_settings = tree;
            return;
        }
        // An unreadable file counts as missing; the save below keeps it aside before writing.
        CLogFile(kSource, __FUNCTION__) << "cannot read " << path << ": " << CDataValue::lastError();
    }
    const CPersoManager *config = CPersoManager::instance(QStringLiteral("SMS MODULE"));
    if (!config) {
        // No operator defaults: the settings stay empty until the user applies some.
        CLogFile(kSource, __FUNCTION__) << "no \"SMS MODULE\" in the operator configuration: no default settings";
        return;
    }
    CDataValue defaults = config->getConfigData(QStringLiteral("SMS_SETTING_CONFIG_DATA"));
    if (!defaults.saveFileAs(path)) {
        CLogFile(kSource, __FUNCTION__) << "cannot write " << path << ": " << CDataValue::lastError();
        return;
    }
    // The defaults are read back from the file, so memory starts from what was really stored and
    // not from the operator's tree.
    if (tree.readFile(path))
        m_settings = tree;
    else
        CLogFile(kSource, __FUNCTION__) << "cannot read back " << path << ": " << CDataValue::lastError();
}

const CDataValue &CHandleSmsSettingFile::entry(const char *key) const
{
    // The function returns a reference, so the fallback has to outlive the call; a static empty
    // value does.
    static const CDataValue none;
    return m_settings.isObject() ? m_settings.mapGet(key) : none;
}

bool CHandleSmsSettingFile::set(std::initializer_list<Entry> entries)
{
    // The change is made on a copy; nothing loaded starts a fresh tree (cm/core keeps an unreadable
    // file aside before it writes).
    CDataValue next = m_settings.isObject() ? m_settings : CDataValue(VALUE_TYPE_MAP);
    // Only the named keys change. All others, such as the SMSC address, travel along in the copy
    // and are written back with it.
    for (const Entry &e : entries)
        next.mapSet(e.key, e.value);
    if (!next.saveFileAs(filePath())) {
        m_lastSaveError = CDataValue::lastErrorReason();
        CLogFile(kSource, __FUNCTION__) << "cannot save " << filePath() << ": " << CDataValue::lastError();
        return false;
    }
    m_settings = next;
    // Cleared on success, so that lastSaveError() speaks of the latest set() call and not of an
    // older failure.
    m_lastSaveError.clear();
    return true;
}

bool CHandleSmsSettingFile::GetShowNewMessageText() const
{
    // Switches are stored as the integers 1 and 0; a nonzero number in the file reads as on.
    return entry("SMS_SETTING_SHOW_NEW_MESSAGE_TEXT").asInt() != 0;
}

bool CHandleSmsSettingFile::GetPlayAlert() const
{
    return entry("SMS_SETTING_PLAY_ALERT").asInt() != 0;
}

QString CHandleSmsSettingFile::GetMessageAlertAddress() const
{
    return entry("SMS_SETTING_ALERT_ADDRESS").asQString();
}

int CHandleSmsSettingFile::GetPreferStorage() const
{
    return entry("SMS_SETTING_PREFER_STORAGE").asInt();
}

bool CHandleSmsSettingFile::GetDeliveryReport() const
{
    return entry("SMS_SETTING_DELIVERY_REPORT").asInt() != 0;
}

int CHandleSmsSettingFile::GetValidPeriod() const
{
    // Returned as stored, without a range check; profileOf() copes with an index outside 0 to 3.
    return entry("SMS_SETTING_VALID_PERIOD").asInt();
}

QString CHandleSmsSettingFile::GetSMSCAddress() const
{
    return entry("SMS_SETTING_SMSC_ADDRESS").asQString();
}

bool CHandleSmsSettingFile::SetShowNewMessageText(bool on)
{
    return set({{"SMS_SETTING_SHOW_NEW_MESSAGE_TEXT", CDataValue(on ? 1 : 0)}});
}

bool CHandleSmsSettingFile::SetPlayAlert(bool on)
{
    return set({{"SMS_SETTING_PLAY_ALERT", CDataValue(on ? 1 : 0)}});
}

bool CHandleSmsSettingFile::SetMessageAlertAddress(const QString &path)
{
    return set({{"SMS_SETTING_ALERT_ADDRESS", CDataValue(path)}});
}

bool CHandleSmsSettingFile::SetPreferStorage(int storage)
{
    return set({{"SMS_SETTING_PREFER_STORAGE", CDataValue(storage)}});
}

bool CHandleSmsSettingFile::SetDeliveryReport(bool on)
{
    return set({{"SMS_SETTING_DELIVERY_REPORT", CDataValue(on ? 1 : 0)}});
}

bool CHandleSmsSettingFile::SetValidPeriod(int index)
{
    return set({{"SMS_SETTING_VALID_PERIOD", CDataValue(index)}});
}

bool CHandleSmsSettingFile::SetApplied(const Applied &values)
{
    // All six pairs go through a single set() call. Six separate setters would write the file six
    // times and could stop halfway with a mixed state.
    return set({{"SMS_SETTING_SHOW_NEW_MESSAGE_TEXT", CDataValue(values.showNew ? 1 : 0)},
                {"SMS_SETTING_PLAY_ALERT", CDataValue(values.playAlert ? 1 : 0)},
                {"SMS_SETTING_ALERT_ADDRESS", CDataValue(values.soundFile)},
                {"SMS_SETTING_PREFER_STORAGE", CDataValue(values.storage)},
                {"SMS_SETTING_DELIVERY_REPORT", CDataValue(values.deliveryReport ? 1 : 0)},
                {"SMS_SETTING_VALID_PERIOD", CDataValue(values.validity)}});
}
