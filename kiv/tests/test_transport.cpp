// Packet transport over a loopback TCP pair, with packets framed by the test itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/blowfish.h>
#include <thread>

#include "KivSettings.h"
#include "myfile/FileLog.h"
#include "mykeys/mykeys.h"
#include "mynet/TcpSocket.h"
#include "mythread/Scheduler.h"
#include "myutils/Checksum.h"
#include "test_keys.h"
#include "vantonet/VantoNet.h"

namespace {

// The documented framing, written here independently: CRC over 4 .. size-1, salt, index, size,
// message, fill, then Blowfish-CBC under transport key 2 with the vector "KIVPKT01".
std::string framePacket(uint16_t index, uint16_t sizeField, const std::string& message, bool badCrc = false)
{
    // A packet always has 8224 bytes on the wire: 24 bytes of header and room for a message of
    // 8200.
    unsigned char p[8224];
    std::memset(p, 0x5C, sizeof p);
    for (int i = 4; i < 20; ++i)
        p[i] = static_cast<unsigned char>(i * 13);
    // Index and size go out low byte first, so an index of 0x0102 is stored as 02 01.
    p[20] = index & 0xFF;
    p[21] = index >> 8;
    p[22] = sizeField & 0xFF;
    p[23] = sizeField >> 8;
    // There is no length check here: callers must keep the message within the 8200 bytes behind
    // the header.
    std::memcpy(p + 24, message.data(), message.size());
    // A size of 29 puts bytes 4 to 28 under the checksum. Sizes that cannot be right, such as 23
    // or 8225, fall back to 24, so the CRC stays inside the array and a bad size can still be
    // framed.
    unsigned crcEnd = sizeField <= 8224 && sizeField >= 24 ? sizeField : 24;
    unsigned crc = cksum(p + 4, crcEnd - 4);
    // Changing one bit is enough to make sure that the stored value differs from the right one.
    if (badCrc)
        crc ^= 1;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(crc >> (8 * i));
    unsigned char key[20];
    for (int i = 0; i < 20; ++i)
        key[i] = static_cast<unsigned char>(i % 4 + 1);
    BF_KEY bf;
    BF_set_key(&bf, 20, key);
    // BF_cbc_encrypt overwrites the vector while chaining, so each packet needs a fresh copy. The
    // length of 8224 is 1028 blocks of 8 bytes, so no padding is added.
    unsigned char iv[8] = {'K', 'I', 'V', 'P', 'K', 'T', '0', '1'};
    BF_cbc_encrypt(p, p, sizeof p, &bf, iv, BF_ENCRYPT);
    return std::string(reinterpret_cast<char*>(p), sizeof p);
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keys come first, because a VantoNet cannot be constructed without the key table.
        ASSERT_TRUE(InitKeysFrom(testKeys().client(), eClientKeyFile)) << KeysLoadError();
        listener.reset(new TcpSocket(0, "127.0.0.1"));
        client.reset(new TcpClientSocket);
        // Connect still runs in blocking mode, so the connection is complete when it returns. Both
        // ends become non-blocking only afterwards.
        ASSERT_EQ(client->Connect("127.0.0.1", listener->LocalPort()), 0);
        peer.reset(listener->Accept());
        client->ClearBlockingMode();
        peer->ClearBlockingMode();
        // The transports get raw pointers to sockets that the fixture owns, so the sockets have to
        // outlive them.
        sender.reset(new VantoNet(pthread_self(), client.get(), false, nullptr));
        receiver.reset(new VantoNet(pthread_self(), peer.get(), false, &log));
    }
    // Releases the transports before the keys and the timers. IntegrityFailuresEndTheConnection
    // also calls this in the middle of a test, so a later SetUp must find everything ready to be
    // built again.
    void TearDown() override
    {
        sender.reset();
        receiver.reset();
        ShutdownKeys();
        Timer::Shutdown();
    }

