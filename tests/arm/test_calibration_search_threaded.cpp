// The probe calibration searches (the pattern searches alone, before the fit) give the offsets and
// deviation they always gave, to the last bit, whatever the number of workers that evaluate the
// stored points.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <random>

#include "PramoFixture.h"
#include "SyntheticTouches.h"
#include "WexorFixture.h"
#include "arm/CalibrationSearch.h"

namespace orvix::test {
namespace {

struct Result {
    double x, y, z, deviation;
    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r)
{
    return out << std::hexfloat << "{" << r.x << ", " << r.y << ", " << r.z << ", " << r.deviation << "}";
}

// The results the searches have always given on these readings, to the last bit.
struct Expected {
    int size;     // rings and touches per ring (six-axis), or readings (Pramo)
    bool sphere;  // Pramo: the sphere end starts the search
    Result result;
};

constexpr int WorkerCounts[] = {1, 2, 3, 8};

// The searches here have few readings: the workers are used all the same.
struct PoolOnFewReadings {
    const size_t before = CalibrationSearch::LeastReadingsForPool();
    PoolOnFewReadings() { CalibrationSearch::SetLeastReadingsForPool(0); }
    ~PoolOnFewReadings() { CalibrationSearch::SetLeastReadingsForPool(before); }
};

class SixAxisSearch : public WexorTest {
protected:
    PoolOnFewReadings pool;

    Result calibrate(int rings, int perRing, int workers)
    {
        settings = sixAxisSettings(SyntheticTouches::Pulses);
        calibration = SyntheticTouches::arm();
        start();
        const std::array<double, 3> probe{12, -7, 65};
        CMathModel solver;
        solver.InitModel("Wexor", 1, 20, 20);
        SyntheticTouches touches(solver, probe);
        arm->EraseCalibMemoPoints();
        SyntheticTouches::memorise(*model, *arm, touches.shellTouches(14, rings, perRing, 7),
                                   {probe[0] + 1.3, probe[1] - 0.8, probe[2] + 2.1}, 3);
        arm->setCalibrationWorkers(workers);
        Result r{};
        r.deviation = arm->SearchCalibration(r.x, r.y, r.z, 25);
        return r;
    }
};

TEST_F(SixAxisSearch, SameResultsToTheLastBitWithAnyNumberOfWorkers)
{
    const Expected cases[] = {
        {2, true, {0x1.7fffffff9999ap+3, -0x1.c0a3d6d133334p+2, 0x1.03e147b446666p+6, 0x1.90d98403d77d9p-8}},
        {5, true, {0x1.800000059999ap+3, -0x1.c000000733334p+2, 0x1.04000000e6666p+6, 0x1.cef8c977a7e5bp-9}},
    };
    for (const Expected& c : cases) {
        for (int workers : WorkerCounts) {
            EXPECT_EQ(calibrate(c.size, c.size == 2 ? 5 : 20, workers), c.result)
                << c.size << " rings, " << workers << " workers";
            // The model is left as the last computation of the points leaves it.
            EXPECT_EQ(model->ProbeSel(), 1);
            EXPECT_EQ(model->ProbeX(1), c.result.x);
        }
    }
}

class PramoSearch : public ::testing::Test, protected pramotest::PramoRig {
protected:
    PoolOnFewReadings pool;

