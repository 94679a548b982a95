/*
 * Builds the Linux set of layers: USB watch, port candidates, volume lookup and ejector. The
 * caller owns them through the unique pointers in the returned struct, and the paths and the eject
 * command come from the options.
 */
#include "DevMgrLayers.h"

#include "CProcessEjector.h"
#include "UdevLayers.h"

#include "CPortDiscovery.h"

namespace {

// The same candidates DeviceHost matches, so that both agree on the modem's port.
class CTtyPortCandidates : public IPortCandidates
{
public:
    explicit CTtyPortCandidates(const QString &devRoot) { m_discovery.setDevRoot(devRoot); }
    QStringList candidates() const override { return m_discovery.ttyCandidates(); }

private:
    CPortDiscovery m_discovery;
};

} // namespace

DevMgrLayers makeLinuxLayers(const LinuxDevOptions &options)
{
    DevMgrLayers layers;
    layers.usb = std::make_unique<CUdevUsbWatch>();
    layers.ports = std::make_unique<CTtyPortCandidates>(options.devRoot);
    layers.volumes = std::make_unique<CUdevVolumeLookup>(options.mountInfoPath);
    layers.ejector = std::make_unique<CProcessEjector>(options.ejectCommand);
    return layers;
}
