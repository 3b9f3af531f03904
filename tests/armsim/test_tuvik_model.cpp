// The simulated Tuvik arm's model: frames pushed at the commanded period, latch and stream-point
// marks, scripted faults and its commands.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimScript.h"
#include "TuvikModel.h"

using namespace orvix::armsim;
using namespace std::chrono_literals;
using Clock = TuvikModel::Clock;

namespace {

// The frame bodies in pushed output (collapsed, checksum included); pieces are joined first.
std::vector<Bytes> bodies(const std::vector<ArmSimModel::Piece>& pieces)
{
    // A frame may span several pieces, so they are joined before scanning. State 0 is outside a
    // frame, 1 after a DLE there, 2 inside a body and 3 after a DLE inside one. Bytes without a
    // closing DLE ETX never become a body.
    Bytes all;
    for (const auto& p : pieces)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    std::vector<Bytes> result;
    Bytes body;
    int state = 0;
    for (uint8_t b : all) {
        switch (state) {
        case 0: state = b == 0x10 ? 1 : 0; break;
        case 1:
            if (b == 0x02) {
                body.clear();
                state = 2;
            } else if (b != 0x10) {
                // Repeated DLEs outside a frame keep waiting for STX.
                state = 0;
            }
            break;
        case 2:
            if (b == 0x10)
                state = 3;
            else
                body.push_back(b);
            break;
        default:
            if (b == 0x03) {
                result.push_back(body);
                state = 0;
            } else {
                body.push_back(b);  // 0x10 doubled: one kept
                state = 2;
            }
            break;
        }
    }
    return result;
}

uint8_t sum(const Bytes& b)
{
    uint8_t s = 0;
    for (uint8_t x : b)
        s = static_cast<uint8_t>(s + x);
    return s;
}

struct TuvikModelTest : ::testing::Test {
    TuvikModel arm{6};
    Clock::time_point t0 = Clock::now();

    // A period command: 0x49, the period in milliseconds, then a code.
    void command(uint8_t period, uint8_t code, Clock::time_point at) { arm.onRequest({0x49, period, code}, at); }
    void apply(const std::string& line) { ASSERT_TRUE(arm.apply(splitWords(line))) << line; }
};

}  // namespace

TEST_F(TuvikModelTest, PushesOneFramePerPeriodUntilStopped)
{
    // There is no stream before a period command, so nothing is due however late push is called.
    EXPECT_FALSE(arm.nextPush());
    EXPECT_TRUE(arm.push(t0 + 1s).empty());
    command(20, 0, t0);
    EXPECT_EQ(arm.nextPush(), t0 + 20ms);
    EXPECT_TRUE(arm.push(t0 + 19ms).empty());
    // push returns every frame due up to the given time, here the one at 20 ms.
    EXPECT_EQ(bodies(arm.push(t0 + 20ms)).size(), 1u);
    EXPECT_EQ(bodies(arm.push(t0 + 79ms)).size(), 2u);  // 40 and 60 ms
    command(100, 0, t0 + 79ms);                         // a running stream keeps its phase
    EXPECT_EQ(arm.nextPush(), t0 + 80ms);
    EXPECT_EQ(bodies(arm.push(t0 + 280ms)).size(), 3u);  // 80, 180 and 280 ms
    command(0, 0, t0 + 290ms);
    EXPECT_FALSE(arm.nextPush());
    EXPECT_TRUE(arm.push(t0 + 2s).empty());
    // That is 1 + 2 + 3 frames.
    EXPECT_EQ(arm.framesPushed(), 6);
    EXPECT_EQ(arm.period(), 0);
    // answer never replies, yet the request still sets the period.
    EXPECT_EQ(arm.answer({0x49, 100, 0}), std::nullopt);  // the arm never answers
    EXPECT_EQ(arm.period(), 100);
}

TEST_F(TuvikModelTest, StatusFrameCarriesTheScriptedState)
{
    apply("counters -1 2 0x10 4 5 6");
    apply("zero 0x15");
    apply("buttons 0x30");
    apply("word 0x80000001");
    apply("temps 23.2 19.9");
    command(20, 7, t0);
    auto frames = bodies(arm.push(t0 + 20ms));
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& b = frames[0];
    // Four leading bytes, six 4-byte counters from byte 4, a mark byte, buttons, the 4-byte word,
    // two 2-byte temperatures and the checksum.
    ASSERT_EQ(b.size(), 14u + 4 * 6 + 1);
    EXPECT_EQ(sum(b), 0xFF);
    EXPECT_EQ(b[0], 0x15);
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // Byte 12 starts counter 3, whose value is 0x10.
    EXPECT_EQ(b[12], 0x10);
    EXPECT_EQ(b[28], 0);     // no latch, no stream point
    EXPECT_EQ(b[29], 0x30);  // buttons
    EXPECT_EQ(Bytes(b.begin() + 30, b.begin() + 34), (Bytes{0x01, 0x00, 0x00, 0x80}));
    // Temperatures are in tenths, little-endian: 23.2 gives 232, E8 00, and 19.9 gives 199, C7 00.
    EXPECT_EQ(Bytes(b.begin() + 34, b.begin() + 38), (Bytes{0xE8, 0x00, 0xC7, 0x00}));
}

