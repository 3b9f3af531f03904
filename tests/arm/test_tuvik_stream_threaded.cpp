// The Tuvik driver end to end: the real wireless link library on a pseudo-terminal, its receive
// thread handing every byte to a window that runs on the test's thread, the simulated arm pushing
// its frames on the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArmFixtures.h"
#include "TestCommWindow.h"
#include "TuvikFixtures.h"
#include "TuvikTestPeer.h"
#include "arm/CTuvik.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "common/PumpPendingMessages.h"
#include "kinematics/CMathModel.h"

using namespace orvix;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Port = 7;

class TuvikStream : public ::testing::Test {
protected:
    test::TempProgramDirectory dir;
    test::DosDevices devices;
    test::SimulatedTuvik sim{devices.path(), Port, 9};
    armsim::TuvikModel& arm = *sim.arm;
    test::TestCommWindow window;
    std::shared_ptr<CTuvik> tuvik = std::make_shared<CTuvik>();
    CTuvikTestPeer peer{*tuvik};

    void SetUp() override
    {
        dir.linkFromBuild("VantuWiFiComm.so");
        arm.setRecording(true);
        test::writeNineCounterTuvik(dir.path());
        setPumpPendingMessages([this] { window.pumpOnce(); });
        setMainWindowHandle(window.handle());
        SetArmInterface(std::make_unique<clsKelmoInterface>());
        ArmInterface().setKelmo_Arm(tuvik);
        ArmInterface().Init(Port);
        ArmInterface().OpenConnection();
    }

    void TearDown() override
    {
        ArmInterface().CloseConnection();
        SetArmInterface(nullptr);
        setMainWindowHandle(nullptr);
        setPumpPendingMessages(nullptr);
    }

    // Lets the window run until `count` more frames have been decoded.
    bool frames(int count, std::chrono::milliseconds timeout = 3000ms)
    {
        const int target = tuvik->Hz_RX() + count;
        return window.pumpUntil([&] { return tuvik->Hz_RX() >= target; }, timeout);
    }
    int16_t poll(const std::string& probeType = "T")
    {
        int16_t code = 0;
        EXPECT_EQ(ArmInterface().UpdateProperties(code, 0, 0, 0, 1, probeType), 0);
        return code;
    }
    // The period commands the arm received, as (period, code).
    std::vector<std::pair<int, int>> periodCommands() const
    {
        std::vector<std::pair<int, int>> commands;
        for (const auto& [period, code] : arm.periodCommands())
            commands.emplace_back(period, code);
        return commands;
    }
};

}  // namespace

TEST_F(TuvikStream, PollTakesThePointsOfTheLastFrame)
{
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(periodCommands(), (std::vector<std::pair<int, int>>{{100, 0}}));
    const int32_t values[9] = {-7, 20, 30, 40, 50, 60, -70, 80, 20};
    for (int k = 1; k <= 9; ++k)
        arm.setCounter(k, values[k - 1]);
    arm.setZeroFlags(0x01FF);
    arm.setTemperatures(231, 198);
    arm.setButtons(0x30);  // button 1 (bit 4) and button 2 (bit 5)
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(ArmInterface().DataReceive());
    EXPECT_EQ(poll(), CodPointCurrent);
    EXPECT_EQ(ArmInterface().DataReceive(), 0);
    CMathModel& model = peer.model();
    EXPECT_EQ(model.Impulsi(1), -7);
    EXPECT_EQ(model.Impulsi(2), 20);  // counters 2 and 9 merged
    EXPECT_EQ(model.Impulsi(3), 30 / 2.0 + 40 / 2.0);
    EXPECT_EQ(model.Impulsi(5), -70);
    EXPECT_EQ(model.Impulsi(6), 80);
    EXPECT_DOUBLE_EQ(ArmInterface().TempIn(), 23.1);
    EXPECT_DOUBLE_EQ(ArmInterface().TempOut(), 19.8);
    EXPECT_TRUE(ArmInterface().Button1());
    EXPECT_TRUE(ArmInterface().Button2());
    bool zeroed = false;
    EXPECT_EQ(ArmInterface().IsZeroedAxis(2, zeroed), 0);
    EXPECT_TRUE(zeroed);
    // Every byte also reached the window's own procedure.
    EXPECT_GT(window.ownCommBytes(), 0);
}

TEST_F(TuvikStream, LatchesAreHeldOffForFourPolls)
{
    std::vector<int16_t> codes;
    for (int i = 0; i < 6; ++i) {
        arm.latch();
        ASSERT_TRUE(frames(2));  // the latch rides on one of them
        codes.push_back(poll());
    }
    EXPECT_EQ(codes, (std::vector<int16_t>{2, 1, 1, 1, 1, 2}));
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(poll(), CodPointCurrent);
}

