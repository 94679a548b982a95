#ifndef CHANDLESMSSETTINGFILE_H
#define CHANDLESMSSETTINGFILE_H

#include <CDataValue.h>
#include <records/SmsRecords.h>

#include <QtCore/QString>

// The SMS settings file "SmsSetting.xml" in the user-data folder. Every setter writes the whole file.
class CHandleSmsSettingFile
{
public:
    CHandleSmsSettingFile();

    static QString filePath();
    // The profile sent for a validity index (0 12 hours, 1 24 hours, 2 30 days, 3 the longest); an
    // index the page does not offer takes the longest period.
    static BLSmsSetProfileReq profileOf(int validity, bool deliveryReport);
    // Reads the file; a missing or unreadable one is replaced by the operator's defaults.
    void LoadSmsSettingFile();

    bool GetShowNewMessageText() const;
    bool GetPlayAlert() const;
    QString GetMessageAlertAddress() const;
    int GetPreferStorage() const;
    bool GetDeliveryReport() const;
    int GetValidPeriod() const;
    QString GetSMSCAddress() const;

    void SetShowNewMessageText(bool on);
    void SetPlayAlert(bool on);
    void SetMessageAlertAddress(const QString &path);
    void SetPreferStorage(int storage);
    void SetDeliveryReport(bool on);
    void SetValidPeriod(int index);

private:
    const CDataValue &entry(const char *key) const;
    void set(const char *key, const CDataValue &value);

    CDataValue m_settings;
};

#endif // CHANDLESMSSETTINGFILE_H
