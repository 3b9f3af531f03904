// The Tuvik stream receiver: frame assembly from received bytes and decoding of status frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TuvikFrames.h"
#include "TuvikTestPeer.h"
#include "arm/CTuvik.h"

using namespace orvix;
namespace tf = orvix::tuvikframes;
using Bytes = std::vector<uint8_t>;

namespace {

// Counter k (from 1) is 1000 * k + k - 1, so counter 1 is 1000, counter 2 is 2001, counter 5 is
// 5004 and counter 9 is 9008. The tests below check against these values.
tf::Status statusWith(int n)
{
    tf::Status s;
    s.counters.assign(static_cast<size_t>(n), 0);
    for (int k = 0; k < n; ++k)
        s.counters[static_cast<size_t>(k)] = 1000 * (k + 1) + k;
    return s;
}

// A default-built driver set to decode nine counters. The cases below assume latch bit 4 and
// stream latch code 7.
class Receiver : public ::testing::Test {
protected:
    CTuvik tuvik;
    CTuvikTestPeer peer{tuvik};
    void SetUp() override { peer.setDecoding(9); }
};

}  // namespace

// ---- Frame assembly --------------------------------------------------------------------------

TEST_F(Receiver, AssemblesFramesAndIgnoresBytesOutsideThem)
{
    // 0x41 and 0x03 come before any frame, 0x10 0x41 is a DLE without STX, and the 0x10 0x03 at
    // the end is a DLE ETX outside a frame. None of them may count as a frame.
    Bytes stream = {0x41, 0x03, 0x10, 0x41, 0x02, 0x10, 0x03};  // noise, a DLE not followed by STX
    tf::Status a = statusWith(9), b = statusWith(9);
    b.counters[0] = -5;
    Bytes fa = tf::frame(a), fb = tf::frame(b);
    stream.insert(stream.end(), fa.begin(), fa.end());
    // A doubled DLE followed by 0x55 opens nothing.
    stream.insert(stream.end(), {0x00, 0x10, 0x10, 0x55, 0x03});  // more noise between the frames
    stream.insert(stream.end(), fb.begin(), fb.end());
    peer.feed(stream);
    // Only the two real frames count. The second frame's values replace the first's, and the
    // receive state is back at 0 after the last DLE ETX.
    EXPECT_EQ(tuvik.Hz_RX(), 2);
    EXPECT_TRUE(tuvik.DataReceive());
    EXPECT_EQ(peer.counter(1), -5);
    EXPECT_EQ(peer.counter(9), 9008);
    EXPECT_EQ(peer.rxState(), 0);
}

TEST_F(Receiver, RepeatedDleBeforeStxStillOpensAFrame)
{
    Bytes f = tf::frame(statusWith(9));
    // The line now starts 10 10 10 02; the DLE that directly precedes STX still opens the frame.
    f.insert(f.begin(), {0x10, 0x10});
    peer.feed(f);
    EXPECT_EQ(tuvik.Hz_RX(), 1);
    EXPECT_EQ(peer.counter(2), 2001);
}

TEST_F(Receiver, DleStxInsideABodyIsDataAndDoesNotRestartTheFrame)
{
    // Counter 1 holds the bytes 10 02 10 10: on the line 10 10 02 10 10 10 10.
    tf::Status s = statusWith(9);
    // Little-endian, this value is 10 02 10 10, which goes out stuffed as 10 10 02 10 10 10 10.
    // Counters start at body offset 4, so frameData()[4] and [5] must be the collapsed 0x10 0x02.
    s.counters[0] = 0x10100210;
    peer.feed(tf::frame(s));
    EXPECT_EQ(tuvik.Hz_RX(), 1);
    EXPECT_EQ(peer.counter(1), 0x10100210);
    EXPECT_EQ(peer.counter(2), 2001);
    EXPECT_EQ(peer.frameData()[4], 0x10);
    EXPECT_EQ(peer.frameData()[5], 0x02);
}

TEST_F(Receiver, DleFollowedByOtherByteInBodyKeepsBoth)
{
    // Unstuffed 10 41 inside a body (a sender fault): both bytes are kept.
    peer.feed({0x10, 0x02, 0xAA, 0x10, 0x41, 0xBB, 0x10, 0x03});
    EXPECT_EQ(tuvik.Hz_RX(), 1);
    const uint8_t* d = peer.frameData();
    EXPECT_EQ(Bytes(d, d + 4), (Bytes{0xAA, 0x10, 0x41, 0xBB}));
}