TEST_F(TuvikStream, StreamModeRaisesTheRateAndMarksStreamPoints)
{
    ArmInterface().setStream(true);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(arm.period(), 20);
    // A second of the arm's own time (50 frames at 20 ms, counted by the arm, not on the test's
    // clock), then silence: the program has decoded every frame the arm pushed, none twice.
    const int64_t from = arm.framesPushed();
    ASSERT_TRUE(window.pumpUntil([&] { return arm.framesPushed() >= from + 50; }, 20s));
    arm.setSilent(true);
    EXPECT_TRUE(window.pumpUntil([&] { return tuvik->Hz_RX() >= arm.framesPushed(); }, 20s));
    window.pumpOnce();
    EXPECT_EQ(tuvik->Hz_RX(), arm.framesPushed()) << "frames decoded, of those pushed since the open";
    arm.setSilent(false);

    arm.setStreamPoints(true);
    arm.setButtons(0x10);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(poll("T"), CodPointStream);
    arm.setButtons(0x00);  // stream points while button 1 is released are not taken
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(poll("T"), CodPointCurrent);
    arm.latch();  // a latch while streaming is dropped
    arm.setStreamPoints(false);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(poll("T"), CodPointCurrent);

    ArmInterface().setStream(false);
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(periodCommands(), (std::vector<std::pair<int, int>>{{100, 0}, {20, 7}, {100, 0}}));
}

TEST_F(TuvikStream, FramesAfterFaultsAreReceivedAgain)
{
    ArmInterface().setStream(true);  // 20 ms
    ASSERT_TRUE(frames(2));
    arm.dropFrames(3);
    ASSERT_TRUE(frames(3));
    arm.corruptFrames(2, armsim::TuvikModel::Corruption::Noise);
    ASSERT_TRUE(frames(3));
    arm.corruptFrames(1, armsim::TuvikModel::Corruption::Checksum);
    ASSERT_TRUE(frames(3));
    arm.splitFrames(3, 15ms);
    ASSERT_TRUE(frames(4));
    arm.corruptFrames(1, armsim::TuvikModel::Corruption::Truncate);
    ASSERT_TRUE(frames(3));
    // Quiet line: every complete frame pushed since the open was decoded once.
    arm.setSilent(true);
    window.pumpFor(200ms);
    EXPECT_EQ(tuvik->Hz_RX(), arm.framesPushed());
    // A silent arm delivers nothing; when it speaks again its frames are decoded as they are.
    const int16_t before = tuvik->Hz_RX();
    window.pumpFor(200ms);
    EXPECT_EQ(tuvik->Hz_RX(), before);
    arm.setCounter(1, 4242);
    arm.setSilent(false);
    ASSERT_TRUE(frames(2));
    poll();
    EXPECT_EQ(peer.model().Impulsi(1), 4242);
}

TEST_F(TuvikStream, CloseWhileStreamingDeliversEveryByteAlreadySent)
{
    ArmInterface().setStream(true);
    ASSERT_TRUE(frames(2));
    // The window stops handling messages: the receive thread blocks in its send, bytes pile up.
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    ArmInterface().CloseConnection();
    EXPECT_LT(Clock::now() - start, 10s);  // the close returns
    EXPECT_FALSE(tuvik->Connection());
    // The arm stopped at the stop command; everything it sent before reached the window.
    EXPECT_EQ(arm.period(), 0);
    EXPECT_EQ(window.ownBytes(), arm.record());
    EXPECT_EQ(tuvik->Hz_RX(), arm.framesPushed());
}

TEST_F(TuvikStream, CloseReturnsWhileAnArmThatIgnoresTheStopKeepsStreaming)
{
    ArmInterface().setStream(true);
    ASSERT_TRUE(frames(2));
    arm.setDeaf(true);
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    ArmInterface().CloseConnection();
    EXPECT_LT(Clock::now() - start, 10s);  // the close returns
    EXPECT_EQ(arm.period(), 20);
    // The bytes that reached the window are the arm's bytes in order, without a gap.
    const Bytes written = arm.record();
    const Bytes& got = window.ownBytes();
    ASSERT_LE(got.size(), written.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), written.begin()));
    EXPECT_GT(got.size(), 0u);
    // The link opens again and the frames that follow are received.
    arm.setDeaf(false);
    ArmInterface().OpenConnection();
    ASSERT_TRUE(frames(2));
}
