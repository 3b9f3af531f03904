/*
 * Tests for CParFile's two readers. GetIni scans "<model>.ini" as items separated by commas and
 * line ends, and returns the upper-cased item that follows the first matching "[key]".
 * LoadParamets reads "<model>.par" as 16-byte text records; the first is the header and record i +
 * 1 holds value i. Every test writes its files into a ScratchProgramFolder, where both readers
 * look. Every failure checked in the last test raises 53 "File not found", with a where text
 * naming the file and what is wrong with it.
 */
#include "ModelFiles.h"

#include "kinematics/CParFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using orvix::CParFile;
using orvix::modelfiles::raisedError;
using orvix::modelfiles::ScratchProgramFolder;
using orvix::test::raised;

namespace {

// One GetIni case: the file's text, the key asked for, and the expected value.
struct IniCase {
    const char* what;
    std::string fileText;
    std::string key;
    std::string expected;
};

// Blanks around items are trimmed and blank lines yield no item. Quotes keep commas, blanks and
// line ends inside one item, and key matching ignores case. Thus "[K],,v" gives the empty item
// between the two commas, while "[K],\nv" gives "V" because a comma ending a line starts no item.
// An absent key or an empty file returns an empty text rather than raising.
TEST(CParFileGetIni, FindsTheValueAfterTheKeyItem)
{
    const IniCase cases[] = {
        {"key on one line with its value", "[Impulsi Asse 1], 20000\r\n", "Impulsi Asse 1", "20000"},
        {"key and value on two lines", "[Impulsi Asse 1]\n36000\n", "Impulsi Asse 1", "36000"},
        {"key written in capitals", "[IMPULSI ASSE 1],4096\n", "Impulsi Asse 1", "4096"},
        {"key asked in small letters", "[Doppio Encoder], True\n", "doppio encoder", "TRUE"},
        {"value in small letters comes back in capitals", "[Tipo],  abc def \n", "Tipo", "ABC DEF"},
        {"quoted value keeps its comma and blanks", "[Nome], \" a, b \"\n", "Nome", " A, B "},
        {"first of two occurrences wins", "[K], first\n[K], second\n", "K", "FIRST"},
        {"the item after the key, whatever it is", "[A], [B], 3\n", "A", "[B]"},
        {"equals sign is an ordinary character", "[K]=1, x\n[K], 2\n", "K", "2"},
        {"no sections: bracketed item is a key", "[Section]\n[K]\nv\n", "Section", "[K]"},
        {"blank lines are no items", "[K]\n\n   \n\t\nv\n", "K", "V"},
        {"comma ending its line separates nothing", "[K],\nv\n", "K", "V"},
        {"two commas enclose an empty item", "[K],,v\n", "K", ""},
        {"quoted key item", "\"[K]\", 5\n", "K", "5"},
        {"value quoted across a line end", "[K], \"a\nb\"\n", "K", "A\nB"},
        {"absent key", "[Other], 1\n", "K", ""},
        {"empty file", "", "K", ""},
        {"8-bit letters upper-cased in the Western code page", "[K], caf\xe9\n", "K", "CAF\xc9"},
    };
    for (const auto& c : cases) {
        ScratchProgramFolder folder;
        folder.write("Wexor.ini", c.fileText);
        // Each case gets a fresh folder, so no settings file carries over from the case before.
        EXPECT_EQ(CParFile().GetIni(c.key, "Wexor"), c.expected) << c.what;
    }
}

// A key with no item after it raises 53, yet other keys in the same file still read. A missing
// file and a folder named like the file raise 53 too.
TEST(CParFileGetIni, KeyWithoutValueAndMissingFileRaise53)
{
    ScratchProgramFolder folder;
    folder.write("Wexor.ini", "[A], 1\n[K]\n\n  \n");
    const CParFile file;
    // The blank lines after "[K]" are no items, so "[K]" is the file's last item.
    EXPECT_EQ(raisedError([&] { file.GetIni("K", "Wexor"); }), 53) << "key is the last item";
    EXPECT_EQ(file.GetIni("A", "Wexor"), "1");

    EXPECT_EQ(raisedError([&] { file.GetIni("A", "Tuvik"); }), 53) << "missing file";
    std::filesystem::create_directory(folder.path() + "/Pramo.ini");
    EXPECT_EQ(raisedError([&] { file.GetIni("A", "Pramo"); }), 53) << "a folder is no settings file";
}

// A calibration file whose records are the given texts, each padded or cut to 16 bytes.
std::string recordsFile(const std::vector<std::string>& records)
{
    std::string bytes;
    for (auto record : records) {
        // resize pads a shorter text with blanks and cuts a longer one, so every record is exactly
        // 16 bytes.
        record.resize(16, ' ');
        bytes += record;
    }
    return bytes;
}

// Blanks, tabs and line ends inside a record are skipped, so "1 000.5" gives 1000.5 and "\t7\n8"
// gives 78. Reading stops at a zero byte or the first character that cannot continue the number,
// so "12,5" gives 12 and "3.4.5" gives 3.4. D works as an exponent letter, and a record with no
// digits gives 0.
TEST(CParFileLoadParamets, ReadsEachRecordsNumber)
{
    struct RecordCase {
        std::string text;
        double expected;
    };
    const RecordCase cases[] = {
        {"  -12.5e-1", -1.25},
        {"1 000.5", 1000.5},
        {"                ", 0},
        {std::string(16, '\0'), 0},
        {std::string("42\0 9", 5), 42},  // stops at the zero byte
        {"+3", 3},
        {"-.5", -0.5},
        {"1.5D2", 150},
        {"2.5d-1", 0.25},
        {"7e", 7},
        {"\t7\n8", 78},
        {"12,5", 12},
        {"3.4.5", 3.4},
        {"abc", 0},
        {"-", 0},
        {"1e-400", 0},
        {"0.1", 0.1},
        {"123456789.123456", 123456789.123456},
    };
    // The header takes record 0, so case i lands in record i + 1 and is read back as value i.
    std::vector<std::string> records = {"header"};
    for (const auto& c : cases)
        records.push_back(c.text);
    ScratchProgramFolder folder;
    folder.write("Wexor.par", recordsFile(records));
    // Both bounds are inclusive, so asking for 0 to size - 1 returns size values.
    const auto values = CParFile().LoadParamets("Wexor", 0, static_cast<int16_t>(std::size(cases) - 1));
    ASSERT_EQ(values.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(values[i], cases[i].expected) << "record text: " << cases[i].text;
}

// Value 0 comes from record 1, which holds "0.5". Index -1 reaches the header's own number.
TEST(CParFileLoadParamets, CompleteFileGivesValuesFromTheSecondRecordOn)
{
    std::vector<std::string> records = {"99999"};  // the header: never read
    for (int i = 0; i < 278; ++i)
        records.push_back(std::to_string(i) + ".5");
    ScratchProgramFolder folder;
    folder.write("Tuvik.par", recordsFile(records));
    const CParFile file;
    const auto values = file.LoadParamets("Tuvik", 0, 277);
    ASSERT_EQ(values.size(), 278u);
    EXPECT_EQ(values[0], 0.5);
    EXPECT_EQ(values[277], 277.5);
    const auto part = file.LoadParamets("Tuvik", 22, 23);
    EXPECT_EQ(part, (std::vector<double>{22.5, 23.5}));
    EXPECT_EQ(file.LoadParamets("Tuvik", -1, -1), std::vector<double>{99999}) << "value -1 is the header";
}

// The order of the bounds is checked before the file is opened, so reversed bounds raise 9 even
// with no file. Only the records up to the last value asked must be present and readable.
TEST(CParFileLoadParamets, FailuresRaise9Or53)
{
    ScratchProgramFolder folder;
    const CParFile file;
    EXPECT_EQ(raisedError([&] { file.LoadParamets("Wexor", 5, 4); }), 9) << "before the missing file is noticed";
    EXPECT_EQ(raisedError([&] { file.LoadParamets("Wexor", 0, 277); }), 53) << "missing file";

    // A short file: what it holds can be read, a value beyond its end cannot.
    folder.write("Wexor.par", recordsFile(std::vector<std::string>(279 - 1, "1")));
    // 278 records hold the header and values 0 to 276, so value 277 is beyond the end.
    EXPECT_EQ(file.LoadParamets("Wexor", 0, 276).size(), 277u);
    EXPECT_EQ(raisedError([&] { file.LoadParamets("Wexor", 0, 277); }), 53) << "278 records";

    // A last record cut short.
    folder.write("Pramo.par", recordsFile(std::vector<std::string>(279, "1")).substr(0, 279 * 16 - 1));
    EXPECT_EQ(raisedError([&] { file.LoadParamets("Pramo", 0, 277); }), 53) << "last record incomplete";

    // A number beyond the range of a double is no calibration value.
    std::vector<std::string> records(279, "1");
    // records[100] is record 101 and holds value 99, so asking only up to value 97 never reads it.
    records[100] = "1e999";
    folder.write("Tuvik.par", recordsFile(records));
    EXPECT_EQ(raisedError([&] { file.LoadParamets("Tuvik", 0, 277); }), 53);
    EXPECT_EQ(file.LoadParamets("Tuvik", 0, 97).size(), 98u);

    // Index -2 would lie before the header, so no record holds it.
    EXPECT_EQ(raisedError([&] { file.LoadParamets("Tuvik", -2, 0); }), 53) << "no record before the header";
    std::filesystem::create_directory(folder.path() + "/Dir.par");
    EXPECT_EQ(raisedError([&] { file.LoadParamets("Dir", 0, 0); }), 53);
}

// Every failure of either file names the file and what is wrong with it, keeping number and text.
TEST(CParFileFailures, NameTheFileAndWhatIsWrong)
{
    using Folder = ScratchProgramFolder;
    // Leaves the folder empty, so the file under test is missing.
    const auto nothing = [](const Folder&) {};
    const auto readIni = [](const CParFile& f) { f.GetIni("Impulsi Asse 1", "Wexor"); };
    // Values 0 to 277 need the header plus 278 records, which is where the "of 279 records" in the
    // messages comes from.
    const auto readPar = [](const CParFile& f) { f.LoadParamets("Wexor", 0, 277); };
    const struct {
        const char* what;
        std::function<void(const Folder&)> prepare;
        std::function<void(const CParFile&)> call;
        std::string problem;
    } cases[] = {
        {"settings file missing", nothing, readIni, "Wexor.ini (missing)"},
        {"settings file is a folder", [](const Folder& f) { std::filesystem::create_directory(f.file("Wexor.ini")); },
         readIni, "Wexor.ini (a folder, not a file)"},
        {"key without value", [](const Folder& f) { f.write("Wexor.ini", "[A], 1\n[Impulsi Asse 1]\n"); }, readIni,
         "Wexor.ini (the key [Impulsi Asse 1] is its last item: no value follows)"},
        {"calibration file missing", nothing, readPar, "Wexor.par (missing)"},
        {"calibration file empty", [](const Folder& f) { f.write("Wexor.par", ""); }, readPar,
         "Wexor.par (truncated: 0 of 279 records)"},
        {"calibration file of 12 records and a half",
         [](const Folder& f) { f.write("Wexor.par", recordsFile(std::vector<std::string>(12, "1")) + "12345678"); },
         readPar, "Wexor.par (truncated: 12 of 279 records)"},
        {"number beyond a double",
         [](const Folder& f) {
             std::vector<std::string> records(279, "1");
             records[100] = "1e999";  // record 101
             f.write("Wexor.par", recordsFile(records));
         },
         readPar, "Wexor.par (record 101 holds a number beyond the range of a double)"},
    };
    for (const auto& c : cases) {
        Folder folder;
        c.prepare(folder);
        // A fresh CParFile and folder for each case; raised captures the number, the description
        // and the where text.
        const auto error = raised([&] { c.call(CParFile()); });
        EXPECT_EQ(error.number, 53) << c.what;
        EXPECT_EQ(error.description, "File not found") << c.what;
        // The where text is "File: ", the file's full path and the problem in brackets, while the
        // description is the same for every cause.
        EXPECT_EQ(error.where, "File: " + folder.path() + "/" + c.problem) << c.what;
    }
}

}  // namespace
