/*
 * Tests for CMathModel covering its index guards, its setters that refuse bad values, the
 * temperature offsets, and InitModel's loading of probe entries and pulses per turn. Each test
 * that calls InitModel first writes the model's calibration and settings files into a
 * ScratchProgramFolder, because InitModel reads them from there. Failures are checked through the
 * number that raisedError reports. After each failure the tests also check what the model still
 * holds, so a maintainer can see which steps run before a given error stops InitModel.
 */
#include "ModelFiles.h"

#include "kinematics/CMathModel.h"

#include <gtest/gtest.h>

using orvix::CMathModel;
using namespace orvix::modelfiles;

namespace {

// Before InitModel, the probe and point tables can already be read, but the angle and pulse tables
// do not exist yet. After loading, the valid indices are probe entries 1 to 10, XYZ 1 to 3 and
// axes 1 to 6, and a refused call writes nothing.
TEST(CMathModelProperties, IndexChecksRaise9AndChangeNothing)
{
    CMathModel model;
    EXPECT_EQ(model.ProbeX(1), 0) << "the probe table exists from the start";
    EXPECT_EQ(model.XYZ(3), 0);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Each of these calls reaches a table that only InitModel creates, so even the in-range index
    // 1 raises 9 here.
    const Case beforeInit[] = {
        {"ang(1)", [&] { model.ang(1); }},
        {"NumPulse(1)", [&] { model.NumPulse(1); }},
        {"ValAng(6)", [&] { model.ValAng(6); }},
        {"Impulsi(1)", [&] { model.Impulsi(1); }},
        {"setImpulsi(1)", [&] { model.setImpulsi(1, 5); }},
    };
    for (const auto& c : beforeInit)
        EXPECT_EQ(raisedError(c.call), 9) << c.what << " before InitModel";

    ScratchProgramFolder folder;
    writeModelFiles(folder, "Wexor", zeroCalibration());
    model.InitModel("Wexor", 1, 20, 20);
    // Entry 10 gets the marker value 7 so that the later read can show that no refused call, such
    // as setProbeX(11, 1), wrote into a neighbouring entry.
    model.setProbeX(10, 7);
    const Case outOfRange[] = {
        {"ProbeX(0)", [&] { model.ProbeX(0); }},
        {"ProbeX(11)", [&] { model.ProbeX(11); }},
        {"setProbeX(11)", [&] { model.setProbeX(11, 1); }},
        {"setProbeY(0)", [&] { model.setProbeY(0, 1); }},
        {"ProbeZ(-1)", [&] { model.ProbeZ(-1); }},
        {"DiamProbe(11)", [&] { model.DiamProbe(11); }},
        {"XYZ(0)", [&] { model.XYZ(0); }},
        {"XYZ(4)", [&] { model.XYZ(4); }},
        {"ang(0)", [&] { model.ang(0); }},
        {"ang(7)", [&] { model.ang(7); }},
        {"NumPulse(7)", [&] { model.NumPulse(7); }},
        {"ValAng(0)", [&] { model.ValAng(0); }},
        {"Impulsi(7)", [&] { model.Impulsi(7); }},
        {"setImpulsi(0)", [&] { model.setImpulsi(0, 1); }},
    };
    for (const auto& c : outOfRange)
        EXPECT_EQ(raisedError(c.call), 9) << c.what;
    EXPECT_EQ(model.ProbeX(10), 7);
    // The counter keeps a negative, fractional value exactly as given, with no rounding or
    // clamping.
    model.setImpulsi(6, -12345.5);
    EXPECT_EQ(model.Impulsi(6), -12345.5);
}

// "C" is accepted here and "B" later in this file. Lower case, two letters, an empty text, "D" and
// a leading blank are each refused with 9, and the probe selection is likewise limited to 1 to 10.
TEST(CMathModelProperties, EpsilonAndProbeSelKeepTheirValueWhenRefused)
{
    CMathModel model;
    EXPECT_EQ(model.epsilon(), "");
    model.setEpsilon("C");
    // Each refused text is tried after "C" was set, so the single read after the loop shows that
    // none of them replaced it.
    for (const char* refused : {"a", "AB", "", "D", " A"})
        EXPECT_EQ(raisedError([&] { model.setEpsilon(refused); }), 9) << '"' << refused << '"';
    EXPECT_EQ(model.epsilon(), "C");

    model.setProbeSel(10);
    EXPECT_EQ(raisedError([&] { model.setProbeSel(0); }), 9);
    EXPECT_EQ(raisedError([&] { model.setProbeSel(11); }), 9);
    EXPECT_EQ(model.ProbeSel(), 10);

    ScratchProgramFolder folder;
    writeModelFiles(folder, "Wexor", zeroCalibration());
    writeModelFiles(folder, "Pramo", zeroCalibration());
    model.InitModel("Wexor", 1, 20, 20);
    EXPECT_EQ(model.epsilon(), "C") << "a six-axis model leaves the letter alone";
    // Loading Pramo resets the letter to "A" while loading Wexor kept "C", so whether InitModel
    // touches the letter depends on the model loaded. The probe selection follows InitModel's
    // second argument.
    model.InitModel("Pramo", 3, 20, 20);
    EXPECT_EQ(model.epsilon(), "A");
    EXPECT_EQ(model.ProbeSel(), 3);
}

// Calibration values 22 and 23 are offsets added when the inside and outside temperatures are
// read. For example, after setTempIn(25) the reading is 25 + (-1.5) = 23.5. Before any calibration
// is loaded, no offset applies.
TEST(CMathModelProperties, TemperaturesReadBackWithTheCalibrationOffsets)
{
    auto values = zeroCalibration();
    values[22] = -1.5;
    values[23] = 0.25;
    ScratchProgramFolder folder;
    writeModelFiles(folder, "Tuvik", values);
    CMathModel model;
    model.setTempIn(25);
    EXPECT_EQ(model.TempIn(), 25) << "no offset before the calibration is loaded";
    // The temperature 20 passed to InitModel replaces the 25 set earlier, so TempIn reads 20 - 1.5
    // = 18.5.
    model.InitModel("Tuvik", 1, 20, 20);
    EXPECT_EQ(model.TempIn(), 18.5);
    EXPECT_EQ(model.TempOut(), 20.25);
    model.setTempIn(25);
    model.setTempOut(30);
    EXPECT_EQ(model.TempIn(), 23.5);
    EXPECT_EQ(model.TempOut(), 30.25);

    EXPECT_FALSE(model.CoeffDil().has_value());
    model.setCoeffDil(0.0000115);
    EXPECT_EQ(model.CoeffDil(), 0.0000115);
    // Passing nullopt clears the coefficient instead of storing zero.
    model.setCoeffDil(std::nullopt);
    EXPECT_FALSE(model.CoeffDil().has_value());
}

// Probe entry e takes calibration values 2 + 4(e - 1) to 5 + 4(e - 1) as X, Y, Z and diameter, so
// entry 1 uses values 2 to 5 and entry 5 uses values 18 to 21. ValAng is 360 divided by the axis's
// pulses, stored as a float.
TEST(CMathModelInitModel, LoadsCalibrationAndPulsesPerTurn)
{
    auto values = plausibleCalibration();
    ScratchProgramFolder folder;
    writeModelFiles(folder, "Wexor", values, {36000, 36000, 36000, 20000, 20000, 4096});
    CMathModel model;
    model.InitModel("Wexor", 2, 21, 22, 0.0000115);
    EXPECT_EQ(model.Machine(), "Wexor");
    EXPECT_EQ(model.ProbeSel(), 2);
    EXPECT_EQ(model.TempIn(), 21 + values[22]);
    EXPECT_EQ(model.TempOut(), 22 + values[23]);
    EXPECT_EQ(model.CoeffDil(), 0.0000115);
    for (int16_t e = 1; e <= 5; ++e) {
        const size_t v = 2 + 4 * static_cast<size_t>(e - 1);
        EXPECT_EQ(model.ProbeX(e), values[v]) << "entry " << e;
        EXPECT_EQ(model.ProbeY(e), values[v + 1]) << "entry " << e;
        EXPECT_EQ(model.ProbeZ(e), values[v + 2]) << "entry " << e;
        EXPECT_EQ(model.DiamProbe(e), values[v + 3]) << "entry " << e;
    }
    EXPECT_EQ(model.NumPulse(1), 36000);
    EXPECT_EQ(model.NumPulse(4), 20000);
    // 360 / 20000 = 0.018 has no exact float, so the expected value is the float nearest to it,
    // and the comparison is exact.
    EXPECT_EQ(model.ValAng(4), 0.017999999225139618f) << "the 32-bit float nearest to 0.018";
    EXPECT_EQ(static_cast<double>(model.ValAng(4)), 0.017999999225139618);
    // 360 / 4096 = 0.087890625 is exact in binary, so it needs no rounding.
    EXPECT_EQ(model.ValAng(6), 0.087890625f);
    for (int16_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(model.Impulsi(i), 0);
        EXPECT_EQ(model.ang(i), 0);
    }
}

// A second InitModel zeroes the pulse counters and reloads probe entries 1 to 5 from the
// calibration. It keeps entries 6 to 10, the last computed point, the letter, and a CoeffDil that
// is not passed again.
TEST(CMathModelInitModel, SecondCallClearsCountersAndReloadsProbeEntries)
{
    ScratchProgramFolder folder;
    writeModelFiles(folder, "Wexor", plausibleCalibration());
    CMathModel model;
    model.InitModel("Wexor", 1, 20, 20, 0.00002);
    model.setImpulsi(3, 1000);
    model.setProbeX(1, 99);
    model.setProbeZ(5, 98);
    model.setProbeY(6, 97);
    model.setDiamProbe(10, 96);
    model.setEpsilon("B");
    // A point is computed before the reload so that reading XYZ(1) afterwards can show whether
    // InitModel cleared it.
    model.CalcXYZ();
    const double x = model.XYZ(1);

    model.InitModel("Wexor", 1, 20, 20);
    EXPECT_EQ(model.Impulsi(3), 0);
    EXPECT_EQ(model.ProbeX(1), plausibleCalibration()[2]);
    // Entry 5's Z is calibration value 2 + 4 * 4 + 2 = 20.
    EXPECT_EQ(model.ProbeZ(5), plausibleCalibration()[20]);
    EXPECT_EQ(model.ProbeY(6), 97) << "entries 6 to 10 are the drivers' own";
    EXPECT_EQ(model.DiamProbe(10), 96);
    EXPECT_EQ(model.XYZ(1), x) << "the last point stays";
    EXPECT_EQ(model.CoeffDil(), 0.00002) << "kept when not given";
    EXPECT_EQ(model.epsilon(), "B");
}

// Files exist for both "Wexor" and "wexor", yet "wexor" is refused with 5, so the files' presence
// does not decide which names are accepted, and case and a trailing blank matter. The arguments
// are stored before the refusal, and no axis tables are created.
TEST(CMathModelInitModel, RefusesUnknownModelNamesWith5)
{
    ScratchProgramFolder folder;
    writeModelFiles(folder, "Wexor", zeroCalibration());
    writeModelFiles(folder, "wexor", zeroCalibration());
    for (const char* name : {"wexor", "WEXOR", "Kelmo", "", "Wexor "}) {
        CMathModel model;
        EXPECT_EQ(raisedError([&] { model.InitModel(name, 4, 25, 26, 0.001); }), 5) << '"' << name << '"';
        EXPECT_EQ(model.Machine(), name) << "the name stays stored";
        EXPECT_EQ(model.ProbeSel(), 4);
        EXPECT_EQ(model.TempIn(), 25);
        EXPECT_EQ(model.TempOut(), 26);
        EXPECT_EQ(model.CoeffDil(), 0.001);
        EXPECT_EQ(raisedError([&] { model.ang(1); }), 9) << "no tables were created";
    }
    CMathModel model;
    // The name is stored even when the probe entry, here 11, is refused with 9.
    EXPECT_EQ(raisedError([&] { model.InitModel("Wexor", 11, 20, 20); }), 9) << "probe entry out of range";
    EXPECT_EQ(model.Machine(), "Wexor");
}

// The value for axis 6 must be present and numeric (error 13), non-zero (11) and fit in 32 bits
// (6), and halves round to even. Axes 1 to 5 stay loaded after any failure, while axis 6 keeps 0
// pulses and a ValAng of 0.
TEST(CMathModelInitModel, PulsesPerTurnMustBeNonZeroIntegers)
{
    struct Case {
        const char* what;
        std::string value;  // of "Impulsi Asse 6"; empty: the key is left out
        int error;
        int32_t pulses;
        std::string where;  // after "File: <the settings file> "
    };
    const Case cases[] = {
        {"key missing", "", 13, 0, "(the key [Impulsi Asse 6] is missing or empty)"},
        {"no number", "abc", 13, 0, "(the key [Impulsi Asse 6] = \"ABC\")"},
        {"zero", "0", 11, 0, "(the key [Impulsi Asse 6] = \"0\")"},
        {"beyond 32 bits", "3000000000", 6, 0, "(the key [Impulsi Asse 6] = \"3000000000\")"},
        {"half rounds to even (down)", "4096.5", 0, 4096, ""},
        {"half rounds to even (up)", "4097.5", 0, 4098, ""},
        {"negative counts", "-20000", 0, -20000, ""},
    };
    for (const char* model : {"Wexor", "Pramo"}) {
        for (const auto& c : cases) {
            ScratchProgramFolder folder;
            std::string settings;
            // Axes 1 to 5 all read 20000, so only axis 6's value differs between the cases.
            for (int i = 1; i <= 5; ++i)
                settings += "[Impulsi Asse " + std::to_string(i) + "], 20000\n";
            if (!c.value.empty())
                settings += "[Impulsi Asse 6], " + c.value + "\n";
            folder.write(std::string(model) + ".par", calibrationFileBytes(zeroCalibration()));
            folder.write(std::string(model) + ".ini", settings);
            CMathModel m;
            // raised is used instead of raisedError because the where text is checked as well as
            // the number.
            const auto error = orvix::test::raised([&] { m.InitModel(model, 1, 20, 20); });
            EXPECT_EQ(error.number, c.error) << model << ": " << c.what;
            EXPECT_EQ(error.where,
                      c.where.empty() ? "" : "File: " + folder.file(std::string(model) + ".ini") + " " + c.where)
                << model << ": " << c.what;
            EXPECT_EQ(m.NumPulse(5), 20000) << "the axes before stay loaded";
            EXPECT_EQ(m.NumPulse(6), c.pulses) << c.what;
            // A negative count yields a negative angle, for example 360 / -20000 = -0.018,
            // converted to float.
            if (c.error == 0)
                EXPECT_EQ(m.ValAng(6), static_cast<float>(360.0 / c.pulses)) << c.what;
            else
                EXPECT_EQ(m.ValAng(6), 0.0f) << c.what;
        }
    }
}

// With no calibration file nothing is loaded. With the calibration file but no settings file, the
// probe entries are loaded while the pulses stay 0.
TEST(CMathModelInitModel, MissingFilesRaise53)
{
    ScratchProgramFolder folder;
    CMathModel model;
    EXPECT_EQ(raisedError([&] { model.InitModel("Tuvik", 1, 20, 20); }), 53) << "no calibration file";
    folder.write("Tuvik.par", calibrationFileBytes(plausibleCalibration()));
    EXPECT_EQ(raisedError([&] { model.InitModel("Tuvik", 1, 20, 20); }), 53) << "no settings file";
    EXPECT_EQ(model.ProbeZ(1), plausibleCalibration()[4]) << "the calibration was loaded before the failure";
    EXPECT_EQ(model.NumPulse(1), 0);

    // A calibration file that ends early computes nothing from invented zeros.
    folder.write("Tuvik.par", calibrationFileBytes(std::vector<double>(277, 1.0)));
    // The settings file is now complete, so only the short calibration file can cause this 53.
    folder.write("Tuvik.ini", pulseSettings(PlausiblePulses));
    EXPECT_EQ(raisedError([&] { model.InitModel("Tuvik", 1, 20, 20); }), 53);
}

}  // namespace