    // Polls until something other than "not available" comes back.
    tMessageReceptionStatus receive(tPacketMsg** packet, unsigned short* size, VantoNet* on = nullptr)
    {
        tMessageReceptionStatus s = eMRS_MsgNotAvailable;
        // Gives up after 5000 polls and then returns "not available", which the callers see as a
        // failed expectation.
        for (int i = 0; i < 5000 && s == eMRS_MsgNotAvailable; ++i) {
            s = (on ? on : receiver.get())->ReceiveMsg(packet, size);
            if (s == eMRS_MsgNotAvailable)
                Thread::SleepMs(1);
        }
        return s;
    }
    // Writes prepared bytes past the sending transport. The socket is non-blocking and may take
    // only a part, so the loop continues from the offset reached and waits a moment when nothing
    // was accepted.
    void sendRaw(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            int n = client->Send(bytes.data() + done, static_cast<int>(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                Thread::SleepMs(1);
        }
    }

    TempDir dir;
    // Initialised from the directory above, so the two members have to stay in this order.
    FileLog log{dir.path + "/kiv.log"};
    std::unique_ptr<TcpSocket> listener, peer;
    std::unique_ptr<TcpClientSocket> client;
    std::unique_ptr<VantoNet> sender, receiver;
};

} // namespace

TEST_F(TransportTest, MessagesOfEverySizeRoundTrip)
{
    tAppMsg msg;
    // Covers both ends of the permitted range, and the pattern depends on the size so that no
    // message resembles the one before.
    for (unsigned size : {0u, 1u, 8200u}) {
        for (unsigned i = 0; i < 8200; ++i)
            msg.appdata[i] = static_cast<tByte>(i * 31 + size);
        ASSERT_TRUE(sender->SendMsgRequest(&msg, size));
        tPacketMsg* packet = nullptr;
        // Preset to another value, so that the empty message shows that the size is really
        // written.
        unsigned short got = 1234;
        ASSERT_EQ(receive(&packet, &got), eMRS_MsgAvailable) << size;
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(got, size);
        EXPECT_EQ(packet->size, size + 24);
        EXPECT_EQ(std::memcmp(packet->appmsg.appdata, msg.appdata, size), 0);
    }
    // The counter takes whole packets, whatever the message length: 3 x 8224 = 24672 bytes.
    EXPECT_EQ(receiver->GetDataCounter(), 3u * 8224u);
    receiver->ResetDataCounter();
    EXPECT_EQ(receiver->GetDataCounter(), 0u);
}

TEST_F(TransportTest, SplitArrivalAndTheByteCounter)
{
    std::string packet = framePacket(0, 24 + 5, "hello");
    tPacketMsg* got = nullptr;
    unsigned short size = 0;
    size_t offset = 0;
    unsigned expectedCounter = 0;
    // The pieces add up to 1000 + 7000 + 224 = 8224, with the first cut inside the message area
    // and the last piece completing the packet.
    for (size_t piece : {1000u, 7000u, 224u}) {
        sendRaw(packet.substr(offset, piece));
        offset += piece;
        expectedCounter += piece;
        tMessageReceptionStatus s = eMRS_MsgNotAvailable;
        // Stops as soon as the counter shows the whole piece, so the status kept is that of the
        // call that took its last bytes.
        for (int i = 0; i < 5000 && receiver->GetDataCounter() < expectedCounter; ++i) {
            s = receiver->ReceiveMsg(&got, &size);
            Thread::SleepMs(1);
        }
        EXPECT_EQ(receiver->GetDataCounter(), expectedCounter);
        // Until the last piece is in, the receiver must count the bytes but deliver nothing.
        EXPECT_EQ(s, offset < 8224 ? eMRS_MsgNotAvailable : eMRS_MsgAvailable);
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got->appmsg.appdata), 5), "hello");
}

