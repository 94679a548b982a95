#ifndef VREX_SCSITRANSPORT_H
#define VREX_SCSITRANSPORT_H

#include <QString>

#include <scsi/sg.h>

// SCSI pass-through on a device node: open, one SG_IO request, close.
class ScsiTransport
{
public:
    virtual ~ScsiTransport() = default;
    // A handle, or -1 when the node cannot be opened.
    virtual int openDevice(const QString &path) = 0;
    // True when the kernel took the request; status, sense and data are the caller's business.
    virtual bool submit(int handle, sg_io_hdr_t *header) = 0;
    virtual void closeDevice(int handle) = 0;
};

// The kernel's sg driver: read-write, read-only as fallback.
class SgScsiTransport : public ScsiTransport
{
public:
    int openDevice(const QString &path) override;
    bool submit(int handle, sg_io_hdr_t *header) override;
    void closeDevice(int handle) override;
};

#endif
