/*
 * Pins the forward chain of CMathModel. Each test writes a machine's calibration and pulse files
 * into a scratch program folder and sets up a model with InitModel. It then feeds in counters
 * through setImpulsi, temperatures, probe offsets and a letter through setEpsilon, calls CalcXYZ,
 * and reads the probe tip from XYZ(1..3) and the joint angles from ang(1..6). Wexor and Tuvik run
 * the six-axis chain and agree bit for bit; Pramo runs the five-axis chain. Worked examples are
 * compared exactly, the per-slot cases to 1e-6, and failures by the code raised. CalcXYZ needs
 * InitModel first: on a fresh model it raises 5.
 */
#include "ModelFiles.h"

#include "kinematics/CMathModel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using orvix::CMathModel;
using namespace orvix::modelfiles;

namespace {

// With 4096 pulses per turn, a counter of 1024 is a quarter turn (90°) and 4096 is a full 360°.
constexpr std::array<int32_t, 6> Pulses4096 = {4096, 4096, 4096, 4096, 4096, 4096};

// One calibration value: axis number, slot within that axis, and value.
struct Slot {
    int axis;
    int slot;
    double value;
};

// Starts from all zeros, so only the named slots act.
std::vector<double> calibrationWith(std::initializer_list<Slot> slots)
{
    auto values = zeroCalibration();
    for (const auto& s : slots)
        setSlot(values, s.axis, s.slot, s.value);
    return values;
}

// A model of `machine` set up from `values` at 20 degrees, with probe entry 1 at `probe`.
std::unique_ptr<CMathModel> modelWith(const ScratchProgramFolder& folder, const std::string& machine,
                                      const std::vector<double>& values, std::array<double, 3> probe = {0, 0, 0},
                                      const std::array<int32_t, 6>& pulses = Pulses4096)
{
    // The files are written before InitModel so that it reads them; probe entry 1 is set
    // afterwards.
    writeModelFiles(folder, machine, values, pulses);
    auto model = std::make_unique<CMathModel>();
    model->InitModel(machine, 1, 20, 20);
    model->setProbeX(1, probe[0]);
    model->setProbeY(1, probe[1]);
    model->setProbeZ(1, probe[2]);
    return model;
}

std::array<double, 3> point(const CMathModel& model) { return {model.XYZ(1), model.XYZ(2), model.XYZ(3)}; }

// ---- worked examples, bit for bit ----

TEST(SixAxisChain, ZeroCalibrationReturnsTheStartVector)
{
    ScratchProgramFolder folder;
    auto model = modelWith(folder, "Wexor", zeroCalibration(), {1, 2, 3});
    model->CalcXYZ();
    // With every slot and counter zero, the tip is the start vector built from probe (X, Y, Z) =
    // (1, 2, 3) as (X, −Z, −Y) = (1, −3, −2).
    EXPECT_EQ(point(*model), (std::array<double, 3>{1, -3, -2}));
    for (int16_t m = 1; m <= 6; ++m)
        EXPECT_EQ(model->ang(m), 0);
}

TEST(SixAxisChain, QuarterTurnOfAxisOneKeepsTheCosineResidueOfRad)
{
    ScratchProgramFolder folder;
    auto model = modelWith(folder, "Wexor", calibrationWith({{1, 0, 100}}));
    // Counter 6 drives model axis 1: 1024 / 4096 × 360 = 90°.
    model->setImpulsi(6, 1024);
    model->CalcXYZ();
    EXPECT_EQ(model->ang(1), 90);
    // 90 / 57.29577951 exceeds π/2 by about 8.45e-11 rad. The cosine of the turn is therefore
    // about −8.45e-11, and the 100 along X leaves −8.45e-9.
    EXPECT_EQ(model->XYZ(1), -8.450345406397922e-09);
    EXPECT_EQ(model->XYZ(2), -100);
    EXPECT_EQ(model->XYZ(3), 0);
}

TEST(SixAxisChain, ArmAndPartTemperatureScaling)
{
    ScratchProgramFolder folder;
    auto values = calibrationWith({{2, 0, 100}, {2, 36, 0.0115}});
    values[22] = -1.5;  // arm temperature offset
    values[23] = 0.25;  // part temperature offset
    auto model = modelWith(folder, "Wexor", values);
    // The arm reads 31.5 − 1.5 = 30 and the part 29.75 + 0.25 = 30. This matches the per-slot case
    // where k36 at an arm temperature of 30 gives 100.0115.
    model->setTempIn(31.5);
    model->setTempOut(29.75);
    model->CalcXYZ();
    // With no coefficient set, only the arm factor applies.
    EXPECT_EQ(model->XYZ(1), 100 * 1.000115) << "no part scaling without a coefficient";
    model->setCoeffDil(0.0);
    model->CalcXYZ();
    EXPECT_EQ(model->XYZ(1), 100 * 1.000115) << "a coefficient of 0 scales by exactly 1";
    model->setTempOut(70);
    model->setCoeffDil(std::nullopt);
    model->CalcXYZ();
    EXPECT_EQ(model->XYZ(1), 100 * 1.000115) << "whatever the part temperature";
    model->setTempOut(29.75);
    model->setCoeffDil(0.0000115);
    model->CalcXYZ();
    // Part factor: 0.0000115 × (30 − 20) = 0.000115, so 1 − 0.000115 = 0.999885, applied on top of
    // the arm factor.
    EXPECT_EQ(model->XYZ(1), 100 * 1.000115 * 0.999885);
    EXPECT_EQ(model->XYZ(2), 0);
}

TEST(SixAxisChain, RawAnglesUseTheSinglePrecisionDegreesPerPulse)
{
    ScratchProgramFolder folder;
    // Tuvik with 20000 pulses a turn holds degrees per pulse as a float. 0.018f ≈ 0.0179999992, so
    // 20000 counts give 359.99998450279236 instead of 360.
    auto model = modelWith(folder, "Tuvik", zeroCalibration(), {0, 0, 0}, {20000, 20000, 20000, 20000, 20000, 20000});
    model->setImpulsi(6, 20000);
    model->CalcXYZ();
    EXPECT_EQ(model->ang(1), 359.99998450279236);
}

TEST(SixAxisChain, EncoderAxisIDrivesModelAxisSevenMinusI)
{
    ScratchProgramFolder folder;
    auto model = modelWith(folder, "Wexor", zeroCalibration());
    for (int16_t i = 1; i <= 6; ++i) {
        // Only counter i is at a quarter turn; the others are zero.
        for (int16_t j = 1; j <= 6; ++j)
            model->setImpulsi(j, j == i ? 1024 : 0);
        model->CalcXYZ();
        for (int16_t m = 1; m <= 6; ++m)
            EXPECT_EQ(model->ang(m), m == 7 - i ? 90 : 0) << "counter " << i << ", model axis " << m;
    }
}

TEST(SixAxisChain, WexorAndTuvikAgreeAndAngHoldsTheUncorrectedAngle)
{
    ScratchProgramFolder folder;
    const auto values = plausibleCalibration();
    auto wexor = modelWith(folder, "Wexor", values, {1.5, -2.25, 40});
    auto tuvik = modelWith(folder, "Tuvik", values, {1.5, -2.25, 40});
    const double counters[6] = {12345, -6789, 9876, 4321, -15000, 333};
    for (auto* model : {wexor.get(), tuvik.get()}) {
        for (int16_t i = 1; i <= 6; ++i)
            model->setImpulsi(i, counters[i - 1]);
        model->setTempIn(23.5);
        model->setTempOut(18);
        model->setCoeffDil(0.0000231);
        model->CalcXYZ();
    }
    // The two six-axis names share one chain and give identical bits.
    EXPECT_EQ(point(*wexor), point(*tuvik));
    for (int16_t m = 1; m <= 6; ++m)
        EXPECT_EQ(wexor->ang(m), tuvik->ang(m));

    const auto A = [&](int m) {
        // A(m) is model axis m's raw angle: ValAng of encoder axis 7 − m, a float widened to
        // double, times that encoder's counter.
        return static_cast<double>(wexor->ValAng(static_cast<int16_t>(7 - m))) * counters[6 - m];
    };
    const auto k = [&](int m, int slot) { return values[slotValueIndex(m, slot)]; };
    // Model axes 1 to 5 hold the zero offset k6 plus the raw angle, before any other correction.
    for (int16_t m = 1; m <= 5; ++m)
        EXPECT_EQ(wexor->ang(m), k(m, 6) + A(m)) << "axis " << m;
    // Axis 6 also takes axis 5's raw angle through k33. The slot case with k33 = 1 and a full turn
    // on axis 5 gives 360 / 100 = 3.6.
    EXPECT_EQ(wexor->ang(6), A(5) / 100 * k(6, 33) + k(6, 6) + A(6));

    // The point is a real one: not the start vector, and stable from call to call.
    const auto first = point(*wexor);
    wexor->CalcXYZ();
    EXPECT_EQ(point(*wexor), first);
    // More than the roughly 40 length of the probe's start vector, so the calibration lengths took
    // part.
    EXPECT_GT(std::hypot(first[0], first[1], first[2]), 100);
}

TEST(FiveAxisChain, EpsilonChoosesTheZeroOfTheProbeEnd)
{
    ScratchProgramFolder folder;
    // Axis 1 holds 45 in slot 21 and 90 in slot 22, and probe (10, 0, 0) starts along X.
    auto model = modelWith(folder, "Pramo", calibrationWith({{1, 21, 45}, {1, 22, 90}}), {10, 0, 0});
    struct Case {
        const char* letter;
        std::array<double, 3> xyz;
        double ang1;
    };
    const Case cases[] = {
        {"A", {10, 0, 0}, 0},
        {"B", {7.07106781156671, -7.07106781216424, 0}, 45},
        {"C", {-8.450345406397921e-10, -10, 0}, 90},
    };
    for (const auto& c : cases) {
        // The letter picks axis 1's zero: A none, B slot 21's 45°, C slot 22's 90°. The choice
        // shows in ang(1) and in the tip turned about Z.
        model->setEpsilon(c.letter);
        model->CalcXYZ();
        EXPECT_EQ(point(*model), c.xyz) << c.letter;
        EXPECT_EQ(model->ang(1), c.ang1) << c.letter;
    }
}

TEST(FiveAxisChain, AxisFiveTiltTermsTakeTheirArgumentInRadians)
{
    ScratchProgramFolder folder;
    // Axis 5 slot 3 is 1, and counter 2 below puts model axis 5 at 90°.
    const auto values = calibrationWith({{5, 3, 1}});
    auto pramo = modelWith(folder, "Pramo", values, {0, -10, 0});
    auto wexor = modelWith(folder, "Wexor", values, {0, -10, 0});
    for (auto* model : {pramo.get(), wexor.get()}) {
        model->setImpulsi(2, 1024);
        model->CalcXYZ();
        EXPECT_EQ(model->ang(5), 90);
    }
    EXPECT_EQ(pramo->XYZ(1), 0.15602552166555905);
    EXPECT_EQ(pramo->XYZ(2), -1.3184695502873963e-11);
    EXPECT_EQ(pramo->XYZ(3), 9.998782727741862);
    // On the six-axis chain, this slot leaves the start vector (0, 0, 10) where it was.
    EXPECT_EQ(point(*wexor), (std::array<double, 3>{0, 0, 10}));
}

TEST(FiveAxisChain, ZeroCalibrationReturnsTheStartVector)
{
    ScratchProgramFolder folder;
    auto model = modelWith(folder, "Pramo", zeroCalibration(), {1, 2, 3});
    model->CalcXYZ();
    // Same start-vector mapping as the six-axis chain.
    EXPECT_EQ(point(*model), (std::array<double, 3>{1, -3, -2}));
}

TEST(FiveAxisChain, NoLetterCountsAsA)
{
    // A model named "Pramo" whose letter was never set: its set-up failed after storing the name,
    // over the tables of an earlier six-axis set-up.
    ScratchProgramFolder folder;
    auto values = plausibleCalibration();
    auto model = modelWith(folder, "Wexor", values, {3, 4, 50});
    model->setImpulsi(1, 5000);
    model->setImpulsi(5, -7000);
    // A second InitModel with Pramo and 0 raises 9 after storing the name, leaving the letter
    // empty and Wexor's tables in place.
    EXPECT_EQ(raisedError([&] { model->InitModel("Pramo", 0, 20, 20); }), 9);
    ASSERT_EQ(model->Machine(), "Pramo");
    ASSERT_EQ(model->epsilon(), "");
    model->CalcXYZ();
    const auto unset = point(*model);
    model->setEpsilon("A");
    model->CalcXYZ();
    // An empty letter gives the same point as A, while B differs, so the letter is still read.
    EXPECT_EQ(point(*model), unset);
    model->setEpsilon("B");
    model->CalcXYZ();
    EXPECT_NE(point(*model), unset);
}

TEST(BothChains, PointsOfAPlausibleArmStayBitForBit)
{
    // Pinned results: any change in the order of the arithmetic, or a shortcut that is not exact,
    // moves the last bits. The sparse calibration has every third value 0, so the terms that
    // vanish are taken through too.
    struct Case {
        const char* machine;
        bool sparse;
        std::array<double, 3> xyz;
    };
    const Case cases[] = {
        {"Wexor", false, {361.31953540614256, 1207.1854636658306, 471.53207683376638}},
        {"Pramo", false, {27.576752440453365, 1161.0541140485818, 300.55185406611116}},
        {"Wexor", true, {360.95594932094957, 1041.6632679724567, 298.77602471376161}},
        {"Pramo", true, {360.08889610113152, 1040.8733634866221, 298.75606972037116}},
    };
    for (const auto& c : cases) {
        ScratchProgramFolder folder;
        auto values = plausibleCalibration();
        // Zeroes values 0, 3, 6, …, a third of them.
        if (c.sparse)
            for (size_t i = 0; i < values.size(); i += 3)
                values[i] = 0;
        writeModelFiles(folder, c.machine, values);
        CMathModel model;
        // Only Pramo gets a letter, B.
        model.InitModel(c.machine, 3, 20, 20, 0.0000115);
        const double counters[6] = {12000, -3500, 17999, -250, 9000, 4};
        for (int16_t i = 1; i <= 6; ++i)
            model.setImpulsi(i, counters[i - 1]);
        model.setTempIn(24.5);
        model.setTempOut(17.25);
        if (std::string(c.machine) == "Pramo")
            model.setEpsilon("B");
        model.CalcXYZ();
        EXPECT_EQ(point(model), c.xyz) << c.machine << (c.sparse ? ", sparse" : "");
    }
}

// ---- where each calibration slot acts (to 1e-6: the quarter turns leave residues of rad) ----

struct SlotCase {
    const char* what;
    const char* machine;
    std::vector<Slot> slots;
    std::array<double, 3> probe;  // entry 1: X, Y, Z (the start vector is X, -Z, -Y)
    std::array<double, 3> expected;
    // Cases that test thermal scaling set 30; the rest stay at 20.
    double armTemperature = 20;
    double counter2 = 0;  // encoder axis 2 = model axis 5
    // Model axis whose ang is checked, to 1e-9, against expectedAng.
    int angAxis = 1;
    double expectedAng = 0;
};

constexpr std::array<double, 3> Origin = {0, 0, 0};
// Probe entries map to start vectors as (X, −Z, −Y).
constexpr std::array<double, 3> AlongX = {10, 0, 0};   // start vector (10, 0, 0)
constexpr std::array<double, 3> AlongZ = {0, -10, 0};  // start vector (0, 0, 10)
constexpr std::array<double, 3> StartX = {10, 0, 0};
constexpr std::array<double, 3> StartZ = {0, 0, 10};
constexpr std::array<double, 3> TurnedZ = {0, -10, 0};  // where a quarter turn about Z takes AlongX
constexpr std::array<double, 3> TiltedX = {0, 10, 0};   // where a quarter tilt about X takes AlongZ
constexpr std::array<double, 3> TiltedY = {0, 0, 10};   // where a quarter tilt about Y takes AlongX
// π/2 goes in the five-axis slots 25 and 26, paired with 90 in slot 3 or 5.
constexpr double HalfPi = 1.5707963267948966;

std::vector<SlotCase> slotCases()
{
    std::vector<SlotCase> cases = {
        {"six: k0 of axis 1 along X", "Wexor", {{1, 0, 100}}, Origin, {100, 0, 0}},
        {"six: k1 of axis 1 along Z", "Wexor", {{1, 1, 100}}, Origin, {0, 0, 100}},
        {"six: k2 tilts about X", "Wexor", {{1, 2, 90}}, AlongZ, TiltedX},
        {"six: k4 tilts about Y", "Wexor", {{1, 4, 90}}, AlongX, TiltedY},
        {"six: k6 is the zero offset", "Wexor", {{1, 6, 90}}, AlongX, TurnedZ, 20, 0, 1, 90},
        {"six: k7, k8 eccentricity", "Wexor", {{1, 7, 90}, {1, 8, 90}}, AlongX, TurnedZ},
        {"six: k18 along Z after the turn", "Wexor", {{1, 18, 7}}, Origin, {0, 0, 7}},
        {"six: k17 is read by nothing", "Wexor", {{1, 17, 1e6}, {6, 17, 1e6}}, AlongX, StartX},
        {"six: axis 1 lengths have no thermal factor",
         "Wexor",
         {{1, 0, 100}, {1, 36, 0.0115}},
         Origin,
         {100, 0, 0},
         30},
        {"six: k36 scales X lengths", "Wexor", {{2, 0, 100}, {2, 36, 0.0115}}, Origin, {100.0115, 0, 0}, 30},
        {"six: k37 scales Y lengths", "Wexor", {{4, 0, 100}, {4, 37, 0.0115}}, Origin, {0, 100.0115, 0}, 30},
        {"six: k38 scales Z lengths", "Wexor", {{2, 1, 100}, {2, 38, 0.0115}}, Origin, {0, 0, 100.0115}, 30},
        {"six: axis 3's k18 is scaled by k37",
         "Wexor",
         {{3, 18, 100}, {3, 37, 0.0115}, {3, 38, 0.05}},
         Origin,
         {0, 0, 100.0115},
         30},
        {"six: axis 2's k18 is scaled by k38",
         "Wexor",
         {{2, 18, 100}, {2, 37, 0.05}, {2, 38, 0.0115}},
         Origin,
         {0, 0, 100.0115},
         30},
        {"six: axis 3's k40, k41 turn axis 4", "Wexor", {{3, 40, 90}, {3, 41, 90}}, AlongX, TurnedZ},
        {"six: axis 4's k40, k41 turn axis 3", "Wexor", {{4, 40, 90}, {4, 41, 90}}, AlongX, TurnedZ},
        {"six: axis 5's k40, k41 turn axis 4", "Wexor", {{5, 40, 90}, {5, 41, 90}}, AlongX, TurnedZ},
        {"six: axis 4's k3, k5 turn axis 5", "Wexor", {{4, 3, 90}, {4, 5, 90}}, AlongX, TurnedZ},
        {"six: axis 6's k40 brings r into axis 5's angle", "Wexor", {{6, 40, 9000}}, AlongX, TurnedZ},
        {"six: axis 6's k41 brings r into its X length", "Wexor", {{6, 41, 100}}, AlongX, {11, 0, 0}},
        {"six: axis 6's k29 is the base of its Y length", "Wexor", {{6, 29, 5}}, AlongX, {10, 5, 0}},
        {"six: axis 5's k30 takes its raw angle into its Y length",
         "Wexor",
         {{5, 30, 1}},
         Origin,
         {0, 3.6, 0},
         20,
         4096,
         5,
         360},
        {"six: axis 6's k30 takes axis 5's raw angle into its Y length",
         "Wexor",
         {{6, 30, 1}},
         Origin,
         {0, 3.6, 0},
         20,
         4096},
        {"six: axis 6's k33 takes axis 5's raw angle into its angle",
         "Wexor",
         {{6, 33, 1}},
         AlongX,
         {10 * std::cos(3.6 / 57.29577951), -10 * std::sin(3.6 / 57.29577951), 0},
         20,
         4096,
         6,
         3.6},
        {"six: axis 5's tilt about Y has no order 3", "Wexor", {{5, 30, 90}, {5, 34, 90}}, AlongX, StartX},
        {"six: axis 5's tilt about Y has order 2", "Wexor", {{5, 29, 90}, {5, 33, 90}}, AlongX, TiltedY},
        {"six: axis 6's tilt about Y has order 1", "Wexor", {{6, 28, 90}, {6, 32, 90}}, AlongX, TiltedY},

        {"five: axis 1 lengths have the thermal factor",
         "Pramo",
         {{1, 0, 100}, {1, 36, 0.0115}},
         Origin,
         {100.0115, 0, 0},
         30},
        {"five: k37 scales Z lengths",
         "Pramo",
         {{2, 1, 100}, {2, 37, 0.0115}, {2, 38, 0.05}},
         Origin,
         {0, 0, 100.0115},
         30},
        {"five: k36 scales axis 4's Y length",
         "Pramo",
         {{4, 0, 100}, {4, 36, 0.0115}, {4, 37, 0.05}},
         Origin,
         {0, 100.0115, 0},
         30},
        {"five: axis 3's k18 is scaled by k38",
         "Pramo",
         {{3, 18, 100}, {3, 37, 0.05}, {3, 38, 0.0115}},
         Origin,
         {0, 0, 100.0115},
         30},
        {"five: axis 6's k1 is along Y", "Pramo", {{6, 1, 5}}, AlongX, {10, 5, 0}},
        {"five: axis 5's k3 and k25 tilt about X", "Pramo", {{5, 3, 90}, {5, 25, HalfPi}}, AlongZ, TiltedX},
        {"five: axis 5's k5 and k26 tilt about Y", "Pramo", {{5, 5, 90}, {5, 26, HalfPi}}, AlongX, TiltedY},
        {"five: k3 of other axes is not read", "Pramo", {{2, 3, 90}, {2, 25, HalfPi}}, AlongZ, StartZ},
        {"five: axis 4's k21, k25 turn axis 5", "Pramo", {{4, 21, 90}, {4, 25, 90}}, AlongX, TurnedZ},
        {"five: axis 4's k3, k5 do not turn axis 5", "Pramo", {{4, 3, 90}, {4, 5, 90}}, AlongX, StartX},
        {"five: tilt about X has order 1", "Pramo", {{2, 20, 90}, {2, 24, 90}}, AlongZ, TiltedX},
        {"five: tilt about X has no order 2", "Pramo", {{2, 21, 90}, {2, 25, 90}}, AlongZ, StartZ},
        {"five: tilt about Y has order 1", "Pramo", {{2, 28, 90}, {2, 32, 90}}, AlongX, TiltedY},
        {"five: tilt about Y has no order 2", "Pramo", {{2, 29, 90}, {2, 33, 90}}, AlongX, StartX},
    };
    // Orders 1 to 4 of the joint-angle harmonic sit in slots 9–12, paired with 13–16. Each pair at
    // 90 gives a quarter turn about Z.
    for (int n = 1; n <= 4; ++n)
        cases.push_back({"six: harmonic of the joint angle (orders 1 to 4)",
                         "Wexor",
                         {{1, 8 + n, 90}, {1, 12 + n, 90}},
                         AlongX,
                         TurnedZ});
    // Tilt about X uses slots 19–22 with 23–26, and tilt about Y uses slots 27–30 with 31–34. Each
    // pair at 90 gives a quarter tilt.
    for (int n = 0; n <= 3; ++n) {
        cases.push_back(
            {"six: tilt series about X (orders 0 to 3)", "Wexor", {{1, 19 + n, 90}, {1, 23 + n, 90}}, AlongZ, TiltedX});
        cases.push_back(
            {"six: tilt series about Y (orders 0 to 3)", "Wexor", {{1, 27 + n, 90}, {1, 31 + n, 90}}, AlongX, TiltedY});
    }
    return cases;
}

TEST(ChainSlots, EachCalibrationValueActsWhereItBelongs)
{
    for (const auto& c : slotCases()) {
        // A fresh folder and model for each case, so no slot carries over.
        ScratchProgramFolder folder;
        auto values = zeroCalibration();
        for (const auto& s : c.slots)
            setSlot(values, s.axis, s.slot, s.value);
        auto model = modelWith(folder, c.machine, values, c.probe);
        model->setTempIn(c.armTemperature);
        // Counter 2 drives model axis 5, and 4096 is a full turn.
        model->setImpulsi(2, c.counter2);
        model->CalcXYZ();
        for (int16_t j = 1; j <= 3; ++j)
            EXPECT_NEAR(model->XYZ(j), c.expected[static_cast<size_t>(j - 1)], 1e-6) << c.what << ", coordinate " << j;
        EXPECT_NEAR(model->ang(static_cast<int16_t>(c.angAxis)), c.expectedAng, 1e-9) << c.what;
    }
}

// ---- failures ----

TEST(CalcXYZFailures, EveryFailureIsReportedAs5)
{
    CMathModel fresh;
    // Never set up.
    EXPECT_EQ(raisedError([&] { fresh.CalcXYZ(); }), 5) << "no model set up";

    ScratchProgramFolder folder;
    // Axis 1 has k0 = 1e308 and the probe X is 1e308. Encoder axis 6 has one pulse a turn, so
    // counter 0.25 is 90°.
    auto model =
        modelWith(folder, "Wexor", calibrationWith({{1, 0, 1e308}}), {1e308, 0, 0}, {4096, 4096, 4096, 4096, 4096, 1});
    model->setImpulsi(6, 0.25);
    EXPECT_EQ(raisedError([&] { model->CalcXYZ(); }), 5) << "X overflows on axis 1";
    // Angles are written as each axis is reached, so axis 1 already has its 90 when the overflow
    // stops the chain.
    EXPECT_EQ(model->ang(1), 90) << "the angle of the failing axis is written";
    EXPECT_EQ(model->ang(2), 0);
    // An overflow names what the computation started from.
    try {
        // Calls again to catch the error and read its message, which names the machine and its
        // .par file.
        model->CalcXYZ();
    } catch (const orvix::RunTimeError& e) {
        EXPECT_EQ(e.where(),
                  "The probe tip of the Wexor arm is out of the range of numbers: check its counters, the "
                  "probe's offsets and " +
                      folder.file("Wexor.par"));
    }

    // Counter 6 back at 0 removes the turn, and the part factor with coefficient 1e300 and the
    // part at 30 overflows.
    model->setProbeX(1, 1e10);
    model->setImpulsi(6, 0);
    model->setTempOut(30);
    model->setCoeffDil(1e300);
    EXPECT_EQ(raisedError([&] { model->CalcXYZ(); }), 5) << "the part scaling overflows";

    model->setCoeffDil(std::nullopt);
    // With one pulse a turn, DBL_MAX counts times 360 degrees per pulse overflow.
    model->setImpulsi(6, DBL_MAX);
    EXPECT_EQ(raisedError([&] { model->CalcXYZ(); }), 5) << "a raw angle overflows";
    // A NaN counter.
    model->setImpulsi(6, std::nan(""));
    EXPECT_EQ(raisedError([&] { model->CalcXYZ(); }), 5) << "a counter that is no number";

    // An unknown name raises 5 from InitModel, and CalcXYZ after it raises 5 too.
    EXPECT_EQ(raisedError([&] { model->InitModel("Kelmo", 1, 20, 20); }), 5);
    EXPECT_EQ(raisedError([&] { model->CalcXYZ(); }), 5) << "a model name that is none of the three";
}

}  // namespace
