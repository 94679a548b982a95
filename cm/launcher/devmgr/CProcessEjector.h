#ifndef CPROCESSEJECTOR_H
#define CPROCESSEJECTOR_H

#include "DevMgrLayers.h"

// Ejects by running "<command> -- <name>" without a shell; a command that outlasts the time-out
// (scaled by CTimeScale) is killed.
class CProcessEjector : public IEjector
{
public:
    explicit CProcessEjector(const QString &command = QStringLiteral("eject"), int timeoutMs = kEjectTimeoutMs);
    void eject(const QString &name) override;
    void pause(int ms) override;

private:
    QString m_command;
    int m_timeoutMs;
};

#endif // CPROCESSEJECTOR_H