TEST_F(TransportTest, BackToBackPacketsUseBothBuffers)
{
    // Both packets are in the stream before the first receive, so the receiver has to separate
    // them by length alone.
    sendRaw(framePacket(0, 24 + 3, "one") + framePacket(1, 24 + 3, "two"));
    tPacketMsg *first = nullptr, *second = nullptr;
    unsigned short size = 0;
    ASSERT_EQ(receive(&first, &size), eMRS_MsgAvailable);
    ASSERT_EQ(receive(&second, &size), eMRS_MsgAvailable);
    EXPECT_NE(first, second);
    // The first packet stays intact until the second one is delivered.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first->appmsg.appdata), 3), "one");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second->appmsg.appdata), 3), "two");
    sendRaw(framePacket(2, 24 + 5, "three"));
    tPacketMsg* third = nullptr;
    ASSERT_EQ(receive(&third, &size), eMRS_MsgAvailable);
    // The buffers alternate: the third packet lands where the first one was. A delivered packet
    // therefore stays valid during the next delivery but not the one after.
    EXPECT_EQ(third, first);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second->appmsg.appdata), 3), "two");
}

TEST_F(TransportTest, IntegrityFailuresEndTheConnection)
{
    struct Case {
        const char* name;
        std::string packet;
        tMessageReceptionStatus status;
        std::string line;
    } cases[] = {
        {"bad checksum", framePacket(0, 30, "abcdef", true), eMRS_CRCError,
         ": Received message #0 dropped due to bad CRC. Shutting down since we may have lost synchronization."},
        {"size 8225", framePacket(0, 8225, ""), eMRS_CorruptedMessage, "with corrupted size(8225)"},
        {"size 23", framePacket(0, 23, ""), eMRS_CorruptedMessage, "Received a message within buffer #0"},
        {"index out of window", framePacket(11, 24, ""), eMRS_IndexError,
         "Received message #11 with message index deviation higher than MAXALLOWEDREPETITION (last counter is "
         "0). Forced Shutdown connection!"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure ends the connection for good, so each case gets new sockets and transports.
        // The first round also replaces what the fixture had set up itself.
        TearDown();
        SetUp();
        // One more byte follows the bad packet. The next receive must report the end of the
        // connection all the same.
        sendRaw(c.packet + "x");
        // Starts as a non-null value, so that the null afterwards proves the pointer was cleared.
        tPacketMsg* packet = reinterpret_cast<tPacketMsg*>(1);
        unsigned short size = 0;
        EXPECT_EQ(receive(&packet, &size), c.status);
        EXPECT_EQ(packet, nullptr);
        // The client is still open here, so this end comes from the receiver's own shutdown after
        // the error.
        EXPECT_EQ(receive(&packet, &size), eMRS_EndOfConnectionReceived);
        std::string text = readFile(dir.path + "/kiv.log");
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_NE(text.find("[INFO]    VantoNetImpl::ReceiveMsg: #"), std::string::npos);
        EXPECT_NE(text.find(": End of connection received by peer. Graceful shutdown."), std::string::npos);
        // The log and its directory survive TearDown, so the file is removed to keep one case's
        // lines out of the next.
        log.Delete();
    }
}

TEST_F(TransportTest, IndexWindow)
{
    // The index may be ahead of the last one by 0 to 10, counted modulo 65536. From 65530, index 4
    // is 10 ahead and passes, 5 is 11 ahead and fails, and 65529 counts as 65535 ahead and fails
    // too.
    struct {
        uint16_t last, index;
        tMessageReceptionStatus status;
    } cases[] = {
        {65530, 65530, eMRS_MsgAvailable}, {65530, 65535, eMRS_MsgAvailable}, {65530, 0, eMRS_MsgAvailable},
        {65530, 4, eMRS_MsgAvailable},     {65530, 5, eMRS_IndexError},      {65530, 65529, eMRS_IndexError},
        {0, 10, eMRS_MsgAvailable},        {0, 11, eMRS_IndexError},         {7, 3, eMRS_IndexError},
    };
    for (const auto& c : cases) {
        std::string wire = framePacket(c.index, 24, "");
        tPacketMsg packet;
        // Relies on tPacketMsg having exactly the layout and length of the packet on the wire.
        std::memcpy(&packet, wire.data(), sizeof packet);
        unsigned char key[20];
        for (int i = 0; i < 20; ++i)
            key[i] = static_cast<unsigned char>(i % 4 + 1);
        BF_KEY bf;
        BF_set_key(&bf, 20, key);
        unsigned char iv[8] = {'K', 'I', 'V', 'P', 'K', 'T', '0', '1'};
        BF_cbc_encrypt(reinterpret_cast<unsigned char*>(&packet), reinterpret_cast<unsigned char*>(&packet), 8224,
                       &bf, iv, BF_DECRYPT);
        EXPECT_EQ(VantoNetImpl::CheckPacket(packet, c.last), c.status) << c.last << " " << c.index;
    }
    // The same over the wire: 0, then 10 (a jump of 10), then 21 is refused.
    sendRaw(framePacket(0, 24, "") + framePacket(10, 24, "") + framePacket(21, 24, ""));
    tPacketMsg* packet = nullptr;
    unsigned short size = 0;
    EXPECT_EQ(receive(&packet, &size), eMRS_MsgAvailable);
    EXPECT_EQ(receive(&packet, &size), eMRS_MsgAvailable);
    // The last accepted index is now 10, so 21 is 11 ahead and outside the window.
    EXPECT_EQ(receive(&packet, &size), eMRS_IndexError);
}

TEST_F(TransportTest, HistoriesAndResend)
{
    // Before anything was sent, the resend is an empty message.
    ASSERT_TRUE(sender->ResendMsgHistoryOut());
    tPacketMsg* packet = nullptr;
    unsigned short size = 99;
    ASSERT_EQ(receive(&packet, &size), eMRS_MsgAvailable);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(packet->index, 0);

    tAppMsg msg;
    std::memset(&msg, 0, sizeof msg);
    // The type is the first two message bytes, low byte first, so 34 12 reads as 0x1234.
    msg.appdata[0] = 0x34;
    msg.appdata[1] = 0x12;
    std::memcpy(msg.appdata + 2, "abc", 3);
    ASSERT_TRUE(sender->SendMsgRequest(&msg, 5));
    // A resend repeats the message but takes a new index. The empty resend had 0 and the message
    // 1, so this one has 2.
    ASSERT_TRUE(sender->ResendMsgHistoryOut());
    ASSERT_EQ(receive(&packet, &size), eMRS_MsgAvailable);
    EXPECT_EQ(packet->index, 1);
    ASSERT_EQ(receive(&packet, &size), eMRS_MsgAvailable);
    EXPECT_EQ(packet->index, 2);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(packet->appmsg.appdata, msg.appdata, 5), 0);
    EXPECT_EQ(packet->appmsg.Type(), 0x1234);

    // The caller stores the incoming message as history itself, and the comparisons below refer to
    // this copy.
    receiver->UpdateHistoryIn(&packet->appmsg, size);
    EXPECT_EQ(receiver->GetHistoryMsgType(), 0x1234);
    EXPECT_TRUE(receiver->DoesHistoryInMatch(&msg, 5));
    // Both length and content must agree: a shorter length fails even though the first four bytes
    // are equal.
    EXPECT_FALSE(receiver->DoesHistoryInMatch(&msg, 4));
    msg.appdata[4] = 'x';
    EXPECT_FALSE(receiver->DoesHistoryInMatch(&msg, 5));
    EXPECT_TRUE(receiver->IsReadyForWrite());
}