// Each 10 10 read from the left collapses to one 10 and is counted. A lone 10 that follows a pair,
// or is followed by another byte, stays. So 10 10 10 41 gives 10 10 41 with one pair, and 10 10 10
// 10 gives two pairs.
TEST_F(Receiver, RemoveDleStuffingTakesPairsFromTheLeft)
{
    struct Case {
        Bytes in;
        Bytes out;
        int16_t pairs;
    };
    const Case cases[] = {
        {{0x10, 0x10, 0x10, 0x41}, {0x10, 0x10, 0x41}, 1},
        {{0x10, 0x10, 0x10, 0x10}, {0x10, 0x10}, 2},
        {{0x10, 0x10, 0x10}, {0x10, 0x10}, 1},
        {{0x41, 0x10}, {0x41, 0x10}, 0},
        {{0x10, 0x41, 0x10, 0x10, 0x42}, {0x10, 0x41, 0x10, 0x42}, 1},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        auto length = static_cast<int16_t>(c.in.size());
        // length is updated in place to the collapsed size, and the collapsed bytes are read back
        // from the receive buffer.
        EXPECT_EQ(peer.removeDleStuffing(c.in, length), c.pairs);
        ASSERT_EQ(length, static_cast<int16_t>(c.out.size()));
        EXPECT_EQ(Bytes(peer.rxBuffer(), peer.rxBuffer() + length), c.out);
    }
}

TEST_F(Receiver, ReceivedDoubledDleBecomesOne)
{
    // Counter bytes 10 10 10 41 go out as 10 10 10 10 10 10 41 and are stored as such; the
    // collapse gives back one 0x10 per pair.
    tf::Status s = statusWith(9);
    // Little-endian, 0x41101010 is 10 10 10 41. Every 0x10 is doubled on the line.
    s.counters[0] = 0x41101010;
    peer.feed(tf::frame(s));
    EXPECT_EQ(peer.counter(1), 0x41101010);
    EXPECT_EQ(peer.counter(2), 2001);
}

TEST_F(Receiver, FrameSplitOverSeveralDeliveriesIsContinued)
{
    Bytes f = tf::frame(statusWith(9));
    // Cuts fall at 1, 8, 15 and so on. Each cut gets a fresh driver, so no earlier frame is left
    // behind.
    for (size_t cut = 1; cut < f.size(); cut += 7) {
        CTuvik t;
        CTuvikTestPeer p{t};
        p.setDecoding(9);
        p.feed(Bytes(f.begin(), f.begin() + static_cast<long>(cut)));
        EXPECT_EQ(t.Hz_RX(), 0);
        p.feed(Bytes(f.begin() + static_cast<long>(cut), f.end()));
        // The frame counts only once the second delivery brings its DLE ETX.
        EXPECT_EQ(t.Hz_RX(), 1) << "cut at " << cut;
        EXPECT_EQ(p.counter(9), 9008);
    }
}

TEST_F(Receiver, EveryDleEtxCountsAndShortBodiesReadWhatEarlierFramesLeft)
{
    tf::Status s = statusWith(9);
    s.zeroFlags = 0x01FF;
    s.tempIn = 232;
    peer.feed(tf::frame(s));
    peer.clearPending();
    // A frame with an empty body still counts as received.
    peer.feed({0x10, 0x02, 0x10, 0x03});              // empty body
    // The two-byte body 03 00 is a little-endian zero-flag word of 0x0003. It sets flags 1 and 2
    // and clears 3 to 9, while counters and temperatures keep the first frame's values.
    peer.feed({0x10, 0x02, 0x03, 0x00, 0x10, 0x03});  // two bytes: only the zero flags are new
    EXPECT_EQ(tuvik.Hz_RX(), 3);
    EXPECT_TRUE(tuvik.DataReceive());
    EXPECT_TRUE(peer.zeroFlag(1));
    EXPECT_TRUE(peer.zeroFlag(2));
    EXPECT_FALSE(peer.zeroFlag(3));
    EXPECT_FALSE(peer.zeroFlag(9));
    EXPECT_EQ(peer.counter(5), 5004);
    EXPECT_DOUBLE_EQ(peer.tempIn(), 23.2);
}

TEST_F(Receiver, BodyThatDoesNotFitIsDroppedWhole)
{
    peer.feed(tf::frame(statusWith(9)));
    peer.clearPending();
    // A body of 300 bytes that itself holds a complete-looking frame: 10 10 02 ... 10 10 03.
    Bytes longBody(300, 0x55);
    tf::Status fake = statusWith(9);
    fake.counters[0] = 777;
    Bytes inner = tf::frame(fake);
    std::copy(inner.begin(), inner.end(), longBody.begin() + 270 - static_cast<long>(inner.size()));
    peer.feed(tf::frame(longBody));
    // The frame count stays 1 and DataReceive stays false after clearPending, so the overlong body
    // counts as nothing.
    EXPECT_EQ(tuvik.Hz_RX(), 1);
    EXPECT_FALSE(tuvik.DataReceive());
    EXPECT_EQ(peer.counter(1), 1000);
    EXPECT_EQ(peer.rxState(), 0);
    // The next frame is received normally.
    tf::Status next = statusWith(9);
    next.counters[0] = 42;
    peer.feed(tf::frame(next));
    EXPECT_EQ(tuvik.Hz_RX(), 2);
    EXPECT_EQ(peer.counter(1), 42);
}

