// A configuration document through the model, then compared as the device's text against a
// fixed package document that exercises every mandatory rule.
#include "configcompare.h"
#include "configxmlmodel.h"

#include <cstdint>

static const QByteArray packageDocument = QByteArrayLiteral(
    "<CONTENT version=\"2\"><CustomerID Mandatory=\"yes\">ACME</CustomerID>"
    "<Hardware Mandatory=\"yes\"><Band UMTS2100=\"yes\" LTE800=\"yes\"/><PCB>P1</PCB><Flash>F</Flash>"
    "<RF_switcher>R</RF_switcher></Hardware>"
    "<Software><Helmdeck Mandatory=\"yes\"><WINDOWS>1</WINDOWS><MAC>2</MAC><LINUX>3</LINUX><WEBUI>4</WEBUI>"
    "</Helmdeck><Partition Mandatory=\"yes\">PT</Partition><USB_Driver Mandatory=\"yes\"><WINDOWS>u</WINDOWS>"
    "</USB_Driver><QCN>Q</QCN><LTEBANDCFG>L</LTEBANDCFG></Software></CONTENT>");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    ConfigXmlModel model;
    model.setContent(bytes);
    QString text;
    quint32 mask = 0x1ff;
    compareDeviceConfig(&text, bytes, packageDocument, &mask);
    return 0;
}