TEST_F(TransportTest, PeerClosingMidPacketEndsTheConnection)
{
    sendRaw(framePacket(0, 24, "").substr(0, 5000));
    tPacketMsg* packet = nullptr;
    unsigned short size = 0;
    // Makes sure the receiver already holds 5000 of the 8224 bytes before the connection is
    // closed, so that the end falls inside a packet.
    for (int i = 0; i < 5000 && receiver->GetDataCounter() < 5000; ++i) {
        receiver->ReceiveMsg(&packet, &size);
        Thread::SleepMs(1);
    }
    client.reset();
    EXPECT_EQ(receive(&packet, &size), eMRS_EndOfConnectionReceived);
    // The half packet must not be handed out.
    EXPECT_EQ(packet, nullptr);
}

TEST_F(TransportTest, PartialWriteIsCompletedOrGivenUp)
{
    // Small buffers on both sides make it likely that a packet of 8224 bytes cannot be written in
    // one go.
    client->SetBufSndSize(4096);
    peer->SetBufRcvSize(4096);
    tAppMsg msg;
    // Adding i / 256 makes neighbouring blocks of 256 bytes differ, so data shifted by a whole
    // block would be noticed.
    for (unsigned i = 0; i < sizeof msg.appdata; ++i)
        msg.appdata[i] = static_cast<tByte>(i * 7 + i / 256);
    // A slow reader takes the packets apart while the sender completes them; each must arrive whole.
    std::atomic<bool> done{false};
    std::atomic<int> intact{0}, broken{0};
    // Only this thread uses the receiver while the main thread uses the sender. The message is
    // read by both and not changed while the thread runs.
    std::thread reader([&] {
        while (!done) {
            tPacketMsg* packet = nullptr;
            unsigned short size = 0;
            tMessageReceptionStatus s = receiver->ReceiveMsg(&packet, &size);
            if (s == eMRS_MsgAvailable && size == 8200 && std::memcmp(packet->appmsg.appdata, msg.appdata, 8200) == 0)
                ++intact;
            else if (s != eMRS_MsgNotAvailable)
                ++broken;
            // The pause keeps the reader slower than the sender, so the buffers stay full.
            Thread::SleepMs(2);
        }
    });
    bool allSent = true;
    for (int i = 0; i < 4; ++i) {
        // A send that finds no room at all fails at once; one that finds some completes the packet.
        for (int w = 0; w < 5000 && client->IsReadyForWrite() != 1; ++w)
            Thread::SleepMs(1);
        // The send stands on the left of the &&, so it is carried out even after an earlier one
        // failed.
        allSent = sender->SendMsgRequest(&msg, 8200) && allSent;
    }
    EXPECT_TRUE(allSent);
    // Waits until four results have been counted, good or bad, before the reader is told to stop.
    for (int w = 0; w < 10000 && intact + broken < 4; ++w)
        Thread::SleepMs(1);
    done = true;
    reader.join();
    EXPECT_EQ(intact, 4);
    EXPECT_EQ(broken, 0);

    // Nobody reads: the packet cannot be completed and the send gives up after the limit.
    KivTimingSettings().partial_send_completion_ms = 100;
    bool result = true;
    // The first packets may still fit into the buffers, so sends are repeated until one fails, at
    // most 100 times.
    for (int i = 0; i < 100 && result; ++i)
        result = sender->SendMsgRequest(&msg, 8200);
    EXPECT_FALSE(result);
    // The settings are shared by the whole process, so later tests need the longer limit back.
    KivTimingSettings().partial_send_completion_ms = 2000;
}

