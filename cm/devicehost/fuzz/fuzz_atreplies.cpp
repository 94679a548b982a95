// Modem replies the AT layer and the built-in services parse: every command gets the input's
// bytes followed by "OK"; the first byte picks the operation. Nothing may crash or hang.
#include "CAtEngine.h"
#include "CAtSublayer.h"
#include "CBuiltinServices.h"
#include "ISerialPort.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "CTimeScale.h"

#include <QtCore/QCoreApplication>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

// Feeds fuzz input to the AT layer and the built-in services as if a modem had sent it. A scripted
// port stands in for the serial line: a finished command written to it queues the reply, and a
// later read hands that to the engine. The entry point builds a fresh port, engine, layer and
// services for each input, runs one operation and closes the engine. Result codes are ignored,
// since malformed replies may well produce errors.
class ScriptedPort : public ISerialPort
{
public:
    explicit ScriptedPort(const QByteArray &reply)
        : m_reply(reply)
    {
    }
    bool open(const QString &, QString *) override
    {
        m_open = true;
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &data, int) override
    {
        // A carriage return ends a command and 0x1A ends message text; a write with neither ending
        // queues no answer.
        if (data.endsWith('\r') || data.endsWith('\x1A')) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending += "\r\n" + m_reply + "\r\nOK\r\n";
            m_changed.notify_all();
        }
        return true;
    }
    ReadStatus read(QByteArray *out, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waiting releases the mutex, so write and interrupt can get in. The predicate is checked
        // again on each wake-up, which covers spurious ones.
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_stopped || !m_pending.isEmpty(); });
        // Checked before the pending bytes: once interrupted, the port delivers nothing more, even
        // if a reply is queued. open does not reset the flag, so a port serves one session.
        if (m_stopped)
            return ReadStopped;
        if (m_pending.isEmpty())
            return ReadTimeout;
        out->append(m_pending);
        m_pending.clear();
        return ReadData;
    }
    void interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    QByteArray m_reply;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_pending;
    bool m_open = false;
    bool m_stopped = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    // Static because QCoreApplication keeps references to argc and argv, and the one instance
    // lives on across inputs.
    static int argc = 1;
    static char name[] = "fuzz_atreplies";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    CTimeScale::setScale(0.001);

    // Byte 25, for example, gives 25 % 12 = 1, the phonebook case; 11 falls to the default branch.
    const int operation = data[0] % 12;
    // A one-byte input leaves an empty reply, so commands then get just the final OK.
    const QByteArray reply(reinterpret_cast<const char *>(data + 1), int(size - 1));
    CAtEngine engine(std::unique_ptr<ISerialPort>(new ScriptedPort(reply)));
    engine.open(QStringLiteral("scripted"));
    CAtSublayer layer(&engine);
    CBusinessDispatcher dispatcher;
    CBuiltinServices services(&layer, &dispatcher, [] { return 38; });
    CDataValue request, answer;
    switch (operation) {
    case 0: {
        std::vector<TSmsListItem> items;
        layer.SMSGetList(items);
        // The references come from the parsed list, so the input also decides what is passed to
        // the delete.
        for (const TSmsListItem &item : items) {
            int op = 0;
            layer.SMSDelete(item.nIndex, op);
        }
        break;
    }
    case 1: {
        std::vector<TPbItem> items;
        layer.PBReadList(items);
        TPbBaseInfo info;
        info.name = L"A";
        info.number = "1";
        int index = 0;
        layer.PBWrite(0, info, index);
        break;
    }
    case 2: {
        TDeviceInfo info;
        layer.GetDeviceInfo(info);
        break;
    }
    case 3: {
        // Sizes that PDPGetContext requires: it is given bare pointers and cannot check them.
        char id[8], type[24], apn[128];
        layer.PDPGetContext(id, type, apn);
        break;
    }
    case 4: {
        TSmsStorageState state;
        layer.SMSGetStorageState(state);
        char centre[24];
        layer.SMSGetServiceCenter(centre);
        char value[10];
        layer.ECMGetAutoConnect(value);
        break;
    }
    case 5: {
        TSmsListItem item;
        int arrival = 0;
        // The notification line is fixed; the fuzzed part is the modem's answer to the read that
        // follows from it.
        layer.SMSReadNewSMS("+CMTI: \"SM\",3", item, arrival);
        break;
    }
    case 6:
        services.handleNetworkGetList(request, answer);
        break;
    case 7:
        services.handleNetworkGetInfo(request, answer);
        break;
    case 8:
        services.handlePinCheckState(request, answer);
        break;
    case 9:
        services.handleGetDiagInfo(request, answer);
        break;
    case 10:
        services.handleSatInit(request, answer);
        break;
    default:
        // The reply's lines as unsolicited lines.
        for (const QByteArray &line : reply.split('\n'))
            services.handleUnsolicited(line.trimmed());
        break;
    }
    // Closed while the layer and the services still exist, as they are destroyed only on return.
    engine.close();
    return 0;
}
