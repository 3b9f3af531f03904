// Axis bands loaded from "Semafori.par" beside the program.
#include "GeometryTestSupport.h"
#include "common/ProgramDirectory.h"
#include "kinematics/CSemaforiAssi.h"
#include "tests/support/ScratchFolders.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using orvix::CSemaforiAssi;

namespace {

// One band as written to the file: the joint's row, the band's kind, and its lower and upper
// limits.
struct Record {
    uint8_t axis;  // joint - 1
    uint8_t kind;
    double lower, upper;
};

// Builds one 38-byte record: the axis byte at 0, a name text from byte 1, the kind at 21, then the
// lower and upper limits as little-endian double bit patterns at bytes 22 and 30.
std::string recordBytes(const Record& r)
{
    std::string bytes(38, '\0');
    bytes[0] = static_cast<char>(r.axis);
    const std::string name = "BAND AXIS " + std::to_string(r.axis + 1);
    bytes.replace(1, name.size(), name);
    bytes[21] = static_cast<char>(r.kind);
    auto putDouble = [&](size_t at, double value) {
        uint64_t bits = std::bit_cast<uint64_t>(value);
        for (int i = 0; i < 8; ++i, bits >>= 8)
            bytes[at + i] = static_cast<char>(bits & 0xFF);  // little-endian
    };
    putDouble(22, r.lower);
    putDouble(30, r.upper);
    return bytes;
}

class SemaforiAssi : public ::testing::Test {
protected:
    std::string bandFile() const { return folder_.file("Semafori.par"); }
    void writeFile(const std::string& content) const { std::ofstream(bandFile(), std::ios::binary) << content; }
    void writeRecords(const std::vector<Record>& records, const std::string& tail = "") const
    {
        std::string content;
        for (const Record& r : records)
            content += recordBytes(r);
        writeFile(content + tail);
    }

    // The model's angles 1 to 6 with the arm's joint `joint` at `angle` and every other at 0.
    static std::array<double, 6> jointAt(int joint, double angle)
    {
        std::array<double, 6> ang{};
        // The arm's joint j is the model's angle 7 - j, held at index 6 - j. So joint 1 is the
        // last element and joint 6 the first.
        ang[static_cast<size_t>(6 - joint)] = angle;  // model angle m = 7 - joint at [m - 1]
        return ang;
    }

    // Collects OutOfRange for joints 1 to 6, with joint j at index j - 1.
    static std::array<int16_t, 6> states(const CSemaforiAssi& bands)
    {
        std::array<int16_t, 6> s{};
        for (int16_t j = 1; j <= 6; ++j)
            s[static_cast<size_t>(j - 1)] = bands.OutOfRange(j);
        return s;
    }

