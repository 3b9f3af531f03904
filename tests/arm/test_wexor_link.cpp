// The Wexor driver end to end: through the real wired link library and a pseudo-terminal to the
// simulated arm. Points, latched points, buttons, temperatures, zero flags, axis bands and link
// failures as the program sees them through the facade.
#include "WexorLinkFixture.h"

#include <filesystem>
#include <functional>

#include "arm/CWexor.h"
#include "arm/LinkLibrary.h"
#include "common/RunTimeError.h"

namespace orvix::test {
namespace {

TEST_F(WexorLinkTest, CurrentPointsFollowTheCounters)
{
    // Gives model axis m a zero offset of m degrees; the expected angles show joint j picking up
    // the offset 7 - j.
    for (int m = 1; m <= 6; ++m)
        calibration.setSlot(m, 6, m);  // zero offset of each model axis
    connect();
    ASSERT_TRUE(arm.IsConnected());

    sim->apply("counters 1024 -512 2048 0 256 -1");
    ASSERT_EQ(poll(1, 2, 3, 1.5), 0);
    EXPECT_EQ(code, CodPointCurrent);
    EXPECT_EQ(arm.CodPoint(), CodPointCurrent);
    // There are 4096 counts per turn, so 1024 counts is 90 degrees and joint 1 expects 90 + 6 =
    // 96; joint 4, at 0 counts, keeps only its offset of 3.
    const double degrees = 360.0 / 4096;
    const double expected[] = {1024 * degrees + 6, -512 * degrees + 5, 2048 * degrees + 4, 3,
                               256 * degrees + 2,  -1 * degrees + 1};
    for (int16_t j = 1; j <= 6; ++j)
        EXPECT_NEAR(arm.Angles(j), expected[j - 1], 1e-9) << j;

    // With every counter at zero, each angle is just its offset: 6 for joint 1.
    sim->apply("counters 0 0 0 0 0 0");
    ASSERT_EQ(poll(), 0);
    EXPECT_NEAR(arm.Angles(1), 6, 1e-9);
}

TEST_F(WexorLinkTest, ALatchedPointIsReportedOnce)
{
    connect();
    sim->apply("counters 10 20 30 40 50 60");
    // The latch carries its own counters: 1024 on joint 1 gives 90 degrees, where the current
    // counters would give 10 counts.
    sim->apply("latch 4 1024 0 0 0 0 0");
    ASSERT_EQ(poll(), 0);
    EXPECT_EQ(code, CodPointLatched);
    EXPECT_NEAR(arm.Angles(1), 90, 1e-9);
    // The arm cleared its pending latch when the counters were read.
    ASSERT_EQ(poll(), 0);
    EXPECT_EQ(code, CodPointCurrent);
    EXPECT_NEAR(arm.Angles(1), 10 * 360.0 / 4096, 1e-9);
}

TEST_F(WexorLinkTest, ButtonsAndTemperatures)
{
    settings["Indirizzo Pulsante 3"] = "1B";  // mask 8
    connect();
    // Inputs 0x30 press buttons 1 and 2 through bits 4 and 5, and word 8 matches button 3's mask;
    // later, 0x20 releases button 1 and word 4 misses the mask.
    sim->apply("inputs 0x30");
    sim->apply("word 8");
    // Part temperature 60 is out of range, so TempOut takes the arm's 23.5; in the second poll,
    // 4.9 for the arm falls back to 20 while the part's 21 is kept.
    sim->apply("temps 23.5 60");
    ASSERT_EQ(poll(), 0);
    EXPECT_TRUE(arm.Button1());
    EXPECT_TRUE(arm.Button2());
    EXPECT_TRUE(arm.Button3());
    EXPECT_DOUBLE_EQ(arm.TempIn(), 23.5);
    EXPECT_DOUBLE_EQ(arm.TempOut(), 23.5);

    sim->apply("inputs 0x20");
    sim->apply("word 4");
    sim->apply("temps 4.9 21");
    ASSERT_EQ(poll(), 0);
    EXPECT_FALSE(arm.Button1());
    EXPECT_TRUE(arm.Button2());
    EXPECT_FALSE(arm.Button3());
    EXPECT_DOUBLE_EQ(arm.TempIn(), 20);
    EXPECT_DOUBLE_EQ(arm.TempOut(), 21);
}

TEST_F(WexorLinkTest, ZeroFlagsOfNineCounters)
{
    settings["Doppio Encoder"] = "TRUE";
    settings["Configurazione encoder"] = "9B";
    connect(9);
    // All but counter 9: joint 2 (counters 2 and 9) is not zeroed.
    sim->apply("zero 0xFF");
    bool state = true;
    for (int16_t j = 1; j <= 6; ++j) {
        EXPECT_EQ(arm.IsZeroedAxis(j, state), 0);
        EXPECT_EQ(state, j != 2) << j;
    }
    sim->apply("zero 0x1FF");
    arm.IsZeroedAxis(2, state);
    EXPECT_TRUE(state);

    // Nine counters merged into six axis counts.
    sim->apply("counters 1 2 3 3 5 5 7 8 2");
    ASSERT_EQ(poll(), 0);
    EXPECT_NEAR(arm.Angles(2), 2 * 360.0 / 4096, 1e-9);
    EXPECT_NEAR(arm.Angles(4), 5 * 360.0 / 4096, 1e-9);
    EXPECT_NEAR(arm.Angles(6), 8 * 360.0 / 4096, 1e-9);
}

TEST_F(WexorLinkTest, LatchesInsideAnAxisBandBecomeCurrentPoints)
{
    settings["Semafori"] = "1";
    writeBands(dir.path(), {{1, 1, 10, 20}});  // joint 2 between 10 and 20 degrees
    connect();
    sim->apply("latch 4 0 171 0 0 0 0");  // joint 2 at 15.03 degrees
    ASSERT_EQ(poll(), 0);
    EXPECT_EQ(code, CodPointCurrent);
    // Inside the band, the latch is reported as a current point and joint 2 is marked with 1; at
    // 300 counts, about 26.4 degrees, the latch stands and the mark clears.
    EXPECT_EQ(arm.OutOfRange(2), 1);
    EXPECT_EQ(arm.OutOfRange(1), 0);

    sim->apply("latch 4 0 300 0 0 0 0");
    ASSERT_EQ(poll(), 0);
    EXPECT_EQ(code, CodPointLatched);
    EXPECT_EQ(arm.OutOfRange(2), 0);
}

TEST_F(WexorLinkTest, LinkFailuresReachThePoll)
{
    connect();
    sim->apply("counters 100 0 0 0 0 0");
    ASSERT_EQ(poll(50, 0, 0, 1), 0);
    const double x = arm.CooX();

    sim->apply("counters 200 0 0 0 0 0");
    sim->apply("drop 1");
    // Each fault covers one request: a dropped reply returns 2 and a bad checksum returns 1, and
    // neither moves CooX from the first poll's value.
    EXPECT_EQ(poll(50, 0, 0, 1), 2) << "no reply";
    EXPECT_EQ(arm.CooX(), x);
    sim->apply("badsum 1");
    EXPECT_EQ(poll(50, 0, 0, 1), 1) << "wrong checksum";
    EXPECT_EQ(arm.CooX(), x);

    sim->apply("noise 30");
    EXPECT_EQ(poll(50, 0, 0, 1), 0) << "noise before a reply is skipped";

    // A silent arm fails IsConnected, and IsZeroedAxis returns 0 while leaving the state
    // untouched; the poll returns 2, as for a dropped reply.
    sim->apply("silent on");
    EXPECT_FALSE(arm.IsConnected());
    bool state = true;
    EXPECT_EQ(arm.IsZeroedAxis(1, state), 0);
    EXPECT_TRUE(state);
    EXPECT_EQ(poll(), 2);
    sim->apply("silent off");
    EXPECT_TRUE(arm.IsConnected());
}

TEST_F(WexorLinkTest, ClosedLinkAsksNothing)
{
    connect();
    arm.CloseConnection();
    // The request count is taken after the close, so an unchanged count shows that the failing
    // poll reached nothing on the arm's side.
    const size_t before = sim->requests();
    EXPECT_FALSE(arm.IsConnected());
    EXPECT_EQ(poll(), 2) << "the library has no open port";
    EXPECT_EQ(sim->requests(), before);
    // Reopening the same driver restores the exchanges without a new Init.
    arm.OpenConnection();
    EXPECT_TRUE(arm.IsConnected());
}

TEST(WexorLinkBinding, ALibraryWithoutTheExportRaises453)
{
    TempProgramDirectory dir;
    // The wireless library has no Trasmetti_Ricevi.
    dir.linkFromBuild("VantuWiFiComm.so");
    // The wireless library under the wired name still loads, which separates a missing export from
    // a missing file.
    std::filesystem::rename(dir.file("VantuWiFiComm.so"), dir.file("VantuComm.so"));
    LinkLibrary library("VantuComm.so");
    EXPECT_NE(library.resolve("ChiudiSeriale"), nullptr);
    EXPECT_EQ(raisedError([&] { library.resolve("Trasmetti_Ricevi"); }), err::NoEntryPoint);

    LinkLibrary missing("NoSuchLibrary.so");
    EXPECT_EQ(raisedError([&] { missing.resolve("ApriSeriale"); }), err::FileNotFound);

    // Each error names the file, and the export, that failed.
    const auto where = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const RunTimeError& e) {
            return e.where();
        }
        return std::string("nothing raised");
    };
    // where() returns the location text of the RunTimeError raised, or a marker text when nothing
    // was raised.
    EXPECT_EQ(where([&] { library.resolve("Trasmetti_Ricevi"); }),
              "Export Trasmetti_Ricevi in " + dir.file("VantuComm.so"));
    const std::string missingWhere = where([&] { missing.resolve("ApriSeriale"); });
    // rfind at position 0 tests that the text begins with the file prefix; the rest comes from the
    // loader's message, and only "No such file" is checked in it.
    EXPECT_EQ(missingWhere.rfind("File: " + dir.file("NoSuchLibrary.so") + " (", 0), 0u) << missingWhere;
    EXPECT_NE(missingWhere.find("No such file"), std::string::npos) << missingWhere;
}

}  // namespace
}  // namespace orvix::test