TEST_F(TransportTest, CapturedPacketDecryptsWithOpensslEnc)
{
    tAppMsg msg;
    std::memset(&msg, 0, sizeof msg);
    std::memcpy(msg.appdata, "captured message", 16);
    ASSERT_TRUE(sender->SendMsgRequest(&msg, 16));
    std::string wire;
    char buf[8224];
    // Reads from the socket itself and not through the receiver, which keeps the packet encrypted.
    // Each call asks only for what is missing, so buf cannot overflow.
    for (int i = 0; i < 5000 && wire.size() < 8224; ++i) {
        int n = peer->Recv(buf, static_cast<int>(8224 - wire.size()), nullptr);
        if (n > 0)
            wire.append(buf, n);
        else
            Thread::SleepMs(1);
    }
    ASSERT_EQ(wire.size(), 8224u);
    writeFile(dir.path + "/packet", wire);
    // The command takes a 16-byte key. Blowfish repeats its key cyclically in the key schedule, so
    // four rounds of a four-byte pattern give the same result as the five rounds of the 20-byte
    // key.
    std::string pattern16;
    for (int i = 0; i < 4; ++i)
        pattern16 += kTransportPattern;
    int status = 0;
    // The packet consists of whole blocks, hence -nopad. Blowfish is in OpenSSL's legacy provider,
    // and the vector is written as the hex codes of its eight characters.
    runCommand("openssl enc -d -bf-cbc -nopad -provider legacy -provider default -K " + pattern16 +
                   " -iv 4B4956504B543031 -in '" + dir.path + "/packet' -out '" + dir.path + "/plain'",
               &status);
    ASSERT_EQ(status, 0);
    std::string plain = readFile(dir.path + "/plain");
    ASSERT_EQ(plain.size(), 8224u);
    unsigned size = static_cast<unsigned char>(plain[22]) | static_cast<unsigned char>(plain[23]) << 8;
    // 24 bytes of header and 16 of message.
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(plain.substr(24, 16), "captured message");
    // The checksum covers bytes 4 to size-1, here 36 bytes, without the stored CRC and the fill.
    writeFile(dir.path + "/crc", plain.substr(4, size - 4));
    std::string out = runCommand("cksum < '" + dir.path + "/crc'");
    // cksum prints the CRC first and then the length, so the text up to the first blank is the
    // value wanted.
    unsigned long crc = std::stoul(out.substr(0, out.find(' ')));
    unsigned long stored = 0;
    for (int i = 3; i >= 0; --i)
        stored = stored << 8 | static_cast<unsigned char>(plain[i]);
    EXPECT_EQ(crc, stored);
}