    orvix::test::ScratchProgramFolder folder_{"orvix-semafori"};
};

// A missing file is created empty and Init succeeds. With no bands even 1e9 flags nothing, and num
// is set to 0 rather than left at -1.
TEST_F(SemaforiAssi, MissingFileIsCreatedEmptyAndFlagsNothing)
{
    CSemaforiAssi bands;
    ASSERT_TRUE(bands.Init(6));
    ASSERT_TRUE(std::filesystem::exists(bandFile()));
    EXPECT_EQ(std::filesystem::file_size(bandFile()), 0u);
    EXPECT_EQ(states(bands), (std::array<int16_t, 6>{}));
    int16_t num = -1;
    EXPECT_FALSE(bands.IsOutOfRange(std::array<double, 6>{15, -30, 200, 0, 359, 1e9}, num));
    EXPECT_EQ(num, 0);
    EXPECT_EQ(states(bands), (std::array<int16_t, 6>{}));
}

// An angle flags a band only strictly between its limits. A negative angle gets 360 added once:
// -345 becomes 15, -705 becomes -345, and -15 becomes 345, which misses a band of -20 to -10. Kind
// 1 sets state 1, any other kind state 2, and num counts every band hit, so two overlapping bands
// on one joint give 2. Row 6 loads but only rows 0 to 5 are checked.
TEST_F(SemaforiAssi, AngleStrictlyInsideABandFlagsItsJointByTheBandsKind)
{
    struct Case {
        const char* what;
        std::vector<Record> records;
        double angle;  // of joint 1, the model's angle 6
        int16_t num;
        int16_t state;
    };
    const Case cases[] = {
        {"inside, kind 1", {{0, 1, 10, 20}}, 15, 1, 1},
        {"on the lower limit", {{0, 1, 10, 20}}, 10, 0, 0},
        {"on the upper limit", {{0, 1, 10, 20}}, 20, 0, 0},
        {"negative, 360 added", {{0, 1, 10, 20}}, -345, 1, 1},
        {"below -360 stays negative", {{0, 1, 10, 20}}, -705, 0, 0},
        {"negative band limits are never met", {{0, 1, -20, -10}}, -15, 0, 0},
        {"kind 7", {{0, 7, 10, 20}}, 15, 1, 2},
        {"kind 0", {{0, 0, 10, 20}}, 15, 1, 2},
        {"first of two bands", {{0, 1, 10, 20}, {0, 2, 30, 40}}, 15, 1, 1},
        {"second of two bands", {{0, 1, 10, 20}, {0, 2, 30, 40}}, 35, 1, 2},
        {"overlapping: the later band decides", {{0, 1, 10, 20}, {0, 2, 0, 30}}, 15, 2, 2},
        {"overlapping, later band of kind 1", {{0, 2, 0, 30}, {0, 1, 10, 20}}, 15, 2, 1},
        {"band of another joint", {{1, 1, 10, 20}}, 15, 0, 0},
        {"row 6 is loaded, never tested", {{6, 1, -1000, 1000}}, 15, 0, 0},
    };
    for (const Case& c : cases) {
        writeRecords(c.records);
        CSemaforiAssi bands;
        ASSERT_TRUE(bands.Init(6)) << c.what;
        int16_t num = -1;
        // IsOutOfRange returns true exactly when at least one band was hit.
        EXPECT_EQ(bands.IsOutOfRange(jointAt(1, c.angle), num), c.num > 0) << c.what;
        EXPECT_EQ(num, c.num) << c.what;
        EXPECT_EQ(bands.OutOfRange(1), c.state) << c.what;
        for (int16_t j = 2; j <= 6; ++j)
            EXPECT_EQ(bands.OutOfRange(j), 0) << c.what << ", joint " << j;
    }
}

TEST_F(SemaforiAssi, RowsAreJointsInTheArmsOrderAnglesInTheModels)
{
    // One band per joint, each containing a different angle.
    std::vector<Record> records;
    // Row r holds a band from 10r + 1 to 10r + 9, of kind 1 on even rows and kind 2 on odd ones.
    // So joint j, at row j - 1, is inside at 10(j - 1) + 5.
    for (uint8_t row = 0; row < 6; ++row)
        records.push_back({row, static_cast<uint8_t>(row % 2 == 0 ? 1 : 2), 10.0 * row + 1, 10.0 * row + 9});
    writeRecords(records);
    CSemaforiAssi bands;
    ASSERT_TRUE(bands.Init(6));
    for (int joint = 1; joint <= 6; ++joint) {
        int16_t num = 0;
        EXPECT_TRUE(bands.IsOutOfRange(jointAt(joint, 10.0 * (joint - 1) + 5), num)) << joint;
        EXPECT_EQ(num, 1);
        std::array<int16_t, 6> expected{};
        expected[static_cast<size_t>(joint - 1)] = joint % 2 == 1 ? 1 : 2;
        EXPECT_EQ(states(bands), expected) << "joint " << joint;
    }
    // Every joint inside at once; then none, which clears every state.
    int16_t num = 0;
    // The first angle, 55, is joint 6 in row 5's band of 51 to 59, and the last, 5, is joint 1 in
    // row 0's band of 1 to 9.
    EXPECT_TRUE(bands.IsOutOfRange(std::array<double, 6>{55, 45, 35, 25, 15, 5}, num));
    EXPECT_EQ(num, 6);
    EXPECT_EQ(states(bands), (std::array<int16_t, 6>{1, 2, 1, 2, 1, 2}));
    // A call that hits no band resets every joint's state to 0.
    EXPECT_FALSE(bands.IsOutOfRange(std::array<double, 6>{}, num));
    EXPECT_EQ(num, 0);
    EXPECT_EQ(states(bands), (std::array<int16_t, 6>{}));
}

// A row takes at most ten bands, and an eleventh fails Init. With six joints, axis bytes 0 to 6
// load, and 7 or above fails the whole file even after a valid record.
TEST_F(SemaforiAssi, TenBandsPerRowAndNoRowBeyondTheJointsAreAccepted)
{
    struct Case {
        const char* what;
        std::vector<Record> records;
        bool loads;
    };
    const Case cases[] = {
        {"ten bands on one row", std::vector<Record>(10, Record{3, 1, 0, 1}), true},
        {"eleven bands on one row", std::vector<Record>(11, Record{3, 1, 0, 1}), false},
        {"axis byte 6", {{6, 1, 0, 1}}, true},
        {"axis byte 7", {{0, 1, 0, 1}, {7, 1, 0, 1}}, false},
        {"axis byte 255", {{255, 1, 0, 1}}, false},
    };
    for (const Case& c : cases) {
        writeRecords(c.records);
        CSemaforiAssi bands;
        EXPECT_EQ(bands.Init(6), c.loads) << c.what;
    }
}

TEST_F(SemaforiAssi, RecordHeldOnlyInPartIsNotRead)
{
    // 38 + 20 bytes: the count rounds to two records, the second one is cut short. Read, its
    // axis byte 7 would make the load fail.
    writeRecords({{0, 1, 10, 20}}, std::string(1, '\x07') + std::string(19, '\x00'));
    CSemaforiAssi bands;
    ASSERT_TRUE(bands.Init(6));
    int16_t num = 0;
    // The complete record before the partial one still loads and flags joint 1.
    EXPECT_TRUE(bands.IsOutOfRange(jointAt(1, 15), num));
    EXPECT_EQ(num, 1);
}

// Init rereads the file and drops every band from the earlier load, so an empty file leaves none.
TEST_F(SemaforiAssi, InitAgainDiscardsTheEarlierBands)
{
    writeRecords({{0, 1, 10, 20}});
    CSemaforiAssi bands;
    ASSERT_TRUE(bands.Init(6));
    writeFile("");
    ASSERT_TRUE(bands.Init(6));
    int16_t num = 0;
    EXPECT_FALSE(bands.IsOutOfRange(jointAt(1, 15), num));
}

// Both failures make Init return false rather than raise.
TEST_F(SemaforiAssi, UnreadableFileOrFolderFailsTheInit)
{
    std::filesystem::create_directory(bandFile());  // a folder where the file should be
    CSemaforiAssi bands;
    EXPECT_FALSE(bands.Init(6));

    // Moving the program directory to a folder that does not exist leaves Init nowhere to create
    // the band file.
    orvix::setProgramDirectory(folder_.path() + "/no such folder");  // the file cannot be created
    EXPECT_FALSE(bands.Init(6));
}

// Joint indices run from 1 to the joint count given to Init. IsOutOfRange needs exactly as many
// angles as joints; anything else raises 9, as does any call before a successful Init.
TEST_F(SemaforiAssi, JointIndexAndAngleCountAreChecked)
{
    CSemaforiAssi bands;
    int16_t num = 0;
    // Before Init.
    EXPECT_EQ(raisedError([&] { bands.OutOfRange(1); }), 9);
    EXPECT_EQ(raisedError([&] { bands.IsOutOfRange(std::array<double, 6>{}, num); }), 9);

    ASSERT_TRUE(bands.Init(6));
    for (int16_t index : {int16_t(0), int16_t(7), int16_t(-1)})
        EXPECT_EQ(raisedError([&] { bands.OutOfRange(index); }), 9) << index;
    EXPECT_EQ(raisedError([&] { bands.IsOutOfRange(std::array<double, 5>{}, num); }), 9);
    EXPECT_EQ(bands.OutOfRange(6), 0);

    // No joint to hold a state.
    EXPECT_FALSE(bands.Init(0));
    EXPECT_FALSE(bands.Init(-1));
    EXPECT_EQ(raisedError([&] { bands.OutOfRange(1); }), 9);
}

// With n joints, rows 0 to n load, so row 2 fails Init(1). With three joints, {15, 0, 15} hits
// joint 1 in a kind-1 band and joint 3 in a kind-2 band, giving num 2.
TEST_F(SemaforiAssi, FewerJointsUseTheFirstRows)
{
    writeRecords({{0, 1, 10, 20}, {2, 2, 10, 20}});
    CSemaforiAssi bands;
    EXPECT_FALSE(bands.Init(1));  // row 2 is beyond rows 0 to 1
    ASSERT_TRUE(bands.Init(3));
    int16_t num = 0;
    // Three model angles: the first is joint 3, the last joint 1.
    EXPECT_TRUE(bands.IsOutOfRange(std::array<double, 3>{15, 0, 15}, num));
    EXPECT_EQ(num, 2);
    EXPECT_EQ(bands.OutOfRange(1), 1);
    EXPECT_EQ(bands.OutOfRange(2), 0);
    EXPECT_EQ(bands.OutOfRange(3), 2);
    EXPECT_EQ(raisedError([&] { bands.OutOfRange(4); }), 9);
}

}  // namespace