TEST_F(Receiver, BodyOfExactlyTheBufferSizeFits)
{
    struct Case {
        Bytes body;  // as stored, doubled 0x10 bytes included
        bool counted;
    };
    // The limit applies to bytes as stored, before the collapse. 257 fits and 258 does not, and a
    // pair counts as two bytes.
    Bytes fits(257, 0x20), tooLong(258, 0x20);
    Bytes pairAtEnd(255, 0x20), pairCut(256, 0x20);
    // A doubled 0x10 ending exactly at the buffer's end fits; one that would cross it does not.
    pairAtEnd.insert(pairAtEnd.end(), {0x10, 0x10});
    pairCut.insert(pairCut.end(), {0x10, 0x10});
    const Case cases[] = {{fits, true}, {tooLong, false}, {pairAtEnd, true}, {pairCut, false}};
    for (const Case& c : cases) {
        CTuvik t;
        CTuvikTestPeer p{t};
        p.setDecoding(9);
        p.feed({0x10, 0x02});
        p.feed(c.body);
        p.feed({0x10, 0x03});
        EXPECT_EQ(t.Hz_RX(), c.counted ? 1 : 0) << "body of " << c.body.size();
        // The stored length is 0 again whether the body was counted or dropped.
        EXPECT_EQ(p.rxLength(), 0);
    }
}

TEST_F(Receiver, FrameCountStopsAt32767)
{
    // The count stops at 32767, the int16_t maximum: 32766 plus three frames gives 32767. After a
    // reset it counts from 0 again.
    tuvik.setHz_RX(32766);
    Bytes f = tf::frame(statusWith(9));
    peer.feed(f);
    peer.feed(f);
    peer.feed(f);
    EXPECT_EQ(tuvik.Hz_RX(), 32767);
    tuvik.setHz_RX(0);
    peer.feed(f);
    EXPECT_EQ(tuvik.Hz_RX(), 1);
}

// ---- Decoding ---------------------------------------------------------------------------------

class Decoding : public ::testing::TestWithParam<int> {
protected:
    CTuvik tuvik;
    CTuvikTestPeer peer{tuvik};
    int n = GetParam();
    // Each case decodes 6, 8 or 9 counters, so the fields after the counters move with n.
    void SetUp() override { peer.setDecoding(static_cast<int16_t>(n)); }
};

TEST_P(Decoding, CountersAreSignedLittleEndian)
{
    tf::Status s = statusWith(n);
    // Counters 1 to 6 get these values, and counter n is then overwritten with -7. For n = 6 that
    // replaces -123456, so counter 6 is never checked against it.
    const int32_t values[] = {-1, INT32_MIN, INT32_MAX, 1, 0x10203040, -123456};
    for (size_t k = 0; k < 6; ++k)
        s.counters[k] = values[k];
    s.counters[static_cast<size_t>(n - 1)] = -7;
    // Temperatures are in tenths of a degree: 0x00E8 = 232 gives 23.2, and 0x01F4 = 500 gives
    // 50.0.
    s.tempIn = 0x00E8;
    s.tempOut = 0x01F4;
    peer.feed(tf::frame(s));
    EXPECT_EQ(peer.counter(1), -1.0);
    EXPECT_EQ(peer.counter(2), -2147483648.0);
    EXPECT_EQ(peer.counter(3), 2147483647.0);
    EXPECT_EQ(peer.counter(4), 1.0);
    EXPECT_EQ(peer.counter(5), static_cast<double>(0x10203040));
    EXPECT_EQ(peer.counter(n), -7.0);
    // The fields after the counters sit at 4 + 4N and on.
    EXPECT_DOUBLE_EQ(peer.tempIn(), 23.2);
    EXPECT_DOUBLE_EQ(peer.tempOut(), 50.0);
}

TEST_P(Decoding, ZeroFlagsOneBitPerCounter)
{
    tf::Status s = statusWith(n);
    // Bits 0, 2 and 8 are set. For n of 6 or 8 the loop stops before flag 9.
    s.zeroFlags = 0x0105;  // counters 1, 3 and 9
    peer.feed(tf::frame(s));
    for (int i = 1; i <= n; ++i)
        EXPECT_EQ(peer.zeroFlag(i), i == 1 || i == 3 || i == 9) << "flag " << i;
}

