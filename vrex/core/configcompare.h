#pragma once

#include <QByteArray>
#include <QString>

class ConfigXmlModel;

// Update steps that the comparison can leave out.
enum StepBit : quint32 {
    StepCdImage = 0x08,
    StepPerso = 0x10,
    StepStaticNv = 0x40,
    StepFileSystemExtras = 0x80,
    StepWebUi = 0x100,
};

// The value of the first recorded setting called name, or an empty string.
QString lookupSetting(const ConfigXmlModel &model, const QString &name);

// Reads the package's configuration into model and tells whether an update may rely on it: a
// configuration document whose customer is named and mandatory, whose mandatory flags say "yes"
// or "no", with a value for every mandatory setting and for "Flash". A damaged document must not
// pass as one without fields, which would compare equal to any device.
bool readPackageConfig(ConfigXmlModel *model, const QByteArray &packageConfig);

// Compares the device's configuration text with the package's; 0 when the device may be updated.
// Clears the bits of steps whose content the device already holds.
int compareDeviceConfig(QString *resultText, const QByteArray &deviceText, const QByteArray &packageConfig,
                        quint32 *stepMask);
