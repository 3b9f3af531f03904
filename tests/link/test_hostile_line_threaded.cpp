// The link libraries against a hostile line: a peer that never stops sending garbage, DLE bytes,
// a frame that never ends or frames longer than any buffer. The wired exchange returns within its
// deadline and never writes outside the caller's buffer; the wireless receive thread hands every
// byte over in order, the period command still goes out, and the close returns.
#include "ArmStandIn.h"
#include "LinkLibrary.h"
#include "PseudoTerminal.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <termios.h>

namespace orvix::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 5;

// Pseudo-random bytes in which no DLE stands: nothing in them can open or end a frame.
Bytes Garbage(size_t size)
{
    Bytes bytes(size);
    uint32_t seed = 2463534242u;
    for (auto& b : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<uint8_t>(seed);
        if (b == 0x10)
            b = 0x11;
    }
    return bytes;
}

Bytes Repeated(const Bytes& piece, size_t times)
{
    Bytes bytes;
    for (size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

// What the peer sends without end, and what an exchange on such a line gives.
struct HostileLine {
    const char* what;
    Bytes bytes;
    int16_t code;  // of the wired exchange
};

std::vector<HostileLine> HostileLines()
{
    Bytes neverEnding = {0x10, 0x02};
    const Bytes garbage = Garbage(1 << 16);
    neverEnding.insert(neverEnding.end(), garbage.begin(), garbage.end());
    return {
        {"endless garbage", garbage, 2},
        {"endless DLE bytes", Bytes(4096, 0x10), 2},
        {"a frame that never ends", neverEnding, 2},
        {"frames longer than the buffer", Repeated(Frame(Bytes(300, 0x55)), 20), 1},
        {"frames of doubled DLE longer than the buffer", Repeated(Frame(Bytes(300, 0x10)), 20), 1},
    };
}

// The caller's 100-byte buffer between two guard regions.
class GuardedBuffer {
public:
    static constexpr size_t Guard = 64;
    static constexpr size_t Size = 100;
    GuardedBuffer() : bytes_(Guard + Size + Guard, 0xA5) { std::fill_n(data(), Size, 0xCC); }
    uint8_t* data() { return bytes_.data() + Guard; }
    bool guardsIntact() const
    {
        const auto intact = [](auto first, auto last) {
            return std::all_of(first, last, [](uint8_t b) { return b == 0xA5; });
        };
        return intact(bytes_.begin(), bytes_.begin() + Guard) && intact(bytes_.end() - Guard, bytes_.end());
    }

private:
    Bytes bytes_;
};

class HostileLineTest : public testing::Test {
protected:
    DeviceFolder devices;
    PseudoTerminal line{devices, kPort};
};

TEST_F(HostileLineTest, WiredExchangeEndsInTimeAndKeepsToTheCallersBuffer)
{
    VantuComm link;
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    for (const auto& hostile : HostileLines()) {
        SCOPED_TRACE(hostile.what);
        ArmStandIn arm(line);
        arm.stream(hostile.bytes, 64, 20us, true);
        for (int exchange = 0; exchange < 3; ++exchange) {
            GuardedBuffer buffer;
            buffer.data()[0] = 0x41;
            int16_t length = 1;
            const auto start = std::chrono::steady_clock::now();
            const int16_t code = link.Trasmetti_Ricevi(buffer.data(), &length);
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(code, hostile.code);
            EXPECT_EQ(length, 1) << "a failed exchange leaves the length as it was";
            EXPECT_TRUE(buffer.guardsIntact());
            // The wait ends about 100 ms after the line first fell quiet, however long the bytes
            // go on; the bound is one that no machine's delays reach.
            EXPECT_LT(took, 20s);
        }
        arm.stopStream();
        tcflush(line.slave(), TCIOFLUSH);
    }
    EXPECT_EQ(link.ChiudiSeriale(nullptr), 1);
}

TEST_F(HostileLineTest, WiredReplyIsFoundAmidEndlessGarbage)
{
    VantuComm link;
    ASSERT_NE(link.ApriSeriale(nullptr, kPort, 115200), 0);
    ArmStandIn arm(line, [](const Bytes&) { return std::vector<ArmStandIn::Piece>{{Frame({0x42, 0x10})}}; });
    arm.stream(Garbage(1 << 16), 64, 20us, true);
    for (int exchange = 0; exchange < 5; ++exchange) {
        GuardedBuffer buffer;
        buffer.data()[0] = 0x41;
        int16_t length = 1;
        EXPECT_EQ(link.Trasmetti_Ricevi(buffer.data(), &length), 0);
        EXPECT_EQ(length, 2);
        EXPECT_EQ(buffer.data()[0], 0x42);
        EXPECT_EQ(buffer.data()[1], 0x10);
        EXPECT_TRUE(buffer.guardsIntact());
    }
    arm.stopStream();
    EXPECT_EQ(link.ChiudiSeriale(nullptr), 1);
}

TEST_F(HostileLineTest, WirelessReceiveThreadHandsEveryByteOverAndClosesInTime)
{
    VantuWiFiComm link;
    for (const auto& hostile : HostileLines()) {
        SCOPED_TRACE(hostile.what);
        TestWindow window;
        ASSERT_EQ(link.ApriSeriale(window.handle(), kPort, 115200), -1);
        ArmStandIn arm(line);
        arm.stream(hostile.bytes, 64, 20us, true);
        constexpr size_t Wanted = 20000;
        ASSERT_TRUE(window.pump([&] { return window.byteCount() >= Wanted / 2; }, 10s));
        // The period command goes out while the line floods.
        EXPECT_EQ(link.WiFi(20, 7), 1);
        ASSERT_TRUE(window.pump([&] { return window.byteCount() >= Wanted; }, 10s));
        EXPECT_TRUE(arm.waitReceived(8));
        EXPECT_EQ(arm.requests(), (std::vector<Bytes>{{0x49, 20, 7, 0x9B}}));

        // Closed while the peer goes on sending and the window is not pumped.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link.ChiudiSeriale(window.handle()), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the close returns";
        arm.stopStream();

        const Bytes got = window.bytes();
        EXPECT_EQ(window.badMessages(), 0);
        size_t mismatches = 0;
        for (size_t i = 0; i < got.size(); ++i)
            mismatches += got[i] != hostile.bytes[i % hostile.bytes.size()];
        EXPECT_EQ(mismatches, 0u) << "every byte, once and in order";
        tcflush(line.slave(), TCIOFLUSH);
    }
}

}  // namespace
}  // namespace orvix::test