TEST_P(Decoding, LatchCopiesThisFramesCounters)
{
    tf::Status s = statusWith(n);
    s.latch = 0;  // no latch
    peer.feed(tf::frame(s));
    EXPECT_FALSE(peer.latchPending());
    // The latch byte is the latch bit plus one, so bit 4 gives 5.
    s.latch = 5;  // LatchBit 4 + 1
    s.counters[0] = 11;
    peer.feed(tf::frame(s));
    s.counters[0] = 22;  // a second latch frame before the poll
    peer.feed(tf::frame(s));
    s.latch = 0;
    s.counters[0] = 33;
    peer.feed(tf::frame(s));
    // A later frame without latch keeps the latch pending. The second latch frame overwrote the
    // copy (22), while the current counters follow the last frame (33).
    EXPECT_TRUE(peer.latchPending());
    EXPECT_EQ(peer.latchedCounter(1), 22);
    EXPECT_EQ(peer.latchedCounter(n), peer.counter(n));
    EXPECT_EQ(peer.counter(1), 33);
}

INSTANTIATE_TEST_SUITE_P(Counters, Decoding, ::testing::Values(6, 8, 9));

TEST_F(Receiver, StreamPointsAndLatchesFollowTheStreamFlag)
{
    struct Case {
        bool streamOn;
        uint8_t latchByte;
        bool latch;
        bool streamPoint;
    };
    // LatchBit 4, stream latch code 7.
    const Case cases[] = {
        {false, 5, true, false}, {false, 8, false, false}, {true, 8, false, true},
        {true, 5, true, false},  {true, 0, false, false},  {false, 0, false, false},
    };
    for (const Case& c : cases) {
        // Clearing the pending flags keeps one case's latch or stream point from showing in the
        // next.
        peer.clearPending();
        peer.setStreamOn(c.streamOn);
        tf::Status s = statusWith(9);
        s.latch = c.latchByte;
        peer.feed(tf::frame(s));
        EXPECT_EQ(peer.latchPending(), c.latch) << int(c.latchByte) << " stream " << c.streamOn;
        EXPECT_EQ(peer.streamPointPending(), c.streamPoint) << int(c.latchByte) << " stream " << c.streamOn;
    }
}

TEST_F(Receiver, ButtonsFollowTheirBitsAndInversions)
{
    struct Case {
        uint8_t latchBit;
        bool latchInverted, button2Inverted;
        uint32_t mask;
        bool button3Inverted;
        uint8_t buttons;
        uint32_t inputs;
        bool b1, b2, b3;
    };
    // Button 1 reads the latch bit of the buttons byte, button 2 reads bit 5, and button 3 reads
    // the inputs word under the mask. Each honours its inversion: in the third case all inputs are
    // clear and all three read true.
    const Case cases[] = {
        {4, false, false, 1, false, 0x10, 0x1, true, false, true},
        {4, false, false, 1, false, 0x20, 0x0, false, true, false},
        {0, true, true, 1, true, 0x00, 0x0, true, true, true},
        {0, true, true, 128, false, 0x21, 0x80, false, false, true},
        {5, false, false, 32, false, 0x20, 0x40, true, true, false},
        // Input word with bit 31 set: button 3 is off whatever its inversion.
        {4, false, false, 1, true, 0x00, 0x80000000u, false, false, false},
        {4, false, false, 1, false, 0x00, 0x80000001u, false, false, false},
    };
    for (const Case& c : cases) {
        // Decoding is set again on the same driver for each case, so the bit choices and
        // inversions of one case do not carry into the next.
        peer.setDecoding(9, c.latchBit, c.latchInverted, c.button2Inverted, c.mask, c.button3Inverted);
        tf::Status s = statusWith(9);
        s.buttons = c.buttons;
        s.inputs = c.inputs;
        // A temperature after the button and input fields confirms those fields keep their
        // offsets.
        s.tempIn = 0x00E8;
        peer.feed(tf::frame(s));
        EXPECT_EQ(peer.button1(), c.b1) << "buttons " << int(c.buttons);
        EXPECT_EQ(peer.button2(), c.b2) << "buttons " << int(c.buttons);
        // With bit 31 of the inputs word set, button 3 reads false whatever its inversion, as the
        // last two cases show.
        EXPECT_EQ(peer.button3(), c.b3) << "inputs " << c.inputs;
        EXPECT_DOUBLE_EQ(peer.tempIn(), 23.2);
    }
}
