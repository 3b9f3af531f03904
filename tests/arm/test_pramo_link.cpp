// The Pramo driver end to end: the real VantuComm.so over a pseudo-terminal, with the simulated
// arm's Pramo boards answering on the other side.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ArmSimulator.h"
#include "PramoFixture.h"
#include "PramoSimModel.h"
#include "arm/CPramo.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

using namespace pramotest;
using orvix::CMath;
using orvix::CMathModel;
using orvix::armsim::ArmSimulator;
using orvix::armsim::PramoSimModel;

namespace {

// Checks the Pramo driver end to end against a simulated arm answering over a pseudo-terminal.
// Each test configures the simulator with text commands, polls through UpdateProperties, and
// compares the model's counts, the point code, the buttons and the simulator's request count.
// SetUp links and starts the simulator, then starts the rig and opens the connection. TearDown
// closes the connection before stopping the simulator.
constexpr int16_t Port = 7;

// Every model axis m gets 100 + m in slot 0 (axis 3 gets 103), and axis 3 also gets 90 in slot 2,
// so the driver starts on a nonzero calibration.
Calibration someArm()
{
    Calibration calibration;
    for (int m = 1; m <= 6; ++m)
        calibration.setSlot(m, 0, 100.0 + m);
    calibration.setSlot(3, 2, 90);
    return calibration;
}

class PramoOverLink : public ::testing::Test, protected PramoRig {
protected:
    void SetUp() override
    {
        // The simulator is linked and started before the driver starts, so OpenConnection finds a
        // peer already answering on the device path.
        simulator = std::make_unique<ArmSimulator>(std::make_unique<PramoSimModel>());
        simulator->linkAs(devices.path(), Port);
        simulator->start();
        start(someArm(), nullptr, {}, Port);
        pramo->OpenConnection(nullptr);
    }
    void TearDown() override
    {
        pramo->CloseConnection(nullptr);
        simulator->stop();
    }

    // Every test polls with the same arguments; the return value is the status and code receives
    // the point code.
    int16_t poll(int16_t& code) { return pramo->UpdateProperties(code, 1, 2, 3, 1.5, "A", 0, 0, 10); }

    orvix::test::DosDevices devices;
    std::unique_ptr<ArmSimulator> simulator;
};

TEST_F(PramoOverLink, PollReadsEveryBoard)
{
    // The counters include both ends of the signed 24-bit range, which must come back unchanged.
    simulator->apply("counters 100 -200 -8388608 8388607 -1");
    simulator->apply("buttons 2");
    simulator->apply("status 4 0x40");
    EXPECT_TRUE(pramo->IsConnected());
    int16_t code = 0;
    EXPECT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointCurrent);
    const double expected[] = {100, -200, -8388608, 8388607, -1};
    for (int16_t i = 1; i <= 5; ++i)
        EXPECT_EQ(model->Impulsi(i), expected[i - 1]) << "joint " << i;
    EXPECT_TRUE(pramo->Button1());
    EXPECT_FALSE(pramo->Button2());
    EXPECT_TRUE(pramo->Button3());
    EXPECT_NE(pramo->CooX(1), pramo->CooX(2));
    EXPECT_EQ(simulator->requests(), 5u + 11u);
}

TEST_F(PramoOverLink, LatchesAndTheHoldOff)
{
    simulator->apply("counters 1 2 3 4 5");
    simulator->apply("latch 10 20 30 40 50");
    int16_t code = 0;
    ASSERT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointLatched);
    EXPECT_EQ(model->Impulsi(5), 50);
    // The boards report a latch once: the next poll reads the current counters.
    ASSERT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointCurrent);
    EXPECT_EQ(model->Impulsi(5), 5);
    // A latch in the second poll after the accepted one is held off; the third is accepted.
    simulator->apply("latchboard 2 -33");
    // This is the second poll after the accepted latch, so it reports current; joint 3 reads -33
    // because board 2 carries it.
    ASSERT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointCurrent);
    EXPECT_EQ(model->Impulsi(3), -33);
    simulator->apply("latchboard 2 -44");
    ASSERT_EQ(poll(code), 0);
    EXPECT_EQ(code, orvix::CodPointLatched);
    EXPECT_EQ(model->Impulsi(3), -44);
}

TEST_F(PramoOverLink, SilentBoards)
{
    simulator->apply("counters 1 2 3 4 5");
    simulator->apply("zero 0x1F");
    simulator->apply("mute 3 on");
    // Muting board 3 already makes IsConnected false, and axis 4's zero query fails with 2 while
    // axis 5 still answers.
    EXPECT_FALSE(pramo->IsConnected());
    bool state = false;
    EXPECT_EQ(pramo->IsZeroedAxis(4, state), 2);
    EXPECT_FALSE(state);
    EXPECT_EQ(pramo->IsZeroedAxis(5, state), 0);
    EXPECT_TRUE(state);

    int16_t code = 0;
    EXPECT_EQ(poll(code), 0);  // board 4's latched-counter request answered
    EXPECT_EQ(code, orvix::CodPointCurrent);
    // The poll still returns 0, but joint 4 reads 0 instead of its counter 4.
    EXPECT_EQ(model->Impulsi(4), 0);
    EXPECT_EQ(model->Impulsi(5), 5);

    simulator->apply("mute 3 off");
    simulator->apply("mute 4 on");
    EXPECT_EQ(poll(code), 2);
    EXPECT_EQ(model->Impulsi(4), 4);

    simulator->apply("silent on");
    // Code is preset to 9 to show that a failed poll leaves both code and CodPoint untouched.
    code = 9;
    EXPECT_EQ(poll(code), 2);
    EXPECT_EQ(code, 9);
    EXPECT_EQ(pramo->CodPoint(), 9);
}

TEST_F(PramoOverLink, ClosedLinkFailsAtOnce)
{
    pramo->CloseConnection(nullptr);
    const size_t before = simulator->requests();
    EXPECT_FALSE(pramo->IsConnected());
    int16_t code = 0;
    EXPECT_EQ(poll(code), 2);
    // An unchanged request count shows the closed link fails without sending anything.
    EXPECT_EQ(simulator->requests(), before);
    pramo->OpenConnection(nullptr);
    EXPECT_TRUE(pramo->IsConnected());
}

TEST(PramoLinkLibrary, MissingLibraryIsFileNotFound)
{
    PramoFiles files;  // no VantuComm.so beside the program
    TestablePramo pramo;
    auto math = std::make_shared<CMath>();
    auto model = std::make_shared<CMathModel>();
    pramo.Init(1, math, model);
    // Without the library, both IsConnected and OpenConnection raise 53 and no connection is made.
    EXPECT_EQ(raisedError([&] { pramo.IsConnected(); }), 53);
    EXPECT_EQ(raisedError([&] { pramo.OpenConnection(nullptr); }), 53);
    EXPECT_FALSE(pramo.Connection());
}

}  // namespace
