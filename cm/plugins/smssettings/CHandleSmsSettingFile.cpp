#include "CHandleSmsSettingFile.h"

#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CPersoManager.h>

#include <QtCore/QFileInfo>

namespace {
const char kSource[] = "chandlesmssettingfile";
}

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
    BLSmsSetProfileReq request = table[validity >= 0 && validity <= 3 ? validity : 3];
    request.blDeliveryReport = deliveryReport;
    return request;
}

void CHandleSmsSettingFile::LoadSmsSettingFile()
{
    const QString path = filePath();
    CDataValue tree;
    if (QFileInfo::exists(path)) {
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
    if (tree.readFile(path))
        m_settings = tree;
    else
        CLogFile(kSource, __FUNCTION__) << "cannot read back " << path << ": " << CDataValue::lastError();
}

const CDataValue &CHandleSmsSettingFile::entry(const char *key) const
{
    static const CDataValue none;
    return m_settings.isObject() ? m_settings.mapGet(key) : none;
}

void CHandleSmsSettingFile::set(const char *key, const CDataValue &value)
{
    if (!m_settings.isObject()) {
        // Nothing could be loaded: start a tree of this entry (cm/core keeps an unreadable file aside).
        CDataValue fresh(VALUE_TYPE_MAP);
        fresh.mapSet(key, value);
        if (fresh.saveFileAs(filePath()))
            m_settings = fresh;
        return;
    }
    m_settings.mapSet(key, value);
    if (!m_settings.saveFile())
        CLogFile(kSource, __FUNCTION__) << "cannot save " << key << ": " << CDataValue::lastError();
}

bool CHandleSmsSettingFile::GetShowNewMessageText() const
{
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
    return entry("SMS_SETTING_VALID_PERIOD").asInt();
}

QString CHandleSmsSettingFile::GetSMSCAddress() const
{
    return entry("SMS_SETTING_SMSC_ADDRESS").asQString();
}

void CHandleSmsSettingFile::SetShowNewMessageText(bool on)
{
    set("SMS_SETTING_SHOW_NEW_MESSAGE_TEXT", CDataValue(on ? 1 : 0));
}

void CHandleSmsSettingFile::SetPlayAlert(bool on)
{
    set("SMS_SETTING_PLAY_ALERT", CDataValue(on ? 1 : 0));
}

void CHandleSmsSettingFile::SetMessageAlertAddress(const QString &path)
{
    set("SMS_SETTING_ALERT_ADDRESS", CDataValue(path));
}

void CHandleSmsSettingFile::SetPreferStorage(int storage)
{
    set("SMS_SETTING_PREFER_STORAGE", CDataValue(storage));
}

void CHandleSmsSettingFile::SetDeliveryReport(bool on)
{
    set("SMS_SETTING_DELIVERY_REPORT", CDataValue(on ? 1 : 0));
}

void CHandleSmsSettingFile::SetValidPeriod(int index)
{
    set("SMS_SETTING_VALID_PERIOD", CDataValue(index));
}