TEST_F(TuvikModelTest, LatchesAndStreamPointsAreMarked)
{
    command(20, 7, t0);
    apply("latch");
    apply("streampoints on");
    auto frames = bodies(arm.push(t0 + 40ms));
    ASSERT_EQ(frames.size(), 2u);
    // Frames come at 20 and 40 ms, and the latch marks only the first.
    EXPECT_EQ(frames[0][28], 5);  // the latch, once
    EXPECT_EQ(frames[1][28], 8);  // stream latch code 7 + 1
    apply("latchcode 1");
    apply("latch");
    command(100, 0, t0 + 40ms);  // no stream code: no stream points
    frames = bodies(arm.push(t0 + 160ms));
    ASSERT_EQ(frames.size(), 2u);
    // latchcode sets the latch mark to 1; with code 0 the stream frame carries no mark.
    EXPECT_EQ(frames[0][28], 1);
    EXPECT_EQ(frames[1][28], 0);
}

TEST_F(TuvikModelTest, FaultsDropDamageAndSplitFrames)
{
    command(10, 0, t0);
    apply("dropframes 2");
    // The frames at 10 and 20 ms are dropped but still counted as due.
    EXPECT_TRUE(arm.push(t0 + 20ms).empty());
    EXPECT_EQ(arm.framesDue(), 2);

    apply("corrupt 1 checksum");
    auto frames = bodies(arm.push(t0 + 30ms));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(sum(frames[0]), 0xFF);

    apply("corrupt 1 truncate");
    auto pieces = arm.push(t0 + 40ms);
    ASSERT_EQ(pieces.size(), 1u);
    // truncate sends the frame without its DLE ETX, so no body is found.
    EXPECT_TRUE(bodies(pieces).empty());  // no DLE ETX

    apply("corrupt 1 noise");
    pieces = arm.push(t0 + 50ms);
    ASSERT_EQ(pieces.size(), 1u);
    // noise puts bytes ahead of the frame, which is still found.
    EXPECT_NE(pieces[0].bytes[0], 0x10);
    EXPECT_EQ(bodies(pieces).size(), 1u);

    apply("split 1 15");
    pieces = arm.push(t0 + 60ms);
    ASSERT_EQ(pieces.size(), 2u);
    // split sends the frame in two pieces, the second after a 15 ms pause.
    EXPECT_EQ(pieces[1].pauseBefore, 15ms);
    EXPECT_EQ(bodies(pieces).size(), 1u);

    arm.setSilent(true);
    EXPECT_TRUE(arm.push(t0 + 100ms).empty());
    // The times 70 to 100 ms add four due frames while silent sends none.
    EXPECT_EQ(arm.framesDue(), 10);
    EXPECT_EQ(arm.framesPushed(), 3);  // the bad checksum, the noisy and the split frame

    apply("deaf on");
    command(0, 0, t0 + 100ms);
    // deaf on ignores the period command but still records it.
    EXPECT_EQ(arm.period(), 10);
    EXPECT_EQ(arm.periodCommands().size(), 2u);
}

TEST_F(TuvikModelTest, CommandsAndTheirErrors)
{
    EXPECT_FALSE(arm.apply({"pending", "1"}));  // a command of another model
    for (const char* bad : {"counters 1 2 3 4 5 6 7", "temps 20", "streampoints maybe", "corrupt 1 badly",
                            "dropframes -1", "buttons x"}) {
        EXPECT_THROW(arm.apply(splitWords(bad)), std::invalid_argument) << bad;
    }
    EXPECT_THROW(TuvikModel(7), std::invalid_argument);
    apply("sequence 1");
    command(10, 0, t0);
    auto frames = bodies(arm.push(t0 + 30ms));
    ASSERT_EQ(frames.size(), 3u);
    // sequence 1 makes counter 1 count the frames, so the third carries 3 in its low byte.
    EXPECT_EQ(frames[2][4], 3);  // counter 1 numbers the frames
    EXPECT_NE(arm.commandHelp().find("streampoints"), std::string::npos);
}