    Result calibrate(int readings, bool sphere, int workers)
    {
        pramotest::Calibration calibration;
        calibration.setSlot(1, 0, -12.5);
        calibration.setSlot(1, 1, 7.25);
        calibration.setSlot(1, 21, 45);
        calibration.setSlot(2, 2, 90);
        calibration.setSlot(3, 4, 60);
        calibration.setSlot(4, 2, -35);
        calibration.setSlot(5, 0, 3.5);
        auto link = std::make_shared<pramotest::FakeBoards>();
        start(calibration, link);
        pramo->EraseCalibMemoPoints();
        std::mt19937 random(11);
        std::uniform_int_distribution<int32_t> count(-2048, 2047);
        for (int k = 0; k < readings; ++k) {
            for (auto& board : link->boards)
                board = {};
            for (auto& board : link->boards)
                board.counter = count(random);
            int16_t code = 0;
            pramo->UpdateProperties(code, 10.3, 5.2, 1.1, 1.0, "B", -2, 3, 40);
            pramo->MemoCalibPoint();
        }
        pramo->setCalibrationWorkers(workers);
        Result r{};
        r.deviation = pramo->SearchCalibration(sphere, r.x, r.y, r.z);
        return r;
    }
};

TEST_F(PramoSearch, SameResultsToTheLastBitWithAnyNumberOfWorkers)
{
    const Expected cases[] = {
        {40, true, {0x1.92e147a89999ap+3, 0x1.cd70a3d6ccccdp+2, 0x1.4ccccdp-27, 0x1.00492b671b3e3p+2}},
        {90, false, {0x1.9041890b4p+3, 0x1.ce978da68p+2, -0x1.89372bp-7, 0x1.e8896049a5bd3p+1}},
    };
    for (const Expected& c : cases) {
        for (int workers : WorkerCounts) {
            EXPECT_EQ(calibrate(c.size, c.sphere, workers), c.result)
                << c.size << " readings, " << workers << " workers";
            EXPECT_EQ(model->epsilon(), "B");
            EXPECT_EQ(model->ProbeX(1), c.result.x);
        }
    }
}

// A failure of the model while the workers compute the tips is raised on the calling thread, as
// computing the readings in order on the caller's model raises it.
TEST(CalibrationSearchTips, AFailureOfTheModelIsRaisedWhateverTheWorkers)
{
    PoolOnFewReadings pool;
    CalibrationSearch::Readings readings(40, {1, 2, 3, 4, 5, 6});
    std::vector<double> X(readings.size()), Y(readings.size()), Z(readings.size());
    for (int workers : WorkerCounts) {
        CMathModel unset;  // never set up: its counters raise 9
        CalibrationSearch search(unset, readings, 6, workers,
                                 [](CMathModel& m, const CalibrationSearch::Point& p) { m.setProbeX(1, p[0]); });
        EXPECT_EQ(raisedError([&] { search.Tips({7, 8, 9}, X, Y, Z); }), err::OutOfRange) << workers << " workers";
        EXPECT_EQ(unset.ProbeX(1), 7) << "the caller's model is set up as for the computation in order";
    }
}

// Waking and collecting the workers at every evaluation costs more than they save on a few
// readings: such a search keeps to the calling thread whatever it is given.
TEST(CalibrationSearchWorkers, FewReadingsAreComputedOnTheCallingThread)
{
    const auto setOffsets = [](CMathModel&, const CalibrationSearch::Point&) {};
    CMathModel model;
    const size_t least = CalibrationSearch::LeastReadingsForPool();
    ASSERT_GT(least, 10u);
    EXPECT_EQ(CalibrationSearch(model, CalibrationSearch::Readings(10), 6, 8, setOffsets).Workers(), 1);
    EXPECT_EQ(CalibrationSearch(model, CalibrationSearch::Readings(least - 1), 6, 8, setOffsets).Workers(), 1);
    EXPECT_EQ(CalibrationSearch(model, CalibrationSearch::Readings(least), 6, 8, setOffsets).Workers(), 8);
}

// A program limited to some of the machine's processors runs no more workers than it has.
TEST(CalibrationSearchWorkers, AsManyAsTheProcessorsTheProcessMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(CalibrationSearch::WorkersFor(5000), std::min(8, CPU_COUNT(&all)));
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int workers = CalibrationSearch::WorkersFor(5000);
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(workers, 2);
    EXPECT_EQ(CalibrationSearch::WorkersFor(40), 1);
}

}  // namespace
}  // namespace orvix::test
