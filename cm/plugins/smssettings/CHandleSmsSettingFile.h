#ifndef CHANDLESMSSETTINGFILE_H
#define CHANDLESMSSETTINGFILE_H

#include <CDataValue.h>
#include <records/SmsRecords.h>

#include <QtCore/QString>

#include <initializer_list>

// The SMS settings file "SmsSetting.xml" in the user-data folder. Every setter writes the whole file;
// a change becomes the store only when the file holds it, so a failed save leaves memory and file as
// they were and returns false (lastSaveError() then says why, in the user's words).
class CHandleSmsSettingFile
{
public:
    // The settings the page applies together, saved in one write.
    struct Applied {
        bool showNew = false;
        bool playAlert = false;
        QString soundFile;
        int storage = 4;
        bool deliveryReport = false;
        int validity = 0;
    };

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

    bool SetShowNewMessageText(bool on);
    bool SetPlayAlert(bool on);
    bool SetMessageAlertAddress(const QString &path);
    bool SetPreferStorage(int storage);
    bool SetDeliveryReport(bool on);
    bool SetValidPeriod(int index);
    // Every applied setting at once: the file holds all of them or none.
    bool SetApplied(const Applied &values);
    QString lastSaveError() const { return m_lastSaveError; }

private:
    struct Entry {
        const char *key;
        CDataValue value;
    };

    const CDataValue &entry(const char *key) const;
    bool set(std::initializer_list<Entry> entries);

    CDataValue m_settings;
    QString m_lastSaveError;
};

#endif // CHANDLESMSSETTINGFILE_H