TEST_F(TransportTest, OversizedMessageIsAProgrammingError)
{
    tAppMsg msg;
    std::memset(&msg, 0, sizeof msg);
    // The statement runs in a child process, which is expected to die there. The log file it
    // writes remains on disk, where the parent reads it afterwards.
    EXPECT_DEATH(
        {
            FileLog fatal(dir.path + "/fatal.log");
            VantoNet link(pthread_self(), client.get(), false, &fatal);
            link.SendMsgRequest(&msg, 8201);
        },
        "");
    std::string text = readFile(dir.path + "/fatal.log");
    EXPECT_NE(text.find("[FATAL]   VantoNetImpl::SendMsgRequest: #"), std::string::npos);
    EXPECT_NE(text.find(": Sending attempted with message of size 8201 higher than accepted value: 8200."),
              std::string::npos)
        << text;
}

TEST(TransportKeys, DocumentedVectorAndExample)
{
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kPacketIV), 8), "KIVPKT01");
    unsigned char key[20];
    for (int i = 0; i < 20; ++i)
        key[i] = static_cast<unsigned char>(i % 4 + 1);
    BF_KEY bf;
    BF_set_key(&bf, 20, key);
    unsigned char iv[8], block[8] = {};
    // Encryption changes the vector it is given, so the constant is copied first.
    std::memcpy(iv, kPacketIV, 8);
    BF_cbc_encrypt(block, block, 8, &bf, iv, BF_ENCRYPT);
    EXPECT_EQ(hexOf(block, 8), "454989CF63A8DB58");
}

TEST(TransportKeys, ATransportNeedsTheKeyTable)
{
    // Earlier tests in the same process may have loaded keys, so the table is removed first.
    ShutdownKeys();
    EXPECT_THROW(VantoNet(pthread_self(), nullptr, false, nullptr), std::logic_error);
}
