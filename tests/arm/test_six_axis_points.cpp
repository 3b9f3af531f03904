// The point computation that ends every six-axis poll, seen through the Wexor driver: the merge of
// double encoders, the probe entries, the kept point, the joint angles and the axis bands.
#include "WexorFixture.h"

namespace orvix::test {
namespace {

class SixAxisPointsTest : public WexorTest {
protected:
    // Merges the counters 1 to 9 with the driver's layout; Wexor rounding.
    std::vector<double> merged(std::vector<double> counters)
    {
        counters.insert(counters.begin(), 0.0);
        arm->MergeDoubleEncoders(counters, true);
        counters.erase(counters.begin());
        return counters;
    }
};

TEST_F(SixAxisPointsTest, MergeOfDoubleEncodersRoundsHalfToEven)
{
    settings["Doppio Encoder"] = "TRUE";
    settings["Configurazione encoder"] = "8";
    start();
    // Joint 3's mean, 7.5, is stored as 8.
    EXPECT_EQ(merged({1, 2, 5, 10, 20, 30, 40, 50}), (std::vector<double>{1, 2, 8, 25, 40, 50, 0, 0}));
    // c3 > c4 with 4096 pulses per turn: 7.5 - 2048 = -2040.5 is stored as -2040.
    EXPECT_EQ(merged({1, 2, 10, 5, 30, 20, 40, 50}), (std::vector<double>{1, 2, -2040, 25 - 2048, 40, 50, 0, 0}));
}

TEST_F(SixAxisPointsTest, HalfTurnComesFromSinglePrecisionDegreesPerPulse)
{
    settings = sixAxisSettings(36000);
    settings["Doppio Encoder"] = "TRUE";
    settings["Configurazione encoder"] = "8";
    start();
    // 7.5 - 18000.000402331... = -17992.500402... is stored as -17993.
    EXPECT_EQ(merged({0, 0, 10, 5, 0, 0, 0, 0})[2], -17993);
}

TEST_F(SixAxisPointsTest, NineCounterLayoutMergesJoint2WithCounter9)
{
    settings["Doppio Encoder"] = "TRUE";
    settings["Configurazione encoder"] = "9B";
    start();
    // c2 = c9: no half turn (the test is strictly greater).
    EXPECT_EQ(merged({11, 100, 4, 4, 6, 6, 70, 80, 100}), (std::vector<double>{11, 100, 4, 6, 70, 80, 0, 0, 0}));
    // c2 > c9: half a turn of joint 2's encoder off: 100.5 - 2048 = -1947.5, stored as -1948.
    EXPECT_EQ(merged({11, 101, 4, 4, 6, 6, 70, 80, 100})[1], -1948);
}

TEST_F(SixAxisPointsTest, AMergedCountBeyond32BitsRaises6)
{
    settings["Doppio Encoder"] = "TRUE";
    settings["Configurazione encoder"] = "8";
    start();
    // c3 > c4 near the bottom of the range: the half turn takes the count below -2^31.
    setReplies(0, 0, {0, 0, -2147483647, -2147483647 - 1, 0, 0, 0, 0});
    EXPECT_EQ(raisedError([&] { poll(); }), err::Overflow);
    EXPECT_EQ(arm->CodPoint(), 0);
}

TEST_F(SixAxisPointsTest, PollOfNineCountersReadsThePositionsUpTo36)
{
    settings["Doppio Encoder"] = "TRUE";
    settings["Configurazione encoder"] = "9B";
    start();
    setReplies(0, 0x10, {1, 2, 3, 3, 5, 5, 7, 8, 2});
    ASSERT_EQ(poll("T"), 0);
    EXPECT_EQ(link->requests.at(1), (std::vector<uint8_t>{'E', 4}));
    const double expected[] = {1, 2, 3, 5, 7, 8};
    for (int16_t k = 1; k <= 6; ++k)
        EXPECT_EQ(model->Impulsi(k), expected[k - 1]) << k;
}

TEST_F(SixAxisPointsTest, ProbeEntriesAndPointsOfAPoll)
{
    start();
    setReplies(0, 0, {0, 0, 0, 0, 0, 0});
    // With a calibration of zeros the tip is the start vector (X, -Z, -Y) of the probe entry.
    ASSERT_EQ(poll("T", 1, 2, 3, 1.5), 0);
    EXPECT_EQ(model->DiamProbe(1), 3);
    EXPECT_EQ(model->ProbeX(1), 1);
    EXPECT_EQ(model->ProbeY(1), 2);
    EXPECT_EQ(model->ProbeZ(1), 3);
    EXPECT_EQ(model->ProbeX(2), 0);
    EXPECT_EQ(model->ProbeY(2), 0);
    EXPECT_EQ(model->ProbeZ(2), 0);
    EXPECT_EQ(model->ProbeSel(), 2);
    EXPECT_EQ(model->CoeffDil(), 0.0000115);
    EXPECT_EQ(arm->CooX(1), 1);
    EXPECT_EQ(arm->CooY(1), -3);
    EXPECT_EQ(arm->CooZ(1), -2);
    EXPECT_EQ(arm->ExtX(1), 0);
    EXPECT_EQ(arm->ExtY(1), 0);
    EXPECT_EQ(arm->ExtZ(1), 0);
    EXPECT_EQ(arm->CooX(2), 0);
    EXPECT_EQ(arm->CooY(2), 0);
    EXPECT_EQ(arm->CooZ(2), 0);
}

TEST_F(SixAxisPointsTest, AnglesComeInTheArmsJointOrder)
{
    for (int m = 1; m <= 6; ++m)
        calibration.setSlot(m, 6, 10.0 * m);  // zero offset of model axis m
    start();
    setReplies(0, 0, {1024, 0, 0, 0, 0, 0});  // 90 degrees on joint 1 (model axis 6)
    ASSERT_EQ(poll(), 0);
    for (int16_t j = 1; j <= 6; ++j)
        EXPECT_EQ(arm->Angles(j), model->ang(static_cast<int16_t>(7 - j))) << j;
    EXPECT_EQ(arm->Angles(1), 60 + 90);
    EXPECT_EQ(arm->Angles(6), 10);
}

TEST_F(SixAxisPointsTest, KeptPointMovesOnlyForCurrentPointsBeyond5)
{
    start();
    struct Step {
        double x;
        uint8_t latch;
        double keptX;
    };
    const Step steps[] = {
        {4.9, 0, 0},         // 4.9 from the origin: unchanged
        {5.0, 0, 0},         // exactly 5: unchanged
        {5.1, 0, 5.1},       // beyond 5: replaced
        {105.1, 0x10, 5.1},  // a latched point never moves it
        {10.0, 0, 5.1},      // 4.9 from the kept point
        {10.2, 0, 10.2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        setReplies(0, s.latch, {0, 0, 0, 0, 0, 0});
        ASSERT_EQ(poll("T", s.x, 0, 0, 0), 0);
        EXPECT_EQ(arm->CooX(1), s.x);
        EXPECT_EQ(arm->ExtX(2), s.keptX);
        EXPECT_EQ(arm->ExtY(2), 0);
    }
}

TEST_F(SixAxisPointsTest, WithoutBandsNoJointIsFlagged)
{
    writeBands(dir.path(), {{0, 1, -1000, 1000}});
    start();  // "Semafori" is 0
    setReplies(0, 0x10, {0, 0, 0, 0, 0, 0});
    ASSERT_EQ(poll("T"), 0);
    EXPECT_EQ(lastCode, CodPointLatched);
    for (int16_t j = 1; j <= 6; ++j)
        EXPECT_EQ(arm->OutOfRange(j), 0);
}

TEST_F(SixAxisPointsTest, AJointInABandTurnsALatchIntoACurrentPoint)
{
    settings["Semafori"] = "1";
    // Joint 1 from 80 to 100 degrees (kind 1), joint 3 from 170 to 190 (kind 4).
    writeBands(dir.path(), {{0, 1, 80, 100}, {2, 4, 170, 190}});
    start();

    setReplies(0, 0x10, {1024, 0, 2048, 0, 0, 0});  // joint 1 at 90, joint 3 at 180
    ASSERT_EQ(poll("T", 50, 0, 0, 0), 0);
    EXPECT_EQ(lastCode, CodPointCurrent);
    EXPECT_EQ(arm->CodPoint(), CodPointCurrent);
    EXPECT_EQ(arm->OutOfRange(1), 1);
    EXPECT_EQ(arm->OutOfRange(2), 0);
    EXPECT_EQ(arm->OutOfRange(3), 2);
    EXPECT_EQ(arm->ExtX(2), 0) << "a latch turned into a current point does not move the kept point";

    setReplies(0, 0x10, {0, 0, 0, 0, 0, 0});
    ASSERT_EQ(poll("T", 50, 0, 0, 0), 0);
    EXPECT_EQ(lastCode, CodPointLatched);
    EXPECT_EQ(arm->OutOfRange(1), 0);
    EXPECT_EQ(arm->OutOfRange(3), 0);
}

TEST_F(SixAxisPointsTest, ABandFileThatDoesNotLoadTurnsTheBandsOff)
{
    settings["Semafori"] = "1";
    writeBands(dir.path(), {{7, 1, 80, 100}});  // a row above the six joints
    start();
    setReplies(0, 0x10, {1024, 0, 0, 0, 0, 0});
    ASSERT_EQ(poll("T"), 0);
    EXPECT_EQ(lastCode, CodPointLatched);
}

}  // namespace
}  // namespace orvix::test
