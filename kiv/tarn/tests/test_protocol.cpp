// Message bodies, the checks on server messages and chunk reassembly.
#include <gtest/gtest.h>

#include <cstring>
#include <openssl/sha.h>
#include <vector>

#include "mymem/Buffer.h"
#include "priv/AppMsg.h"
#include "priv/ChunkManagerIn.h"

namespace {

// Writes a message the way a server does.
struct MsgWriter {
    std::vector<tByte> bytes;
    // Low byte first, so 0x0136 is stored as 36 01. Each writer returns the object itself, so
    // calls chain in the order of the fields.
    MsgWriter& u16(tUInt16 v)
    {
        bytes.push_back(static_cast<tByte>(v));
        bytes.push_back(static_cast<tByte>(v >> 8));
        return *this;
    }
    MsgWriter& u32(tUInt32 v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<tByte>(v >> (8 * i)));
        return *this;
    }
    MsgWriter& str(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    // One file record: id, name, size, chunk count, then the fixed versions 7 and 9 that the field
    // checks below look for. A one-letter name makes it 22 bytes.
    MsgWriter& file(tUInt32 id, const std::string& name, tUInt32 size, tUInt32 chunks)
    {
        return u32(id).str(name).u32(size).u32(chunks).u32(7).u32(9);
    }
    // The 8200-byte area the client reads, with garbage beyond the received length.
    std::vector<tByte> area() const
    {
        // The filler is not zero, so a string that loses its terminator does not end by chance
        // just past the message. The message must not be longer than kAppMsgSize, or the copy
        // would run past the vector.
        std::vector<tByte> a(kAppMsgSize, 0x41);
        std::memcpy(a.data(), bytes.data(), bytes.size());
        return a;
    }
};

// Compares the parser's verdict on each body, then reads the fields of an accepted one. The chunk
// count must be the size divided by 65536, rounded up: 65537 bytes need 2 chunks, so a count of 1
// is refused.
TEST(AppMsgTest, VersionInfoCoherence)
{
    struct Case {
        const char* what;
        MsgWriter msg;
        tUInt32 length_cut; // bytes removed from the received length
        bool ok;
    };
    auto base = [] { return MsgWriter().u16(eMA_VersionInfo); };
    // The size 0xFFFFFFFF rounds up to 65536 chunks, the most a 16-bit chunk number can tell
    // apart. The record cut by one byte is still whole in the area, so only the length passed in
    // gives it away.
    std::vector<Case> cases = {
        {"empty set", base().u32(0).str("desc"), 0, true},
        {"two files", base().u32(2).str("d").file(1, "a", 0, 0).file(2, "b", 65537, 2), 0, true},
        {"65536 chunks", base().u32(1).str("d").file(1, "a", 0xFFFFFFFF, 65536), 0, true},
        {"65537 chunks", base().u32(1).str("d").file(1, "a", 1, 65537), 0, false},
        {"short chunk count", base().u32(1).str("d").file(1, "a", 65537, 1), 0, false},
        {"repeated id", base().u32(2).str("d").file(3, "a", 1, 1).file(3, "b", 1, 1), 0, false},
        {"reserved id", base().u32(1).str("d").file(0xFFFFFFFF, "a", 1, 1), 0, false},
        {"record past the length", base().u32(1).str("d").file(1, "a", 1, 1), 1, false},
        {"more files than records", base().u32(2).str("d").file(1, "a", 1, 1), 0, false},
    };
    for (auto& c : cases) {
        auto area = c.msg.area();
        tVersionInfo info;
        std::string why;
        const bool ok =
            AppMsg::ParseVersionInfo(area.data(), static_cast<tUInt32>(c.msg.bytes.size() - c.length_cut), &info, &why);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << why;
        if (!ok) {
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }

    // The second file is the one checked: a wrong step over the first record would shift all its
    // fields.
    auto two = base().u32(2).str("the set").file(1, "a", 0, 0).file(2, "b", 65537, 2);
    auto area = two.area();
    tVersionInfo info;
    std::string why;
    ASSERT_TRUE(AppMsg::ParseVersionInfo(area.data(), static_cast<tUInt32>(two.bytes.size()), &info, &why));
    EXPECT_EQ(info.description, "the set");
    ASSERT_EQ(info.files.size(), 2u);
    EXPECT_EQ(info.files[1].filename, "b");
    EXPECT_EQ(info.files[1].filesize, 65537u);
    EXPECT_EQ(info.files[1].filechunknb, 2u);
    EXPECT_EQ(info.files[1].fileversion, 7u);
    EXPECT_EQ(info.files[1].globalversion, 9u);
}

TEST(AppMsgTest, DownloadAuthGrantCoherence)
{
    auto grant = MsgWriter().u16(eMA_DownloadAuthGrant).str("auth-1").u16(2).str("127.0.0.2").str("127.0.0.3");
    auto area = grant.area();
    tDownloadAuthGrant g;
    std::string why;
    ASSERT_TRUE(AppMsg::ParseDownloadAuthGrant(area.data(), static_cast<tUInt32>(grant.bytes.size()), &g, &why));
    EXPECT_EQ(g.authorizationid, "auth-1");
    EXPECT_EQ(g.hosts, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));

    auto none = MsgWriter().u16(eMA_DownloadAuthGrant).str("x").u16(0);
    area = none.area();
    // The same g still holds two hosts from the grant above, so an empty list shows that parsing
    // replaces old hosts instead of adding to them.
    EXPECT_TRUE(AppMsg::ParseDownloadAuthGrant(area.data(), static_cast<tUInt32>(none.bytes.size()), &g, &why));
    EXPECT_TRUE(g.hosts.empty());

    // The last host name ends beyond the received length.
    area = grant.area();
    // Only the final zero is cut off, and it is still there in the area, so the parser has to go
    // by the length.
    EXPECT_FALSE(AppMsg::ParseDownloadAuthGrant(area.data(), static_cast<tUInt32>(grant.bytes.size() - 1), &g, &why));
    // A name with no terminator anywhere in the area.
    std::vector<tByte> open(kAppMsgSize, 'x');
    // Behind the code there is only 'x' up to the end of the vector. A search for the terminator
    // must stop at the length, or it would leave the allocation.
    WriteU16(open.data(), eMA_DownloadAuthGrant);
    EXPECT_FALSE(AppMsg::ParseDownloadAuthGrant(open.data(), kAppMsgSize, &g, &why));
}

TEST(AppMsgTest, RequestsAreRefusedWhenTheyWouldNotFit)
{
    tAppMsg msg;
    Buffer b(msg.appdata, kAppMsgSize);
    // Code, two strings and their terminators: exactly 8200 bytes fit, 8201 do not.
    const std::string model = "m";
    // 2 bytes for the code, 2 for "m" and its zero, 1 for the zero of this string: 8200 - 5 leaves
    // 8195 characters.
    const std::string fits(kAppMsgSize - 2 - 2 - 1, 'r');
    ASSERT_TRUE(AppMsg::BuildVersionReq(b, model, fits));
    EXPECT_EQ(b.WriteIndex(), kAppMsgSize);
    EXPECT_EQ(msg.Type(), eMA_VersionReq);
    EXPECT_FALSE(AppMsg::BuildVersionReq(b, model, fits + "r"));
    // The build before left the index at 8200; 0 shows that a refused request counts nothing as
    // written.
    EXPECT_EQ(b.WriteIndex(), 0u);

    const std::string imei = "123";
    // The third string takes 4 more bytes, so 8191 characters fill the area and the 8192 tried
    // next are one too many.
    ASSERT_TRUE(AppMsg::BuildDownloadAuthReq(b, model, std::string(kAppMsgSize - 2 - 2 - 1 - 4, 'r'), imei));
    EXPECT_EQ(b.WriteIndex(), kAppMsgSize);
    EXPECT_FALSE(AppMsg::BuildDownloadAuthReq(b, model, std::string(kAppMsgSize - 2 - 2 - 4, 'r'), imei));
}

// Checks the layout of messages that hold no strings. One buffer serves them all without a reset
// in between, so each expected length also shows that the builder starts again at index 0.
TEST(AppMsgTest, FixedBodies)
{
    tAppMsg msg;
    Buffer b(msg.appdata, kAppMsgSize);
    AppMsg::BuildChunkReq(b, 0x01020304, 0x0506);
    ASSERT_EQ(b.WriteIndex(), 8u);
    // Code, file id and chunk number, each low byte first: 0x01020304 becomes 04 03 02 01.
    const tByte req[] = {0x36, 0x01, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05};
    EXPECT_EQ(0, std::memcmp(msg.appdata, req, sizeof req));

    AppMsg::BuildChunkReceivedAckComplete(b, 9);
    ASSERT_EQ(b.WriteIndex(), 6u);
    // 0xFFFF stands where a partial acknowledgement has its count of packets, and no packet
    // numbers follow.
    EXPECT_EQ(ReadU16(msg.appdata + 4), 0xFFFF);

    AppMsg::BuildRttInfo(b, 0x0102030405060708ull);
    ASSERT_EQ(b.WriteIndex(), 10u);
    EXPECT_EQ(ReadU32(msg.appdata + 2), 0x05060708u);
    EXPECT_EQ(ReadU32(msg.appdata + 6), 0x01020304u);

    AppMsg::BuildEndCom(b, eDH_EndCom, eAbortRequestedError);
    tEndComAppMsg end(msg.appdata);
    EXPECT_EQ(end.Type(), eDH_EndCom);
    EXPECT_EQ(end.ReasonCode(), eAbortRequestedError);
}

TEST(AppMsgTest, ChunkDataChecks)
{
    std::vector<tByte> m(kAppMsgSize, 0);
    auto set = [&](tUInt16 chunk, tUInt16 packet, tUInt16 size) {
        WriteU16(m.data(), eDH_ChunkData);
        WriteU16(m.data() + 2, chunk);
        WriteU16(m.data() + 4, packet);
        WriteU16(m.data() + 6, size);
    };
    set(4, 3, 8192);
    EXPECT_EQ(AppMsg::CheckChunkData(m.data(), kAppMsgSize, 4), AppMsg::eChunkDataOk);
    EXPECT_EQ(AppMsg::CheckChunkData(m.data(), kAppMsgSize, 5), AppMsg::eChunkDataBad);
    EXPECT_EQ(AppMsg::CheckChunkData(m.data(), 7, 4), AppMsg::eChunkDataBad);
    set(4, 3, 8191);
    EXPECT_EQ(AppMsg::CheckChunkData(m.data(), kAppMsgSize, 4), AppMsg::eChunkDataBad);
    set(4, 8, 8192);
    // A chunk of 65536 bytes has packets 0 to 7. Number 8 gets a verdict of its own, apart from a
    // bad message.
    EXPECT_EQ(AppMsg::CheckChunkData(m.data(), kAppMsgSize, 4), AppMsg::eChunkDataIgnored);
}

// The bytes depend only on the arguments, so a test can build them again to compare. The cast
// keeps the low eight bits: with seed 1 a packet starts 1, 32, 63.
std::vector<tByte> packetOf(unsigned chunk_seed, unsigned p)
{
    std::vector<tByte> d(kChunkPacketSize);
    for (unsigned i = 0; i < d.size(); ++i)
        d[i] = static_cast<tByte>((p * kChunkPacketSize + i) * 31 + chunk_seed);
    return d;
}

TEST(ChunkManagerInTest, ReassemblyRepeatsAndDigest)
{
    ChunkManagerIn cm;
    std::vector<tByte> whole(kChunkSize);
    for (unsigned p = 0; p < 8; ++p) {
        auto d = packetOf(1, p);
        std::memcpy(whole.data() + p * kChunkPacketSize, d.data(), d.size());
    }
    // Packet 3 comes twice and packet 6 last, so the chunk is still incomplete after eight
    // arrivals; a count that took the repeat for a new packet would be caught before the ninth.
    const unsigned order[] = {7, 0, 3, 3, 1, 2, 4, 5, 6};
    for (unsigned i = 0; i < 9; ++i) {
        EXPECT_FALSE(cm.IsReceivedAll());
        auto d = packetOf(1, order[i]);
        ASSERT_TRUE(cm.SetChunkPacket(static_cast<unsigned short>(order[i]), d.data()));
        cm.SetPacketStatusAsReceived(static_cast<unsigned short>(order[i]));
    }
    EXPECT_TRUE(cm.IsReceivedAll());
    EXPECT_EQ(cm.NumberOfReceivedPacket(), 8u);
    EXPECT_EQ(cm.NbOfAccumulatedPacket(), 9u);

    tByte expected[20];
    SHA1(whole.data(), whole.size(), expected);
    EXPECT_EQ(0, std::memcmp(cm.GetChunkChecksum(), expected, 20));
    ChunkBuffer copy(cm.GetChunkData());
    for (unsigned i : {0u, 8191u, 8192u, 65535u})
        EXPECT_EQ(copy.GetValue(i), whole[i]) << i;

    // An out-of-range packet is refused but still counted as traffic.
    std::vector<tByte> junk(kChunkPacketSize, 0xEE);
    // Packet 8 would start at byte 65536, just past the end of the chunk.
    EXPECT_FALSE(cm.SetChunkPacket(8, junk.data()));
    cm.SetPacketStatusAsReceived(8);
    EXPECT_EQ(cm.NbOfAccumulatedPacket(), 10u);
    EXPECT_EQ(cm.NumberOfReceivedPacket(), 8u);
    EXPECT_EQ(0, std::memcmp(cm.GetChunkChecksum(), expected, 20));

    // The next chunk starts from nothing received; the accumulator runs on until cleared.
    cm.Clear();
    EXPECT_EQ(cm.NumberOfReceivedPacket(), 0u);
    EXPECT_EQ(cm.FirstReceivedPacket(), 0xFFFF);
    EXPECT_EQ(cm.NbOfAccumulatedPacket(), 10u);
    cm.ClearAccumulatedPacket();
    EXPECT_EQ(cm.NbOfAccumulatedPacket(), 0u);
}

// The digest is built while packets come in; whatever the order, and whatever a packet sent again
// carries, it must be the SHA-1 of the bytes the chunk holds in the end, as a pass over them gives.
TEST(ChunkManagerInTest, DigestFollowsTheStoredBytesInAnyOrder)
{
    struct Arrival {
        unsigned short packet;
        unsigned version; // other bytes for another version
    };
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
    };
    // SHA-1 takes bytes in order and cannot give any back. When packet 1 changes after 0, 1 and 2
    // are in, a digest already run over them no longer holds. When packet 5 changes while 1 to 4
    // are missing, a digest built in order has not reached it yet.
    const std::vector<Case> cases = {
        {"in turn", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        {"reversed", {{7, 0}, {6, 0}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {"gap filled last", {{0, 0}, {1, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {2, 0}}},
        {"same bytes again", {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        {"hashed packet changed", {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        {"early packet changed", {{5, 0}, {0, 0}, {5, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 0}}},
        {"last packet changed", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {7, 2}}},
    };
    auto bytesOf = [](unsigned short p, unsigned version) { return packetOf(3 + 40 * version, p); };
    ChunkManagerIn cm;
    for (const Case& c : cases) {
        // One manager for every case, as a connection keeps it from chunk to chunk.
        cm.Clear();
        std::vector<tByte> whole(kChunkSize);
        for (const Arrival& a : c.arrivals) {
            const auto d = bytesOf(a.packet, a.version);
            ASSERT_TRUE(cm.SetChunkPacket(a.packet, d.data())) << c.name;
            cm.SetPacketStatusAsReceived(a.packet);
            // Overwrites in the order the manager is fed, so whole ends up with the bytes stored
            // last.
            std::memcpy(whole.data() + a.packet * kChunkPacketSize, d.data(), d.size());
        }
        ASSERT_TRUE(cm.IsReceivedAll()) << c.name;
        tByte expected[20];
        SHA1(whole.data(), whole.size(), expected);
        EXPECT_EQ(0, std::memcmp(cm.GetChunkChecksum(), expected, 20)) << c.name;
        // The chunk carries the same digest to the saver.
        tByte carried[20];
        cm.GetChunkData().GetCheckSum(carried);
        EXPECT_EQ(0, std::memcmp(carried, expected, 20)) << c.name;
        ChunkBuffer copy(cm.GetChunkData());
        for (unsigned i : {0u, 8191u, 8192u, 40000u, 65535u})
            EXPECT_EQ(copy.GetValue(i), whole[i]) << c.name << " byte " << i;

        // A packet stored after the digest was given changes it.
        const auto late = bytesOf(4, 7);
        // The digest was already asked for above, so a kept result must not be given again.
        // Version 7 makes seed 283, which is 27 after the cast, against 3 for version 0, so every
        // byte of the packet changes.
        cm.SetChunkPacket(4, late.data());
        std::memcpy(whole.data() + 4 * kChunkPacketSize, late.data(), late.size());
        SHA1(whole.data(), whole.size(), expected);
        EXPECT_EQ(0, std::memcmp(cm.GetChunkChecksum(), expected, 20)) << c.name << ", packet stored late";
    }

    // What comes back for a handed-over chunk holds other bytes: its digest is of those.
    ChunkBuffer other(nullptr);
    std::vector<tByte> zeros(kChunkSize, 0);
    ASSERT_TRUE(other.SetBlock(0, zeros.data(), kChunkSize));
    // The zeros get into the manager's chunk without passing through SetChunkPacket, so a digest
    // kept from the packets would be that of the old bytes.
    cm.ChunkDataToHand().Swap(other);
    tByte expected[20];
    SHA1(zeros.data(), zeros.size(), expected);
    EXPECT_EQ(0, std::memcmp(cm.GetChunkChecksum(), expected, 20));
}

TEST(ChunkManagerInTest, PartialAcknowledgementListsReceivedPackets)
{
    ChunkManagerIn cm;
    std::vector<tByte> d(kChunkPacketSize, 1);
    // Marked as 5, 0, 3 but expected back as 0, 3, 5: the list follows packet numbers, not
    // arrival.
    for (unsigned short p : {5, 0, 3}) {
        cm.SetChunkPacket(p, d.data());
        cm.SetPacketStatusAsReceived(p);
    }
    tAppMsg msg;
    Buffer b(msg.appdata, kAppMsgSize);
    AppMsg::BuildChunkReceivedAckPartial(b, 12, cm);
    ASSERT_EQ(b.WriteIndex(), 12u);
    const tUInt16 expected[] = {eDH_ChunkReceivedAck, 12, 3, 0, 3, 5};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(ReadU16(msg.appdata + 2 * i), expected[i]) << i;

    cm.Clear();
    for (unsigned short p : {1, 4})
        cm.SetPacketStatusAsReceived(p);
    EXPECT_EQ(cm.FirstReceivedPacket(), 1);
    // Goes on from where FirstReceivedPacket stopped. The position is kept in the manager, so that
    // call has to come first.
    EXPECT_EQ(cm.NextReceivedPacket(), 4);
    EXPECT_EQ(cm.NextReceivedPacket(), 0xFFFF);
    // Asking again past the end gives the same answer and does not start over.
    EXPECT_EQ(cm.NextReceivedPacket(), 0xFFFF);
}

} // namespace
